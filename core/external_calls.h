// EXTERNAL: procedures and functions of shared libraries. A declaration names the library, the entry and the
// native type of every parameter and of the result; a call converts each argument to its native type, calls the
// entry through libffi (so any declared signature works, with no code per signature) and converts the result
// back. The libraries loaded for declarations are kept in one table of up to 32.
//
// Libraries on Linux: a name is looked up along the program search path with the default extension ".so"; when
// it is not found there it goes to the system's own library search as given (so "libm.so.6" works). The module
// names "user", "kernel" and "gdi" stand for the running program itself, with every library already loaded into
// it (the C library among them). ELF libraries have no ordinals: an ALIAS number never finds an entry. POINTER
// passes a native 64-bit address, and a STRUCTURE travels as a C structure of whole-number members would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "argument_checks.h"
#include "diagnostics.h"
#include "language_limits.h"
#include "machine.h"
#include "value_store.h"

namespace tessarin {

// The native types are the codes of their keywords.
namespace native {
inline constexpr std::uint8_t kNone = 0;  // the result of a PROC
inline constexpr std::uint8_t kReal = 50;
inline constexpr std::uint8_t kLong = 51;
inline constexpr std::uint8_t kDword = 52;
inline constexpr std::uint8_t kInteger = 53;
inline constexpr std::uint8_t kWord = 54;
inline constexpr std::uint8_t kChar = 55;
inline constexpr std::uint8_t kByte = 56;
inline constexpr std::uint8_t kPointer = 57;
inline constexpr std::uint8_t kStructure = 58;
}  // namespace native

// A declared type: its code, and POINTER's type code or STRUCTURE's size.
struct NativeType {
  std::uint8_t code = native::kNone;
  std::uint16_t argument = 0;
};

class ExternalCalls final : public ExternalRecordOwner {
 public:
  // The file that a library name (with its extension) names along the program search path, if any.
  using LibrarySearch = std::function<std::optional<std::string>(const std::string& name)>;

  ExternalCalls(ValueStore& store, Diagnostics& diagnostics);
  ~ExternalCalls() override;
  ExternalCalls(const ExternalCalls&) = delete;
  ExternalCalls& operator=(const ExternalCalls&) = delete;

  void set_library_search(LibrarySearch search) { search_ = std::move(search); }
  // Runs whose programs must not reach outside (the fuzzer): no library is ever loaded.
  void set_confined(bool confined) { confined_ = confined; }

  // The EXTERNAL statement, one step at a time (StatementOwners::DeclareExternal).
  bool Declare(Machine& machine, int list_index, std::span<const OperandEntry> values, bool* wants_expression);
  // A call of an EXTERNAL procedure (result null) or function: the arguments are converted into copies, so a
  // call that fails before the entry is reached changes none of them; what the library writes through a
  // POINTER goes back into the variable passed once the call has returned.
  bool Call(ValueId procedure, const ArgumentList& arguments, ValueId* result);
  // ExternalRecordOwner: a declaration's descriptor lost its value.
  void FreeExternal(ValueId procedure, int record) override;
  // Unloads every library of the table; declarations still bound to them can no longer be called.
  void FreeLibraries();

  int library_count() const { return static_cast<int>(libraries_.size()); }
  int declaration_count() const { return declarations_; }

 private:
  struct Record;
  struct Pending;
  struct Argument;

  // Steps of a declaration.
  bool Continue(Machine& machine, Pending& p, OperandEntry value, bool* wants_expression);
  bool DeclareName(Machine& machine, Pending& p);
  bool ReadType(Machine& machine, Pending& p, bool for_result, bool* wants_expression);
  bool AfterParameterType(Machine& machine, Pending& p, bool* wants_expression);
  bool AfterParameters(Machine& machine, Pending& p, bool* wants_expression);
  bool AfterResultType(Machine& machine, Pending& p, bool* wants_expression);
  bool Finish(Machine& machine, Pending& p);

  // The library table; slot -1 is the running program.
  bool LoadLibrary(const std::string& given, int* slot);
  void* Handle(int slot) const { return slot < 0 ? self_ : libraries_[static_cast<std::size_t>(slot)]; }
  bool StoreRecord(std::unique_ptr<Record> record, int* number);

  // Calls.
  bool Convert(NativeType type, ValueId id, int number, Argument* out);
  std::size_t DataSize(ValueId id) const;
  void CopyData(ValueId id, std::vector<unsigned char>* bytes) const;
  void WriteBack(const Argument& argument);

  ValueStore& store_;
  Diagnostics& diagnostics_;
  ArgumentChecks checks_;
  LibrarySearch search_;
  bool confined_ = false;
  void* self_ = nullptr;
  std::vector<void*> libraries_;
  // The declarations' records by number; element 0 is never used. Made with 100 elements on first use, grown as
  // needed, and dropped when the last declaration goes.
  std::vector<std::unique_ptr<Record>> records_;
  int declarations_ = 0;
  // Declarations being read, by their list index (a declaration's expressions may call functions that declare).
  std::vector<Pending> pending_;
};

}  // namespace tessarin
