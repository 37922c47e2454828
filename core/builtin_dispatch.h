// The one way into every built-in function and procedure: the parameter count check of the name table, the
// element engine for numbers below 100, and one table of family handlers indexed by number / 10 for the rest.
// The Statistics reductions Product and Sum are computed here.
//
// Dispatch never looks a name up: the scanner has already delivered the number. The machine frees the
// argument list after the call, so nothing here leaves an argument freed while its id is still on the stack.
#pragma once

#include <array>
#include <cstdint>

#include "argument_checks.h"
#include "diagnostics.h"
#include "machine.h"
#include "operators.h"
#include "value_store.h"

namespace tessarin {

// Families by number / 10. Strings span two tens and Charts three; each ten is registered on its own.
namespace family {
inline constexpr int kFiles = 10;
inline constexpr int kStatistics = 11;
inline constexpr int kStrings = 12;  // and 13
inline constexpr int kSystem = 14;
inline constexpr int kForms = 15;
inline constexpr int kMenus = 16;
inline constexpr int kBoards = 17;
inline constexpr int kLogs = 18;
inline constexpr int kScheduler = 19;
inline constexpr int kSheets = 20;
inline constexpr int kDde = 21;
inline constexpr int kFonts = 22;
inline constexpr int kCharts = 23;  // and 24, 25
inline constexpr int kFirst = 10;
inline constexpr int kLast = 25;
inline constexpr int kCount = kLast - kFirst + 1;
}  // namespace family

// The handler of one family. Arguments are not consumed: the machine frees them after the call. A function
// fills result (a new intermediate, Defined, integer-held 0). Numbers of the family's range that the handler
// does not know answer "Unknown function." / "Unknown procedure.".
class BuiltinFamily {
 public:
  virtual ~BuiltinFamily() = default;
  virtual bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result);
  virtual bool Procedure(Machine& machine, int number, const ArgumentList& arguments);
};

class BuiltinDispatcher {
 public:
  BuiltinDispatcher(ValueStore& store, Diagnostics& diagnostics, Operators& operators, StopPoll& poll);

  // kind: 19 function, 20 procedure, 21 SetProc procedure. For a function the result is stored in *result
  // (kNoValue on failure).
  bool Call(Machine& machine, int kind, int number, const ArgumentList& arguments, ValueId* result);

  // family_index is number / 10 (family::kFirst..family::kLast); null unregisters.
  void RegisterFamily(int family_index, BuiltinFamily* handler);

  ArgumentChecks& checks() { return checks_; }

 private:
  // Parameter information of the name table by number: low 4 bits the count (15 any), -1 no such built-in.
  struct ParameterInfo {
    std::array<std::int16_t, 256> functions;
    std::array<std::int16_t, 256> procedures;
  };

  bool CallElementwise(int number, const ArgumentList& arguments, ValueId* result);
  bool CallStatistics(Machine& machine, int number, bool function, const ArgumentList& arguments, ValueId result);
  bool Reduce(int number, const ArgumentList& arguments, ValueId result);
  bool ReportUnavailable(bool function, int number);

  ValueStore& store_;
  Diagnostics& diagnostics_;
  Operators& operators_;
  StopPoll& poll_;
  ArgumentChecks checks_;
  ParameterInfo info_;
  std::array<BuiltinFamily*, family::kCount> families_{};
};

}  // namespace tessarin
