// Call frames: definitions of user procedures and functions, calls with their argument binding, the return
// path, optional arguments, and the stopping and resetting of the machine.
//
// A call reads the definition line of the procedure; a definition line that no longer matches means the source
// was edited and the call fails. The header read from a line is compiled for that version of the text, and later
// calls bind from it while its guards hold, doing to the symbol table exactly what reading the header would.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>

#include "machine.h"
#include "machine_states.h"
#include "name_hash.h"
#include "numeric.h"
#include "scramble.h"

namespace tessarin {

namespace {

constexpr std::uint8_t kFrameEncrypted = 0x01;
constexpr std::uint8_t kFrameLengthGiven = 0x02;

// The last layout number given to a compiled header: every compiled header has its own.
std::atomic<std::uint64_t> header_layouts{0};

}  // namespace

std::string Machine::FrameSourceName(const CallFrame& frame) const {
  return frame.cursor.source ? frame.cursor.source->LocationName() : std::string("??");
}

bool Machine::PushCallFrame(int source_number, std::uint32_t start, int length, std::uint8_t kind) {
  if (static_cast<int>(frames_.size()) >= limits_.call_frames) return diagnostics_.Raise(msg::CallsTooDeeplyNested);
  if (static_cast<int>(blocks_.size()) >= limits_.blocks)
    return diagnostics_.Raise(msg::StructuredStatementsNestedTooDeeply1040);
  Source* source = sources_.Get(source_number);
  if (source == nullptr) return diagnostics_.Raise(msg::SourceSNotAvailable, std::to_string(source_number));
  source->AddReference();
  CallFrame& frame = frames_.emplace_back();
  frame.source = source_number;
  frame.kind = kind;
  frame.flags = static_cast<std::uint8_t>((source->encrypted() ? kFrameEncrypted : 0) | (length >= 0 ? kFrameLengthGiven : 0));
  frame.cursor.source = source;
  auto size = static_cast<std::uint32_t>(source->text().size());
  frame.cursor.length = length < 0 ? size : std::min<std::uint32_t>(size, static_cast<std::uint32_t>(length));
  frame.cursor.next_line = frame.cursor.line_start = std::min(start, size);
  return true;
}

// RUN file [arguments] and EXECUTE text: a macro level over a program file or over the text itself, entered
// with the arguments (parameters to __p1.., modifiers to __m1..). The program continues after the statement when
// the macro ends.
bool Machine::EnterMacro(bool run_file, int list_index) {
  const std::size_t first = static_cast<std::size_t>(list_index) + 1;
  if (operands_.size() <= first || operands_[first] <= 0) return diagnostics_.Raise(msg::ExpressionRequired);
  auto named = static_cast<ValueId>(operands_[first]);
  const ValueDesc& d = store_.desc(named);
  if (!d.defined() || d.is_array() || d.type != ValueType::Alpha)
    return diagnostics_.Raise(msg::ExpectingString, store_.DescribeValue(named));
  std::string text(store_.Text(named));
  if (!run_file && operands_.size() > first + 1) return diagnostics_.Raise(msg::ExpectingEndOfLine);
  int source = 0;
  if (run_file) {
    source = owners_.OpenRunFile(*this, text);
    if (source <= 0) return false;
  } else {
    // The text of an EXECUTE statement in an encrypted source runs as encrypted too.
    bool encrypted = !frames_.empty() && (frames_.back().flags & kFrameEncrypted);
    if (encrypted) {
      for (char& c : text) c = ScrambleChar(c);
    }
    source = sources_.Add(SourceKind::CommandText, "EXECUTE Statement", std::move(text), encrypted);
  }
  // The file name or text is not an argument of the macro.
  store_.FreeIfIntermediate(named);
  operands_.erase(first);
  ArgumentList list;
  if (!CountArguments(list_index, &list)) return false;
  if (static_cast<int>(list.entries.size()) > kMaxCallEntries) return diagnostics_.Raise(msg::TooManyParametersModifiers);
  if (!PushCallFrame(source, 0, -1, block::kMacro)) {
    sources_.RemoveIfUnused(source);
    return false;
  }
  CallFrame& frame = frames_.back();
  frame.arguments = list_index;
  frame.passed_parameters = static_cast<std::uint8_t>(list.parameters);
  frame.passed_modifiers = static_cast<std::uint8_t>(list.modifiers);
  if (!CallRule(kStatementLoop, kAfterProcCall, kAfterProcCall)) {
    frames_.back().cursor.source->ReleaseReference();
    frames_.pop_back();
    sources_.RemoveIfUnused(source);
    return false;
  }
  return EnterCall();
}

// ---- EXTERNAL declarations and calls: the owner that holds the libraries does the work ----

bool StatementOwners::DeclareExternal(Machine& machine, int, std::span<const OperandEntry>, bool*) {
  return machine.diagnostics().Raise(0, std::string("EXTERNAL is not available in this version."));
}

bool StatementOwners::CallExternal(Machine& machine, ValueId, const ArgumentList&, ValueId*) {
  return machine.diagnostics().Raise(0, std::string("EXTERNAL is not available in this version."));
}

bool Machine::IsExternalProcedure(ValueId procedure) const {
  const ValueDesc& d = store_.desc(procedure);
  return d.type == ValueType::Procedure && d.defined() && d.payload.procedure.source < 0;
}

// The arguments are freed afterwards (intermediates only); a function's result is left in *result.
bool Machine::CallExternalProcedure(ValueId procedure, int list_index, ValueId* result) {
  ArgumentList list;
  if (!CountArguments(list_index, &list)) return false;
  if (!owners_.CallExternal(*this, procedure, list, result)) return false;
  TruncateOperands(list_index);
  return true;
}

bool Machine::CallCheckAndPush(ValueId procedure, bool function, int list_index) {
  ArgumentList list;
  if (!CountArguments(list_index, &list)) return false;
  if (static_cast<int>(list.entries.size()) > kMaxCallEntries) return diagnostics_.Raise(msg::TooManyParametersModifiers);
  const ValueDesc& d = store_.desc(procedure);
  if (d.type != ValueType::Procedure || !d.defined()) return diagnostics_.Raise(msg::UnknownProcedureFunction);
  const ProcedureInfo& info = d.payload.procedure;
  if (info.source < 0) return ReportUnavailable("EXTERNAL");
  bool more_parameters = info.open_lists & 0x01;
  bool more_modifiers = info.open_lists & 0x02;
  if (list.parameters != info.parameters && !(more_parameters && list.parameters > info.parameters))
    return diagnostics_.Raise(msg::IncorrectNumberOfParameters, store_.DescribeValue(procedure));
  if (list.modifiers != info.modifiers && !(more_modifiers && list.modifiers > info.modifiers))
    return diagnostics_.Raise(msg::IncorrectNumberOfModifiers, store_.DescribeValue(procedure));
  if (!PushCallFrame(info.source, info.start, -1, function ? block::kFunc : block::kProc)) return false;
  CallFrame& frame = frames_.back();
  frame.arguments = list_index;
  frame.callee = procedure;
  frame.passed_parameters = static_cast<std::uint8_t>(list.parameters);
  frame.passed_modifiers = static_cast<std::uint8_t>(list.modifiers);
  return true;
}

bool Machine::BindArgument(ValueId parameter, OperandEntry argument) {
  if (argument <= 0) return true;  // an empty argument leaves the parameter undefined
  auto value = static_cast<ValueId>(argument);
  if (store_.desc(value).named()) {
    // A variable is passed by reference: reading and assigning the parameter reach the caller's variable.
    ValueDesc& p = store_.desc(parameter);
    p.type = ValueType::Reference;
    p.flags = static_cast<std::uint8_t>((p.flags & ~flag::kArray) | flag::kDefined);
    p.payload.link = LinkInfo{value, store_.serial(value)};
    return true;
  }
  return store_.MoveIntoNew(value, parameter) != kNoValue;
}

bool Machine::BindExtras(const char* prefix, std::span<const OperandEntry> arguments, int depth) {
  int number = 1;
  for (OperandEntry argument : arguments) {
    std::string name = prefix + std::to_string(number++);
    ValueId parameter = store_.DeclareName(name, -1, depth);
    if (parameter == kNoValue || !BindArgument(parameter, argument)) return false;
  }
  return true;
}

bool Machine::EnterCall() {
  if (frames_.empty()) return diagnostics_.Raise(msg::InternalErrorFCo1);
  if (frames_.size() >= 2) {
    CallFrame& caller = frames_[frames_.size() - 2];
    caller.resume_token = scanner_.token_start();
    caller.resume = scanner_.Mark();
  }
  CallFrame& frame = frames_.back();
  const int depth = call_depth();
  frame.cursor.source->Lock();
  store_.set_encrypted(frame.flags & kFrameEncrypted);
  skip_ = false;

  // The arguments, with the modifier marker left out. The two lists are kept between calls: a call is entered
  // and bound before the callee runs, so one pair serves every level.
  std::vector<OperandEntry>& parameters = call_parameters_;
  std::vector<OperandEntry>& modifiers = call_modifiers_;
  parameters.clear();
  modifiers.clear();
  if (frame.arguments >= 0) {
    bool in_modifiers = false;
    for (std::size_t i = static_cast<std::size_t>(frame.arguments) + 1; i < operands_.size(); ++i) {
      if (operands_[i] == kModifierMarker) {
        in_modifiers = true;
        continue;
      }
      (in_modifiers ? modifiers : parameters).push_back(operands_[i]);
    }
  }

  // A barrier keeps the callee's expressions from reducing operators that the caller left pending.
  frame.operator_base = static_cast<int>(operators_.size());
  if (!PushBarrier() || !OpenBlock(frame.kind, block::kComplete, frame.cursor.line_start)) {
    if (static_cast<int>(operators_.size()) > frame.operator_base) operators_.resize(static_cast<std::size_t>(frame.operator_base));
    frame.cursor.source->Unlock();
    frame.cursor.source->ReleaseReference();
    frames_.pop_back();
    if (!frames_.empty()) store_.set_encrypted(frames_.back().flags & kFrameEncrypted);
    return false;
  }
  scanner_.set_cursor(&frame.cursor);

  if (frame.kind == block::kProgram || frame.kind == block::kMacro) {
    if (!BindExtras("__p", parameters, depth) || !BindExtras("__m", modifiers, depth)) {
      CloseTopBlock();
      return diagnostics_.Raise(msg::UnableCallProcedureFunction);
    }
    scanner_.NextStatement();
    return !diagnostics_.ErrorPending();
  }

  const ProcedureInfo info = store_.desc(frame.callee).payload.procedure;
  Source* source = frame.cursor.source;
  CompiledHeader& known = headers_[frame.callee < headers_.size() ? frame.callee : 0];
  const bool same_line = known.line != nullptr && known.source == source && known.version == source->version() &&
                         known.start == info.start && frame.cursor.next_line == info.start;
  if (same_line && known.compiled && compiled_headers_) {
    switch (BindCompiledHeader(frame, info, known, parameters, modifiers)) {
      case HeaderBinding::kBound:
        return !diagnostics_.ErrorPending();
      case HeaderBinding::kFailed:
        CloseTopBlock();
        return false;
      case HeaderBinding::kGeneral:
        break;
    }
  }
  bool fetched = false;
  if (same_line) {
    fetched = scanner_.PlaceAt(*known.line);  // as FetchLine would find it in the line cache
  } else {
    fetched = scanner_.FetchLine();
    CachedLine* line = scanner_.cached_line();
    known = CompiledHeader{};
    if (fetched && line != nullptr && line->complete && line->start == info.start) {
      known.source = source;
      known.version = source->version();
      known.start = info.start;
      known.line = line;
    }
  }
  if (!fetched && diagnostics_.ErrorPending()) {
    CloseTopBlock();
    return false;
  }
  bool bound = false;
  bool matches = BindHeader(frame, info, frame.arguments, parameters, modifiers, &bound);
  if (diagnostics_.ErrorPending()) {
    CloseTopBlock();
    return false;
  }
  if (!matches) {
    const std::string source_name = FrameSourceName(frame);  // the frame goes with its block
    CloseTopBlock();
    return diagnostics_.Raise(bound ? msg::UnableCallProcedureFunction : msg::ProcedureFunctionSMovedChanged,
                              source_name);
  }
  // A header read whole from its line is compiled for the next call.
  if (known.line != nullptr && !known.compiled && scanner_.cached_line() == known.line)
    CompileHeader(known, *known.line, frame.kind == block::kFunc ? tok::kFunc : tok::kProc);
  scanner_.NextStatement();
  return !diagnostics_.ErrorPending();
}

// The header of a definition line as BindHeader reads it, from the line's tokens: the names it declares (with
// their tokens, where a failure to declare one is reported), its counts and open lists.
bool Machine::CompileHeader(CompiledHeader& header, CachedLine& line, int keyword) {
  const std::vector<CachedToken>& t = line.tokens;
  header.compiled = false;
  header.names.clear();
  if (!line.complete || t.size() < 3 || t.back().token != tok::kEndOfLine) return false;
  if (t[0].token != keyword || t[1].token != tok::kName) return false;
  std::uint8_t counts[2] = {0, 0};
  std::uint8_t open = 0;
  std::size_t i = 2;
  if (t[i].token == tok::kOpenParen) {
    ++i;
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (t[i].token != tok::kSemicolon) break;
        ++i;
      }
      for (;;) {
        if (t[i].token == tok::kName) {
          CompiledHeader::Name name;
          const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(t[i].length), kNameSignificant);
          std::copy_n(line.text.data() + t[i].start, length, name.stored.chars.begin());
          name.stored.length = static_cast<std::uint8_t>(length);
          name.stored.bucket = static_cast<std::uint8_t>(t[i].hash & 0xFF);
          name.token = static_cast<std::uint16_t>(i);
          header.names.push_back(name);
          ++counts[part];
          ++i;
          if (t[i].token != tok::kComma) break;
          ++i;
          if (t[i].token != tok::kName && t[i].token != tok::kDotDot) return false;
          continue;
        }
        if (t[i].token == tok::kDotDot) {
          open |= static_cast<std::uint8_t>(1 << part);
          header.open_tokens[part] = static_cast<std::uint16_t>(i);
          ++i;
        }
        break;
      }
    }
    if (t[i].token != tok::kCloseParen) return false;
    ++i;
  }
  if (t[i].token != tok::kEndOfLine) return false;
  if (line.names.size() != t.size()) line.names.assign(t.size(), NameCacheEntry{});
  header.keyword = static_cast<std::uint8_t>(keyword);
  header.parameters = counts[0];
  header.modifiers = counts[1];
  header.open_lists = open;
  header.layout = ++header_layouts;
  header.compiled = true;
  return true;
}

// Binds the arguments from the compiled header, doing what BindHeader does to the symbol table in the same
// order, and places the scanner on the first statement after the definition line. kGeneral (nothing changed)
// when a guard does not hold: the header is then read from its line.
Machine::HeaderBinding Machine::BindCompiledHeader(CallFrame& frame, const ProcedureInfo& info,
                                                   CompiledHeader& header,
                                                   const std::vector<OperandEntry>& parameters,
                                                   const std::vector<OperandEntry>& modifiers) {
  Source* source = frame.cursor.source;
  CachedLine& line = *header.line;
  const int keyword = frame.kind == block::kFunc ? tok::kFunc : tok::kProc;
  if (header.keyword != keyword || header.parameters != info.parameters || header.modifiers != info.modifiers ||
      header.open_lists != info.open_lists || store_.encrypted() || source->encrypted() ||
      frame.cursor.length < source->text().size() || line.names.size() != line.tokens.size())
    return HeaderBinding::kGeneral;
  if (parameters.size() < header.parameters || modifiers.size() < header.modifiers) return HeaderBinding::kGeneral;
  // Every name declared needs a slot: without enough, the header is read from its line, where the symbol space
  // runs out at the very name it would there.
  std::size_t declared = header.names.size();
  if (header.open_lists & 0x01) declared += parameters.size() - header.parameters;
  if (header.open_lists & 0x02) declared += modifiers.size() - header.modifiers;
  if (static_cast<std::size_t>(store_.free_slots()) < declared) return HeaderBinding::kGeneral;
  // The definition's name must still be the procedure called, as the symbol table finds it now.
  {
    NameCacheEntry& entry = line.names[1];
    const CachedToken& t = line.tokens[1];
    ValueId id = entry.id;
    if (!store_.NameCacheCurrent(entry, t.hash)) {
      std::string_view name(line.text.data() + t.start, static_cast<std::size_t>(t.length));
      id = store_.FindNameCached(name.substr(0, kNameSignificant), t.hash, &entry);
    }
    if (id != kNoValue && store_.type(id) == ValueType::Alias) id = store_.Resolve(id);
    if (id != frame.callee) return HeaderBinding::kGeneral;
  }

  const int depth = call_depth();
  // Parameters and modifiers of a header without open lists go into lazy frame slots.
  bool lazy = frame_slots_ != FrameSlots::kLinked && header.open_lists == 0 && !header.names.empty();
  if (lazy) store_.OpenLazyFrame(header.layout, depth);
  // A name that cannot be declared is reported at its token (an optional argument's at the `..`), as reading
  // the header reports it.
  auto declare = [&](const ValueStore::StoredName& name, std::uint16_t token, OperandEntry argument) {
    bool conflict = false;
    ValueId parameter = kNoValue;
    if (lazy) parameter = store_.DeclareLazy(name, depth, &conflict);
    // Declared the linked way (the lazy ones flushed first) when it cannot be lazy: the failure is the same.
    if (parameter == kNoValue) {
      lazy = false;
      conflict = false;
      parameter = store_.DeclareLocal(name, depth, &conflict);
    }
    if (parameter == kNoValue) {
      scanner_.PlaceAt(line);
      scanner_.JumpToToken(token);
      if (conflict) diagnostics_.Raise(msg::AlreadyDeclaredAtLevel, name.view());
      if (!diagnostics_.ErrorPending()) diagnostics_.Raise(msg::UnableCallProcedureFunction);
      return false;
    }
    return BindArgument(parameter, argument);
  };
  const std::vector<OperandEntry>* lists[2] = {&parameters, &modifiers};
  const std::uint8_t counts[2] = {header.parameters, header.modifiers};
  const char prefixes[2] = {'p', 'm'};
  std::size_t n = 0;
  for (int part = 0; part < 2; ++part) {
    const std::vector<OperandEntry>& passed = *lists[part];
    for (std::size_t i = 0; i < counts[part]; ++i, ++n) {
      const CompiledHeader::Name& name = header.names[n];
      if (!declare(name.stored, name.token, passed[i])) return HeaderBinding::kFailed;
    }
    if (!(header.open_lists & (1 << part))) continue;
    for (std::size_t i = counts[part]; i < passed.size(); ++i) {
      ValueStore::StoredName extra;
      extra.chars[0] = extra.chars[1] = '_';
      extra.chars[2] = prefixes[part];
      const int digits = std::snprintf(extra.chars.data() + 3, 4, "%d", static_cast<int>(i - counts[part] + 1));
      extra.chars[static_cast<std::size_t>(3 + digits)] = '\0';
      extra.length = static_cast<std::uint8_t>(3 + digits);
      extra.bucket = static_cast<std::uint8_t>(NameHash(extra.view()) & 0xFF);
      if (!declare(extra, header.open_tokens[part], passed[i])) return HeaderBinding::kFailed;
    }
  }
  if (frame_slots_ == FrameSlots::kFlushed) store_.Flush();

  // The first statement after the header, as NextStatement finds it after the line's end.
  CachedLine* body = line.next;
  if (body != nullptr && line.next_line == body->start && body->complete && !body->tokens.empty() &&
      body->tokens[0].token != tok::kEndOfLine) {
    scanner_.PlaceAt(*body);
  } else {
    scanner_.PlaceAt(line);
    scanner_.SkipRestOfLine();
    scanner_.NextStatement();
  }
  return HeaderBinding::kBound;
}

bool Machine::RunLocal(Instruction& in) {
  const int depth = call_depth();
  if (frame_slots_ == FrameSlots::kLinked || !store_.has_lazy_slots()) return false;
  const CachedLine& line = *in.line;
  const std::size_t count = line.tokens.size() / 2;  // LOCAL name, name ... end of line
  if (static_cast<std::size_t>(store_.free_slots()) < count) return false;
  std::array<ValueStore::StoredName, kMostCompiledTokens / 2> names;
  for (std::size_t k = 0; k < count; ++k) {
    const CachedToken& t = line.tokens[2 * k + 1];
    ValueStore::StoredName& name = names[k];
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(t.length), kNameSignificant);
    std::copy_n(line.text.data() + t.start, length, name.chars.begin());
    name.length = static_cast<std::uint8_t>(length);
    name.bucket = static_cast<std::uint8_t>(t.hash & 0xFF);
    // A name given twice is reported by the general way, at its second place.
    if (!store_.MayDeclareLazy(name, depth)) return false;
    for (std::size_t j = 0; j < k; ++j) {
      if (names[j].bucket == name.bucket && NamesEqual(names[j].view(), name.view())) return false;
    }
  }
  const std::uint64_t from = store_.lazy_layout();
  for (std::size_t k = 0; k < count; ++k) {
    bool conflict = false;
    store_.DeclareLazy(names[k], depth, &conflict);
  }
  if (in.local_from != from || in.local_to == 0) {
    in.local_from = from;
    in.local_to = ++header_layouts;
  }
  store_.RenameLazyFrame(in.local_to);
  if (frame_slots_ == FrameSlots::kFlushed) store_.Flush();
  return true;
}

// Reads the definition line again, declares the parameter and modifier names as locals of the new depth and
// binds them. Returns false when the line no longer matches the definition (*binding_failed tells a failed
// binding from a changed line).
bool Machine::BindHeader(CallFrame& frame, const ProcedureInfo& info, int list_index,
                         const std::vector<OperandEntry>& parameters, const std::vector<OperandEntry>& modifiers,
                         bool* binding_failed) {
  (void)list_index;
  const int depth = call_depth();
  const int keyword = frame.kind == block::kFunc ? tok::kFunc : tok::kProc;
  if (scanner_.token() != keyword) return false;
  scanner_.NextToken();
  if (scanner_.token() != tok::kName) return false;
  ValueId name = scanner_.LookupToken(false);
  if (name != frame.callee) return false;
  scanner_.NextToken();

  int declared[2] = {0, 0};
  std::uint8_t open = 0;
  const std::vector<OperandEntry>* lists[2] = {&parameters, &modifiers};
  const char* prefixes[2] = {"__p", "__m"};
  if (scanner_.token() == tok::kOpenParen) {
    scanner_.NextToken();
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (scanner_.token() != tok::kSemicolon) break;
        scanner_.NextToken();
      }
      const std::vector<OperandEntry>& passed = *lists[part];
      for (;;) {
        if (scanner_.token() == tok::kName) {
          if (declared[part] >= static_cast<int>(passed.size())) return false;
          ValueId parameter = scanner_.DeclareToken(depth);
          if (parameter == kNoValue || !BindArgument(parameter, passed[static_cast<std::size_t>(declared[part])])) {
            *binding_failed = true;
            return false;
          }
          ++declared[part];
          scanner_.NextToken();
          if (scanner_.token() != tok::kComma) break;
          scanner_.NextToken();
          if (scanner_.token() != tok::kName && scanner_.token() != tok::kDotDot) return false;
          continue;
        }
        if (scanner_.token() == tok::kDotDot) {
          open |= static_cast<std::uint8_t>(1 << part);
          std::span<const OperandEntry> extras(passed.data() + declared[part], passed.size() - static_cast<std::size_t>(declared[part]));
          if (!BindExtras(prefixes[part], extras, depth)) {
            *binding_failed = true;
            return false;
          }
          scanner_.NextToken();
        }
        break;
      }
    }
    if (scanner_.token() != tok::kCloseParen) return false;
    scanner_.NextToken();
  }
  if (scanner_.token() != tok::kEndOfLine) return false;
  return declared[0] == info.parameters && declared[1] == info.modifiers && open == info.open_lists;
}

void Machine::ReadCallerLine() {
  CallFrame& caller = frames_.back();
  scanner_.set_cursor(&caller.cursor);
  scanner_.Resume(caller.resume, caller.cursor.line_start, caller.resume_token);
}

bool Machine::ReturnFromCall() {
  if (frames_.empty()) return diagnostics_.Raise(msg::InternalErrorFCo1);
  const CallFrame& frame = frames_.back();
  Source* source = frame.cursor.source;
  const int source_number = frame.source;
  const bool macro = frame.kind == block::kMacro;
  source->Unlock();
  source->ReleaseReference();
  if (frame.arguments >= 0) TruncateOperands(frame.arguments);
  if (frame.operator_base > 0 && static_cast<int>(operators_.size()) > frame.operator_base)
    operators_.resize(static_cast<std::size_t>(frame.operator_base));
  store_.PurgeLevel(call_depth());
  frames_.pop_back();
  // A command text that nothing refers to any more (an EXECUTE statement's) is dropped with its frame.
  if (macro || source->kind() == SourceKind::CommandText) sources_.RemoveIfUnused(source_number);
  if (frames_.empty()) {
    store_.set_encrypted(false);
    scanner_.Reset();
  } else {
    store_.set_encrypted(frames_.back().flags & kFrameEncrypted);
    ReadCallerLine();
  }
  return true;
}

bool Machine::DeclareProcedure(bool function, ValueId* descriptor) {
  scanner_.NextToken();
  if (scanner_.token() != tok::kName) return diagnostics_.Raise(msg::SyntaxProc);
  std::string name = scanner_.TokenName();
  std::uint16_t hash = scanner_.hash();

  // A procedure defined while a procedure runs belongs to the innermost such frame.
  int level = -1;
  for (int i = static_cast<int>(frames_.size()) - 1; i >= 0; --i) {
    std::uint8_t kind = frames_[static_cast<std::size_t>(i)].kind;
    if (kind == block::kFunc || kind == block::kProc) {
      level = i;
      break;
    }
  }
  ValueId id = kNoValue;
  if (level >= 0) {
    id = store_.LookupName(name, hash, ValueStore::Lookup::FindOnly);
    bool redefinition = id != kNoValue && store_.level(id) == level && store_.type(id) == ValueType::Procedure &&
                        store_.desc(id).payload.procedure.function == function;
    if (!redefinition) id = store_.DeclareName(name, hash, level);
  } else {
    id = store_.LookupName(name, hash, ValueStore::Lookup::FindOrCreateGlobal);
  }
  if (id == kNoValue) return false;
  if (store_.HasMembers(id)) return diagnostics_.Raise(msg::FamilyNamesNotUsedProceduresFunctions);
  const ValueDesc& d = store_.desc(id);
  if (d.type == ValueType::Procedure) {
    if (d.payload.procedure.function != function) return diagnostics_.Raise(msg::AlreadyDeclaredAtLevel, name);
    // A redefinition releases the old definition's hold on its source.
    if (d.defined()) {
      if (Source* old = sources_.Get(d.payload.procedure.source)) old->ReleaseReference();
    }
  } else if (d.defined()) {
    return diagnostics_.Raise(msg::AlreadyDeclaredAtLevel, name);
  }

  // The header: parameter and modifier names are declared one level deeper only to find names used twice.
  ProcedureInfo info;
  info.function = function;
  const int probe_level = call_depth() + 1;
  scanner_.NextToken();
  bool ok = true;
  auto syntax = [&]() {
    ok = false;
    return diagnostics_.Raise(msg::SyntaxProc);
  };
  if (scanner_.token() == tok::kOpenParen) {
    scanner_.NextToken();
    for (int part = 0; part < 2 && ok; ++part) {
      if (part == 1) {
        if (scanner_.token() != tok::kSemicolon) break;
        scanner_.NextToken();
      }
      int count = 0;
      for (;;) {
        if (scanner_.token() == tok::kName) {
          if (scanner_.DeclareToken(probe_level) == kNoValue) {
            ok = false;
            break;
          }
          ++count;
          scanner_.NextToken();
          if (scanner_.token() != tok::kComma) break;
          scanner_.NextToken();
          if (scanner_.token() != tok::kName && scanner_.token() != tok::kDotDot) {
            diagnostics_.Raise(msg::ExpectingVariableName);
            ok = false;
            break;
          }
          continue;
        }
        if (scanner_.token() == tok::kDotDot) {
          info.open_lists |= static_cast<std::uint8_t>(1 << part);
          scanner_.NextToken();
        } else if (count > 0 || (scanner_.token() != tok::kSemicolon && scanner_.token() != tok::kCloseParen)) {
          diagnostics_.Raise(msg::ExpectingVariableName);
          ok = false;
        }
        break;
      }
      if (part == 0) info.parameters = static_cast<std::uint8_t>(count);
      else info.modifiers = static_cast<std::uint8_t>(count);
    }
    if (ok && scanner_.token() != tok::kCloseParen) syntax();
    if (ok) scanner_.NextToken();
  }
  store_.PurgeLevel(probe_level);
  if (!ok) return false;
  if (scanner_.token() != tok::kEndOfLine) return syntax();

  store_.FreeValue(id);
  ValueDesc& target = store_.desc(id);
  target.type = ValueType::Procedure;
  target.flags = static_cast<std::uint8_t>(target.flags & ~(flag::kDefined | flag::kArray));
  target.payload.procedure = info;
  *descriptor = id;
  return true;
}

bool Machine::DefineProcedure(ValueId descriptor, std::uint32_t start) {
  if (descriptor == kNoValue || frames_.empty()) return true;
  ValueDesc& d = store_.desc(descriptor);
  if (d.type != ValueType::Procedure) return true;  // cleared while its body was being skipped
  d.payload.procedure.source = static_cast<std::int16_t>(frames_.back().source);
  d.payload.procedure.start = start;
  d.flags |= flag::kDefined;
  if (Source* source = sources_.Get(frames_.back().source)) source->AddReference();
  return true;
}

int Machine::CountOptional(bool modifiers) const {
  if (frames_.empty()) return 0;
  const CallFrame& frame = frames_.back();
  int passed = modifiers ? frame.passed_modifiers : frame.passed_parameters;
  if (frame.kind == block::kProgram || frame.kind == block::kMacro || frame.callee == kNoValue) return passed;
  const ProcedureInfo& info = store_.desc(frame.callee).payload.procedure;
  int declared = modifiers ? info.modifiers : info.parameters;
  return passed > declared ? passed - declared : 0;
}

ValueId Machine::OptionalArgument(bool modifier, ValueId number) {
  const ValueDesc& d = store_.desc(number);
  if (!d.defined() || d.is_array() || !IsRealType(d.type)) {
    diagnostics_.Raise(msg::ExpectingRealScalar, store_.DescribeValue(number));
    store_.FreeIfIntermediate(number);
    diagnostics_.Raise(modifier ? msg::SyntaxQOptMod : msg::SyntaxQOptParam);
    return kNoValue;
  }
  int count = CountOptional(modifier);
  auto n = RoundedInRange(store_.NumberOf(number), 1, count);
  store_.FreeIfIntermediate(number);
  if (!n) {
    diagnostics_.RaiseOutOfRange(modifier ? "QOptMod #" : "QOptParam #", 1, count);
    if (!diagnostics_.ErrorPending()) diagnostics_.Raise(modifier ? msg::SyntaxQOptMod : msg::SyntaxQOptParam);
    return kNoValue;
  }
  std::string name = std::string(modifier ? "__m" : "__p") + std::to_string(*n);
  ValueId id = store_.LookupName(name, -1, ValueStore::Lookup::FindOrCreateGlobal);
  return id == kNoValue ? kNoValue : store_.Resolve(id);
}

void Machine::SuspendAfterFailure() {
  faults_.set_armed(false);
  if (frames_.empty() || blocks_.empty()) return;
  if (!(blocks_.back().flags & block::kComplete)) {
    Block b = blocks_.back();
    if (!b.is_call_level()) CloseTopBlock();
  }
  if (!blocks_.empty()) {
    const Block& b = blocks_.back();
    TruncateOperands(b.operand_mark);
    if (b.operator_mark > 0 && operators_.size() > b.operator_mark) operators_.resize(b.operator_mark);
    if (syntax_.size() > b.syntax_mark) syntax_.resize(b.syntax_mark);
  }
  SyncSkip();
  CallFrame& frame = frames_.back();
  frame.cursor.next_line = frame.cursor.line_start;
}

void Machine::RefreshSourceLengths() {
  for (CallFrame& frame : frames_) {
    if (frame.cursor.source == nullptr) continue;
    auto size = static_cast<std::uint32_t>(frame.cursor.source->text().size());
    if (!(frame.flags & kFrameLengthGiven) || frame.cursor.length > size) frame.cursor.length = size;
  }
}

bool Machine::SkipStatement() {
  if (frames_.empty()) return false;
  LineCursor& cursor = frames_.back().cursor;
  const LineCursor before = cursor;
  scanner_.set_cursor(&cursor);
  cursor.next_line = cursor.line_start;
  scanner_.FetchLine();
  if (!scanner_.NextStatement() || diagnostics_.ErrorPending()) {
    cursor = before;
    diagnostics_.ClearErrorPending();
    return false;
  }
  cursor.next_line = cursor.line_start;
  return true;
}

void Machine::CloseEncryptedLevels() {
  while (!frames_.empty() && (frames_.back().flags & kFrameEncrypted)) CloseLevelsFrom(call_depth());
}

void Machine::CloseLevelsFrom(int depth) {
  while (!blocks_.empty() && call_depth() >= depth) CloseTopBlock();
  // A frame pushed but never entered has no block of its own.
  while (call_depth() >= depth) {
    CallFrame& frame = frames_.back();
    frame.cursor.source->ReleaseReference();
    frames_.pop_back();
  }
  if (!frames_.empty()) {
    store_.set_encrypted(frames_.back().flags & kFrameEncrypted);
    ReadCallerLine();
  }
  SyncSkip();
}

void Machine::Reset() {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (it->cursor.source) {
      while (it->cursor.source->locked()) it->cursor.source->Unlock();
      it->cursor.source->ReleaseReference();
    }
  }
  frames_.clear();
  scanner_.Reset();
  TruncateOperands(0);
  operators_.clear();
  operators_.push_back({0, 0});
  syntax_.clear();
  blocks_.clear();
  skip_ = false;
  set_stop_requested(false);
  exit_program_ = false;
  exit_system_ = false;
  level_ended_ = false;
  words_[0] = words_[1] = words_[2] = 0;
  store_.set_encrypted(false);
}

}  // namespace tessarin
