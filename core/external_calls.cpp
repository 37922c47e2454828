// EXTERNAL declarations, the library table and the calls through libffi.
//
// A declaration is read in steps: the machine evaluates each expression of the statement (the library name, a
// POINTER type code, a STRUCTURE size, the ALIAS value) on its own stacks and hands its value to the next step,
// so a function called inside one of them runs like any other. What has been read so far waits in pending_.
//
// A call never lets the library see the program's own storage: every POINTER and STRUCTURE argument is copied
// into a buffer of its own (a text with its NUL, a STRUCTURE only once its data is known to be large enough), so
// nothing is read or written past the argument's data, and nothing changes when a later argument fails its
// check. Once the entry has returned, what it wrote through a POINTER is put back into the variable passed.
#include "external_calls.h"

#include <dlfcn.h>
#include <ffi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "numeric.h"
#include "scanner.h"

namespace tessarin {

namespace {

constexpr int kFirstRecords = 100;   // elements of the record block when it is made
constexpr int kHighestTypeCode = 62;
constexpr int kLargestStructure = 256;

bool IsSimpleType(int token) { return token >= tok::kRealType && token <= tok::kByte; }

// A parameter's name is documentation only; a built-in's name will do as well as any.
bool IsNameToken(int token) {
  return token == tok::kName || token == tok::kFunction || token == tok::kProcedure || token == tok::kSetProc;
}

// The rounded value modulo 2^32, for the types taken without a range check; none for values no integer holds.
std::optional<std::uint32_t> Low32Bits(double x) {
  const double r = RoundHalfAway(x);
  if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
}

// A pointer value's address: its double, a whole 64-bit number (negative ones wrap as C would).
std::optional<std::uintptr_t> AddressOf(double x) {
  const double r = RoundHalfAway(x);
  if (r >= 0 && r < 18446744073709551616.0) return static_cast<std::uintptr_t>(static_cast<std::uint64_t>(r));
  if (r < 0 && r >= -9223372036854775808.0)
    return static_cast<std::uintptr_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
  return std::nullopt;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return out;
}

bool LastComponentHasExtension(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return last.find('.') != std::string_view::npos;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A date-time written by a library is kept within the values the language can hold.
DateTime Sanitised(DateTime value) {
  value.seconds = std::clamp(value.seconds, 0, kSecondsPerDay - 1);
  value.day = value.day <= 0 ? 0 : std::clamp(value.day, kFirstDay, kLastDay);
  return value;
}

// libffi's description of a STRUCTURE: a C structure of `size` bytes.
struct StructureType {
  explicit StructureType(int size) : elements(static_cast<std::size_t>(size), &ffi_type_uint8) {
    elements.push_back(nullptr);
    type.size = 0;
    type.alignment = 0;
    type.type = FFI_TYPE_STRUCT;
    type.elements = elements.data();
  }
  ffi_type type{};
  std::vector<ffi_type*> elements;
};

}  // namespace

// One declaration: its entry, its types, and the call interface libffi prepared for them.
struct ExternalCalls::Record {
  ValueId owner = kNoValue;
  int library = -1;
  void* entry = nullptr;
  NativeType result;
  std::vector<NativeType> parameters;
  std::vector<std::unique_ptr<StructureType>> structures;
  std::vector<ffi_type*> argument_types;
  ffi_cif cif{};

  ffi_type* TypeOf(NativeType t) {
    switch (t.code) {
      case native::kReal: return &ffi_type_double;
      case native::kLong: return &ffi_type_sint32;
      case native::kDword: return &ffi_type_uint32;
      case native::kInteger: return &ffi_type_sint16;
      case native::kWord: return &ffi_type_uint16;
      case native::kChar: return &ffi_type_sint8;
      case native::kByte: return &ffi_type_uint8;
      case native::kPointer: return &ffi_type_pointer;
      case native::kStructure:
        structures.push_back(std::make_unique<StructureType>(t.argument));
        return &structures.back()->type;
      default: return &ffi_type_void;
    }
  }

  bool Prepare() {
    for (NativeType t : parameters) argument_types.push_back(TypeOf(t));
    ffi_type* result_type = TypeOf(result);
    return ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(parameters.size()), result_type,
                        argument_types.empty() ? nullptr : argument_types.data()) == FFI_OK;
  }
};

struct ExternalCalls::Pending {
  enum class At : std::uint8_t { kLibrary, kPointerCode, kStructureSize, kAlias };
  int list_index = 0;
  At at = At::kLibrary;
  bool for_result = false;  // the STRUCTURE size being read is the result's
  std::string library;
  bool custom_controls = false;
  bool function = false;
  ValueId name = kNoValue;
  Serial serial = 0;
  std::string entry_name;
  bool ordinal = false;
  std::vector<NativeType> parameters;
  NativeType result;
};

// One converted argument: a scalar in its native width, or a buffer of its own for POINTER and STRUCTURE.
struct ExternalCalls::Argument {
  union {
    std::int8_t i8;
    std::uint8_t u8;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
    std::uint32_t u32;
    double real;
    void* pointer;
  } scalar{};
  std::vector<unsigned char> data;      // the copy the library sees
  std::vector<unsigned char> original;  // POINTER to a variable: the copy as it was passed
  ValueId target = kNoValue;            // POINTER to a variable: where the library's changes go back
  bool by_value = false;                // STRUCTURE: the copy itself is the argument
  void* address() { return by_value ? static_cast<void*>(data.data()) : static_cast<void*>(&scalar); }
};

ExternalCalls::ExternalCalls(ValueStore& store, Diagnostics& diagnostics)
    : store_(store), diagnostics_(diagnostics), checks_(store, diagnostics) {
  store_.set_external_owner(this);
}

ExternalCalls::~ExternalCalls() {
  store_.set_external_owner(nullptr);
  FreeLibraries();
  if (self_ != nullptr) dlclose(self_);
}

// ---- Declarations ----

bool ExternalCalls::Declare(Machine& machine, int list_index, std::span<const OperandEntry> values,
                            bool* wants_expression) {
  *wants_expression = false;
  if (values.empty()) {
    // A new declaration; whatever waited at or above its place was left by a statement that failed.
    while (!pending_.empty() && pending_.back().list_index >= list_index) pending_.pop_back();
    Pending fresh;
    fresh.list_index = list_index;
    pending_.push_back(std::move(fresh));
    *wants_expression = true;  // the library
    return true;
  }
  while (!pending_.empty() && pending_.back().list_index > list_index) pending_.pop_back();
  if (pending_.empty() || pending_.back().list_index != list_index) return diagnostics_.Raise(msg::SyntaxExternal);
  bool ok = Continue(machine, pending_.back(), values.back(), wants_expression);
  if (!ok || !*wants_expression) pending_.pop_back();
  return ok;
}

bool ExternalCalls::Continue(Machine& machine, Pending& p, OperandEntry value, bool* wants_expression) {
  Scanner& scanner = machine.scanner();
  const auto id = static_cast<ValueId>(value);
  switch (p.at) {
    case Pending::At::kLibrary: {
      if (value <= 0) return diagnostics_.Raise(msg::SyntaxExternal);
      if (!checks_.String(id)) return diagnostics_.Raise(msg::SyntaxExternal);
      p.library = std::string(store_.Text(id));
      const int kind = scanner.token();
      if (kind == tok::kCustomControls) {
        scanner.NextToken();
        p.custom_controls = true;
        return Finish(machine, p);
      }
      if (kind != tok::kProc && kind != tok::kFunc) return diagnostics_.Raise(msg::SyntaxExternal);
      p.function = kind == tok::kFunc;
      scanner.NextToken();
      if (scanner.token() != tok::kName) return diagnostics_.Raise(msg::SyntaxExternal);
      // Without ALIAS the entry is the name as the declaration spells it, every character of it.
      p.entry_name = std::string(scanner.token_text());
      if (!DeclareName(machine, p)) return false;
      scanner.NextToken();
      if (scanner.token() != tok::kOpenParen) return AfterParameters(machine, p, wants_expression);
      scanner.NextToken();
      if (scanner.token() == tok::kCloseParen) {
        scanner.NextToken();
        return AfterParameters(machine, p, wants_expression);
      }
      return ReadType(machine, p, false, wants_expression);
    }
    case Pending::At::kPointerCode: {
      if (value <= 0) return diagnostics_.Raise(msg::ExpectingTypeEGINTEGERSTRUCTURE);
      long code = 0;
      if (!checks_.IntegerInRange(id, "Type code", 0, kHighestTypeCode, &code)) return false;
      if (scanner.token() != tok::kCloseParen) return diagnostics_.Raise(msg::ExpectingCloseParen);
      scanner.NextToken();
      p.parameters.back().argument = static_cast<std::uint16_t>(code);
      return AfterParameterType(machine, p, wants_expression);
    }
    case Pending::At::kStructureSize: {
      if (value <= 0) return diagnostics_.Raise(msg::ExpectingTypeEGINTEGERSTRUCTURE);
      long size = 0;
      if (!checks_.IntegerInRange(id, "STRUCTURE size", 1, kLargestStructure, &size)) return false;
      NativeType& type = p.for_result ? p.result : p.parameters.back();
      type.argument = static_cast<std::uint16_t>(size);
      return p.for_result ? AfterResultType(machine, p, wants_expression)
                          : AfterParameterType(machine, p, wants_expression);
    }
    case Pending::At::kAlias: {
      if (value <= 0) return diagnostics_.Raise(msg::ALIASRequiresStringRealScalar);
      const ValueDesc& d = store_.desc(id);
      if (d.defined() && !d.is_array() && d.type == ValueType::Alpha) {
        p.entry_name = std::string(store_.Text(id));
      } else if (d.defined() && !d.is_array() && IsRealType(d.type)) {
        std::int16_t ordinal = 0;
        if (!checks_.Int16(id, &ordinal)) return false;
        p.ordinal = true;
      } else {
        return diagnostics_.Raise(msg::ALIASRequiresStringRealScalar);
      }
      return Finish(machine, p);
    }
  }
  return diagnostics_.Raise(msg::SyntaxExternal);
}

// The name is declared as a PROC or FUNC definition declares its name: inside a running procedure it belongs
// to the innermost one, otherwise it is global; it stays not Defined until the declaration succeeds.
bool ExternalCalls::DeclareName(Machine& machine, Pending& p) {
  Scanner& scanner = machine.scanner();
  const std::string name = scanner.TokenName();
  const int hash = scanner.hash();
  int level = -1;
  const std::vector<CallFrame>& frames = machine.frames();
  for (int i = static_cast<int>(frames.size()) - 1; i >= 0; --i) {
    const std::uint8_t kind = frames[static_cast<std::size_t>(i)].kind;
    if (kind == block::kFunc || kind == block::kProc) {
      level = i;
      break;
    }
  }
  ValueId id = kNoValue;
  if (level >= 0) {
    id = store_.LookupName(name, hash, ValueStore::Lookup::FindOnly);
    const bool redefinition = id != kNoValue && store_.level(id) == level && store_.type(id) == ValueType::Procedure &&
                              store_.desc(id).payload.procedure.function == p.function;
    if (!redefinition) id = store_.DeclareName(name, hash, level);
  } else {
    id = store_.LookupName(name, hash, ValueStore::Lookup::FindOrCreateGlobal);
  }
  if (id == kNoValue) return false;
  if (store_.HasMembers(id)) return diagnostics_.Raise(msg::FamilyNamesNotUsedProceduresFunctions);
  const ValueDesc& d = store_.desc(id);
  if (d.type == ValueType::Procedure) {
    if (d.payload.procedure.function != p.function) return diagnostics_.Raise(msg::AlreadyDeclaredAtLevel, name);
    // A user definition held its source; an EXTERNAL one's record goes when the value is freed.
    if (d.defined()) {
      if (Source* old = machine.sources().Get(d.payload.procedure.source)) old->ReleaseReference();
    }
  } else if (d.defined()) {
    return diagnostics_.Raise(msg::AlreadyDeclaredAtLevel, name);
  }
  store_.FreeValue(id);
  ValueDesc& target = store_.desc(id);
  target.type = ValueType::Procedure;
  target.flags = static_cast<std::uint8_t>(target.flags & ~(flag::kDefined | flag::kArray));
  target.payload.procedure = ProcedureInfo{};
  target.payload.procedure.function = p.function;
  p.name = id;
  p.serial = store_.serial(id);
  return true;
}

bool ExternalCalls::ReadType(Machine& machine, Pending& p, bool for_result, bool* wants_expression) {
  Scanner& scanner = machine.scanner();
  const int token = scanner.token();
  if (!for_result && static_cast<int>(p.parameters.size()) >= kExternalParameters)
    return diagnostics_.Raise(msg::EXTERNALsHaveMostDParameters, kExternalParameters);
  if (!IsSimpleType(token) && token != tok::kPointer && token != tok::kStructure)
    return diagnostics_.Raise(msg::ExpectingTypeEGINTEGERSTRUCTURE);
  if (for_result && token == tok::kPointer) return diagnostics_.Raise(msg::POINTERNotAllowed);
  NativeType type{static_cast<std::uint8_t>(token), 0};
  if (for_result) {
    p.result = type;
  } else {
    p.parameters.push_back(type);
  }
  scanner.NextToken();
  if (token == tok::kStructure) {
    p.at = Pending::At::kStructureSize;
    p.for_result = for_result;
    *wants_expression = true;
    return true;
  }
  if (token == tok::kPointer && scanner.token() == tok::kOpenParen) {
    scanner.NextToken();
    p.at = Pending::At::kPointerCode;
    *wants_expression = true;
    return true;
  }
  return for_result ? AfterResultType(machine, p, wants_expression) : AfterParameterType(machine, p, wants_expression);
}

bool ExternalCalls::AfterParameterType(Machine& machine, Pending& p, bool* wants_expression) {
  Scanner& scanner = machine.scanner();
  if (IsNameToken(scanner.token())) scanner.NextToken();
  if (scanner.token() == tok::kComma) {
    scanner.NextToken();
    return ReadType(machine, p, false, wants_expression);
  }
  if (scanner.token() != tok::kCloseParen) return diagnostics_.Raise(msg::SyntaxExternal);
  scanner.NextToken();
  return AfterParameters(machine, p, wants_expression);
}

bool ExternalCalls::AfterParameters(Machine& machine, Pending& p, bool* wants_expression) {
  Scanner& scanner = machine.scanner();
  if (scanner.token() == tok::kAs) {
    if (!p.function) return diagnostics_.Raise(msg::SyntaxExternal);
    scanner.NextToken();
    return ReadType(machine, p, true, wants_expression);
  }
  if (p.function) return diagnostics_.Raise(msg::RequiredEXTERNALFUNC);
  return AfterResultType(machine, p, wants_expression);
}

bool ExternalCalls::AfterResultType(Machine& machine, Pending& p, bool* wants_expression) {
  Scanner& scanner = machine.scanner();
  if (scanner.token() == tok::kAlias) {
    scanner.NextToken();
    p.at = Pending::At::kAlias;
    *wants_expression = true;
    return true;
  }
  return Finish(machine, p);
}

bool ExternalCalls::Finish(Machine& machine, Pending& p) {
  if (machine.scanner().token() != tok::kEndOfLine) return diagnostics_.Raise(msg::ExpectingEndOfLine);
  int library = -1;
  if (!LoadLibrary(p.library, &library)) return false;
  if (p.custom_controls) return true;
  // ELF libraries export names only.
  if (p.ordinal) return diagnostics_.Raise(msg::UnableFindEntryDLL);
  void* entry = dlsym(Handle(library), p.entry_name.c_str());
  if (entry == nullptr) return diagnostics_.Raise(msg::UnableFindEntryDLL);
  // The name may have been cleared by a function called inside the declaration's own expressions.
  const ValueDesc& d = store_.desc(p.name);
  if (store_.serial(p.name) != p.serial || d.type != ValueType::Procedure || d.defined())
    return diagnostics_.Raise(msg::SyntaxExternal);

  auto record = std::make_unique<Record>();
  record->owner = p.name;
  record->library = library;
  record->entry = entry;
  record->result = p.result;
  record->parameters = p.parameters;
  if (!record->Prepare()) return diagnostics_.Raise(msg::NotEnoughMemorySaveEXTERNALInformation);
  int number = 0;
  if (!StoreRecord(std::move(record), &number)) return diagnostics_.Raise(msg::NotEnoughMemorySaveEXTERNALInformation);
  ValueDesc& target = store_.desc(p.name);
  target.payload.procedure.source = static_cast<std::int16_t>(-number);
  target.payload.procedure.start = 0;
  target.payload.procedure.parameters = static_cast<std::uint8_t>(p.parameters.size());
  target.payload.procedure.modifiers = 0;
  target.payload.procedure.open_lists = 0;
  target.flags |= flag::kDefined;
  return true;
}

bool ExternalCalls::StoreRecord(std::unique_ptr<Record> record, int* number) {
  if (records_.empty()) records_.resize(kFirstRecords);
  std::size_t free = 1;
  while (free < records_.size() && records_[free] != nullptr) ++free;
  if (free > static_cast<std::size_t>(kExternalRecords)) return false;
  if (free == records_.size()) records_.resize(std::min<std::size_t>(records_.size() + kFirstRecords, kExternalRecords + 1));
  records_[free] = std::move(record);
  ++declarations_;
  *number = static_cast<int>(free);
  return true;
}

void ExternalCalls::FreeExternal(ValueId procedure, int number) {
  if (number <= 0 || number >= static_cast<int>(records_.size())) return;
  std::unique_ptr<Record>& record = records_[static_cast<std::size_t>(number)];
  // A copy of the descriptor does not own the record.
  if (record == nullptr || record->owner != procedure) return;
  record.reset();
  if (--declarations_ == 0) records_.clear();
}

// ---- The library table ----

bool ExternalCalls::LoadLibrary(const std::string& given, int* slot) {
  if (confined_) return diagnostics_.Raise(msg::UnableLoadDLLS, given);
  std::string name = given;
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::string file = LastComponentHasExtension(name) ? name : name + ".so";
  // "user", "kernel" and "gdi" are the running program, under the extension of any platform.
  std::string base = Lower(name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1));
  for (std::string_view extension : {".so", ".exe", ".dll"}) {
    if (base.size() > extension.size() && base.ends_with(extension)) base.resize(base.size() - extension.size());
  }
  if (base == "user" || base == "kernel" || base == "gdi") {
    if (self_ == nullptr) self_ = dlopen(nullptr, RTLD_NOW);
    if (self_ == nullptr) return diagnostics_.Raise(msg::UnableLoadDLLS, given);
    *slot = -1;
    return true;
  }
  std::optional<std::string> found;
  if (search_) found = search_(file);
  std::string path;
  if (found) {
    // A found file is loaded from where it is, never through the system's search.
    path = found->find('/') == std::string::npos ? "./" + *found : *found;
  } else if (file.find('/') != std::string::npos) {
    if (!FileExists(file)) return diagnostics_.Raise(msg::UnableLoadDLLS, given);
    path = file;
  } else {
    path = file;  // the system's own library search
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return diagnostics_.Raise(msg::UnableLoadDLLS, given);
  for (std::size_t i = 0; i < libraries_.size(); ++i) {
    if (libraries_[i] == handle) {
      dlclose(handle);  // already in the table: the extra load is undone
      *slot = static_cast<int>(i);
      return true;
    }
  }
  if (static_cast<int>(libraries_.size()) >= kExternalLibraries) {
    dlclose(handle);
    return diagnostics_.Raise(msg::TooManyDLLsUse);
  }
  libraries_.push_back(handle);
  *slot = static_cast<int>(libraries_.size()) - 1;
  return true;
}

void ExternalCalls::FreeLibraries() {
  // Entries of libraries about to go must never be called again.
  for (std::unique_ptr<Record>& record : records_) {
    if (record != nullptr && record->library >= 0) record->entry = nullptr;
  }
  for (auto it = libraries_.rbegin(); it != libraries_.rend(); ++it) dlclose(*it);
  libraries_.clear();
}

// ---- Calls ----

bool ExternalCalls::Call(ValueId procedure, const ArgumentList& arguments, ValueId* result) {
  const ProcedureInfo info = store_.desc(procedure).payload.procedure;
  if (arguments.parameters != info.parameters) return diagnostics_.Raise(msg::ExpectingDParameters1272, info.parameters);
  if (arguments.modifiers != 0) return diagnostics_.Raise(msg::ModifiersNotUsedEXTERNALProceduresFunctions);
  const int number = -info.source;
  if (number <= 0 || number >= static_cast<int>(records_.size())) return diagnostics_.Raise(msg::InternalErrorFIv1);
  Record* record = records_[static_cast<std::size_t>(number)].get();
  if (record == nullptr || record->owner != procedure || record->entry == nullptr)
    return diagnostics_.Raise(msg::InternalErrorFIv1);

  // The result slot first, by the result type.
  ValueId out = kNoValue;
  if (info.function) {
    switch (record->result.code) {
      case native::kReal: out = store_.NewReal(0.0); break;
      case native::kLong:
      case native::kDword:
      case native::kInteger:
      case native::kWord:
      case native::kChar:
      case native::kByte: out = store_.NewInteger(0); break;
      case native::kStructure: out = store_.NewEmptyAlpha(record->result.argument); break;
      default: return diagnostics_.Raise(msg::InternalErrorFIv2);
    }
    if (out == kNoValue) return false;
  }

  const std::size_t count = record->parameters.size();
  std::vector<Argument> converted(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (!Convert(record->parameters[k], arguments.parameter(static_cast<int>(k)), static_cast<int>(k) + 1,
                 &converted[k])) {
      store_.FreeIfIntermediate(out);
      return false;
    }
  }
  std::vector<void*> values(count);
  for (std::size_t k = 0; k < count; ++k) values[k] = converted[k].address();

  // Room for any result: libffi widens small whole numbers to a full register.
  const std::size_t structure = record->result.code == native::kStructure ? record->result.argument : 0;
  std::vector<unsigned char> returned(std::max<std::size_t>(structure, 2 * sizeof(ffi_arg)) + 16, 0);
  ffi_call(&record->cif, FFI_FN(record->entry), returned.data(), values.empty() ? nullptr : values.data());

  for (const Argument& argument : converted) WriteBack(argument);

  if (info.function) {
    ffi_arg word = 0;
    std::memcpy(&word, returned.data(), sizeof word);
    switch (record->result.code) {
      case native::kReal: {
        double real = 0;
        std::memcpy(&real, returned.data(), sizeof real);
        store_.SetReal(out, real);
        break;
      }
      case native::kLong: store_.SetInteger(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(word))); break;
      case native::kDword: {
        const auto value = static_cast<std::uint32_t>(word);
        if (value >= 0x80000000u) {
          store_.SetReal(out, static_cast<double>(value));
        } else {
          store_.SetInteger(out, static_cast<std::int32_t>(value));
        }
        break;
      }
      case native::kInteger: store_.SetInteger(out, static_cast<std::int16_t>(static_cast<std::uint16_t>(word))); break;
      case native::kWord: store_.SetInteger(out, static_cast<std::uint16_t>(word)); break;
      case native::kChar: store_.SetInteger(out, static_cast<std::int8_t>(static_cast<std::uint8_t>(word))); break;
      case native::kByte: store_.SetInteger(out, static_cast<std::uint8_t>(word)); break;
      case native::kStructure: std::memcpy(store_.MutableText(out), returned.data(), structure); break;
      default: break;
    }
  }
  if (result != nullptr) *result = out;
  return true;
}

bool ExternalCalls::Convert(NativeType type, ValueId id, int number, Argument* out) {
  if (id != kNoValue) id = store_.Resolve(id);
  if (id == kNoValue || !store_.desc(id).defined())
    return diagnostics_.Raise(msg::UnablePassParameterDParameterUndefined, number);
  const ValueDesc& d = store_.desc(id);
  const bool real_scalar = !d.is_array() && IsRealType(d.type);
  auto mismatch = [&] { return diagnostics_.Raise(msg::UnablePassParameterDParameterDoes, number); };
  auto out_of_range = [&] { return diagnostics_.Raise(msg::UnablePassParameterDParameterOut, number); };
  const double x = real_scalar ? store_.NumberOf(id) : 0.0;

  switch (type.code) {
    case native::kReal:
      if (!real_scalar) return mismatch();
      out->scalar.real = x;
      return true;
    case native::kLong: {
      if (!real_scalar) return mismatch();
      std::optional<long> v = RoundedInRange(x, INT32_MIN, INT32_MAX);
      if (!v) return out_of_range();
      out->scalar.i32 = static_cast<std::int32_t>(*v);
      return true;
    }
    case native::kInteger: {
      if (!real_scalar) return mismatch();
      std::optional<long> v = RoundedInRange(x, -32768, 32767);
      if (!v) return out_of_range();
      out->scalar.i16 = static_cast<std::int16_t>(*v);
      return true;
    }
    case native::kChar: {
      if (!d.is_array() && d.type == ValueType::Alpha) {
        const std::string_view text = store_.Text(id);
        out->scalar.i8 = static_cast<std::int8_t>(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
        return true;
      }
      if (!real_scalar) return mismatch();
      std::optional<long> v = RoundedInRange(x, -128, 127);
      if (!v) return out_of_range();
      out->scalar.i8 = static_cast<std::int8_t>(*v);
      return true;
    }
    case native::kDword:
    case native::kWord:
    case native::kByte: {
      if (!real_scalar) return mismatch();
      std::optional<std::uint32_t> bits = Low32Bits(x);
      if (!bits) return out_of_range();
      if (type.code == native::kDword) out->scalar.u32 = *bits;
      else if (type.code == native::kWord) out->scalar.u16 = static_cast<std::uint16_t>(*bits);
      else out->scalar.u8 = static_cast<std::uint8_t>(*bits);
      return true;
    }
    case native::kPointer: {
      if (d.type == ValueType::Pointer && !d.is_array()) {
        std::optional<std::uintptr_t> address = AddressOf(d.payload.pointer);
        if (!address) return out_of_range();
        out->scalar.pointer = reinterpret_cast<void*>(*address);
        return true;
      }
      if (!IsDataType(d.type)) return mismatch();
      if (type.argument != 0 && !store_.ExpectType(id, type.argument)) return mismatch();
      CopyData(id, &out->data);
      if (d.named()) {
        out->original = out->data;
        out->target = id;
      }
      out->scalar.pointer = out->data.data();
      return true;
    }
    case native::kStructure: {
      if (!IsDataType(d.type)) return mismatch();
      // Checked before anything is copied: the library reads exactly `size` bytes.
      if (DataSize(id) < type.argument) return out_of_range();
      CopyData(id, &out->data);
      out->data.resize(type.argument);
      out->by_value = true;
      return true;
    }
    default:
      return diagnostics_.Raise(msg::InternalErrorFIv3);
  }
}

// The bytes of a value's data as a library sees them: a text with its NUL, a number's 8 bytes (a whole number
// as a double), an array's whole block.
std::size_t ExternalCalls::DataSize(ValueId id) const {
  const ValueDesc& d = store_.desc(id);
  if (!d.is_array()) return d.type == ValueType::Alpha ? store_.Text(id).size() + 1 : 8;
  const int count = d.element_count();
  if (d.type != ValueType::Alpha) return static_cast<std::size_t>(count) * 8;
  std::size_t bytes = static_cast<std::size_t>(ValueStore::AlphaHeaderSize(count));
  for (int i = d.start_valid; i <= d.end_valid; ++i) bytes += store_.GetAlphaElement(id, i).size() + 1;
  return bytes;
}

void ExternalCalls::CopyData(ValueId id, std::vector<unsigned char>* bytes) const {
  const ValueDesc& d = store_.desc(id);
  bytes->assign(DataSize(id), 0);
  unsigned char* at = bytes->data();
  if (!d.is_array()) {
    if (d.type == ValueType::Alpha) {
      const std::string_view text = store_.Text(id);
      std::memcpy(at, text.data(), text.size());  // the NUL after it is already there
    } else if (d.type == ValueType::DateTime) {
      std::memcpy(at, &d.payload.date, 8);
    } else {
      const double real = store_.NumberOf(id);
      std::memcpy(at, &real, 8);
    }
    return;
  }
  if (d.type == ValueType::Real) {
    std::span<const double> elements = store_.RealElements(id);
    std::memcpy(at, elements.data(), elements.size_bytes());
  } else if (d.type == ValueType::DateTime) {
    std::span<const DateTime> elements = store_.DateElements(id);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      std::memcpy(at + i * 8, &elements[i].day, 4);
      std::memcpy(at + i * 8 + 4, &elements[i].seconds, 4);
    }
  } else {
    // The alpha array block: the count, the offset of every text and of the end, then the texts with their NULs.
    const int count = d.element_count();
    auto put16 = [&](std::size_t offset, std::size_t value) {
      at[offset] = static_cast<unsigned char>(value & 0xFF);
      at[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    };
    put16(0, static_cast<std::size_t>(count));
    std::size_t offset = static_cast<std::size_t>(ValueStore::AlphaHeaderSize(count));
    for (int k = 0; k < count; ++k) {
      put16(2 + 2 * static_cast<std::size_t>(k), offset);
      const std::string_view text = store_.GetAlphaElement(id, d.start_valid + k);
      std::memcpy(at + offset, text.data(), text.size());
      offset += text.size() + 1;
    }
    put16(2 + 2 * static_cast<std::size_t>(count), offset);
  }
}

// What the library wrote through a POINTER goes back into the variable, which keeps its type and size.
void ExternalCalls::WriteBack(const Argument& argument) {
  if (argument.target == kNoValue || argument.data == argument.original) return;
  const ValueId id = argument.target;
  const ValueDesc& d = store_.desc(id);
  const unsigned char* at = argument.data.data();
  if (!d.is_array()) {
    if (d.type == ValueType::Alpha) {
      const std::size_t length = store_.Text(id).size();
      std::memcpy(store_.MutableText(id), at, length);
    } else if (d.type == ValueType::DateTime) {
      DateTime value;
      std::memcpy(&value.day, at, 4);
      std::memcpy(&value.seconds, at + 4, 4);
      store_.SetDateTime(id, Sanitised(value));
    } else {
      double real = 0;
      std::memcpy(&real, at, 8);
      store_.SetReal(id, real);
    }
    return;
  }
  if (d.type == ValueType::Real) {
    std::span<double> elements = store_.RealElements(id);
    std::memcpy(elements.data(), at, elements.size_bytes());
  } else if (d.type == ValueType::DateTime) {
    std::span<DateTime> elements = store_.DateElements(id);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      DateTime value;
      std::memcpy(&value.day, at + i * 8, 4);
      std::memcpy(&value.seconds, at + i * 8 + 4, 4);
      elements[i] = Sanitised(value);
    }
  } else {
    // Each text keeps its place and length in the block.
    std::size_t offset = static_cast<std::size_t>(ValueStore::AlphaHeaderSize(d.element_count()));
    for (int index = d.start_valid; index <= d.end_valid; ++index) {
      const std::size_t length = store_.GetAlphaElement(id, index).size();
      if (std::memcmp(at + offset, argument.original.data() + offset, length) != 0) {
        store_.SetAlphaElement(id, index, std::string_view(reinterpret_cast<const char*>(at + offset), length));
      }
      offset += length + 1;
    }
  }
}

}  // namespace tessarin
