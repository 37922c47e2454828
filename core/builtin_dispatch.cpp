// Built-in call dispatch: the parameter count check, the element engine below 100, the family table above,
// and the built-ins small enough to live in the core (Product, Sum, StartValid, EndValid).
#include "builtin_dispatch.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "builtin_names.h"
#include "element_loops.h"
#include "language_limits.h"
#include "scanner.h"

namespace tessarin {

namespace {

// Routes each call by its number, using parameter counts that the constructor copies from the name
// table and handlers that RegisterFamily stores. Call refuses unknown numbers and wrong counts
// before other work starts. From 100 up, a function gets a result slot before its code runs, and
// Call frees that slot on failure; below 100 the element engine supplies the result value itself.
// Reduce needs no handler, so its four functions work even when their family is unregistered.
constexpr int kFirstFamilyNumber = 100;
// This count switches the comparison in Call off, so such a built-in must check its number of
// parameters itself.
constexpr int kAnyParameterCount = 15;
// Numbers are one byte, so number / 10 never leaves the family table.
static_assert(255 / 10 == family::kLast, "every built-in number from 100 has a family");
// If kFirst moved to 11 alone, number 100 would give the table index 10 - 11 = -1.
static_assert(family::kFirst * 10 == kFirstFamilyNumber, "the family table starts at the first family number");
static_assert(family::kCount == 16, "Files .. Charts: sixteen tens of numbers");

}  // namespace

bool BuiltinFamily::Function(Machine& machine, int, const ArgumentList&, ValueId) {
  return machine.diagnostics().Raise(msg::UnknownFunction);
}

bool BuiltinFamily::Procedure(Machine& machine, int, const ArgumentList&) {
  return machine.diagnostics().Raise(msg::UnknownProcedure1027);
}

BuiltinDispatcher::BuiltinDispatcher(ValueStore& store, Diagnostics& diagnostics, Operators& operators, StopPoll& poll)
    : store_(store), diagnostics_(diagnostics), operators_(operators), poll_(poll), checks_(store, diagnostics) {
  // Numbers that the name table does not list keep -1, which Call answers as unknown.
  info_.functions.fill(-1);
  info_.procedures.fill(-1);
  for (const BuiltinName& entry : AllBuiltins()) {
    if (entry.kind == tok::kFunction) {
      info_.functions[entry.code] = static_cast<std::int16_t>(entry.parameters());
    } else if (entry.kind == tok::kProcedure || entry.kind == tok::kSetProc) {
      // Both procedure kinds share this array, which is why Call only asks whether the kind is a
      // function.
      info_.procedures[entry.code] = static_cast<std::int16_t>(entry.parameters());
    }
  }
}

// An index outside the table is ignored without a message. The handler is not owned: it must
// outlive its registration. Index 14 fills entry 4, which serves the numbers 140 to 149.
void BuiltinDispatcher::RegisterFamily(int family_index, BuiltinFamily* handler) {
  if (family_index < family::kFirst || family_index > family::kLast) return;
  families_[static_cast<std::size_t>(family_index - family::kFirst)] = handler;
}

bool BuiltinDispatcher::ReportUnavailable(bool function, int number) {
  const char* name = function ? BuiltinFunctionName(number) : BuiltinProcedureName(number);
  std::string text = std::string("The built-in ") + (name ? name : "??") + " is not available in this version.";
  return diagnostics_.Raise(0, text);
}

bool BuiltinDispatcher::Call(Machine& machine, int kind, int number, const ArgumentList& arguments, ValueId* result) {
  const bool function = kind == tok::kFunction;
  // Cleared before the first check, so every failure below leaves kNoValue behind.
  if (result) *result = kNoValue;
  // Must precede the lookup, because the number indexes arrays of 256 entries.
  if (number < 0 || number > 255)
    return diagnostics_.Raise(function ? msg::UnknownFunction : msg::UnknownProcedure1027);
  const int info = (function ? info_.functions : info_.procedures)[static_cast<std::size_t>(number)];
  if (info < 0) return diagnostics_.Raise(function ? msg::UnknownFunction : msg::UnknownProcedure1027);
  if (info != kAnyParameterCount && info != arguments.parameters) {
    return diagnostics_.Raise(msg::ExpectingDParameters, info);
  }

  if (number < kFirstFamilyNumber) {
    if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
    if (!function) return diagnostics_.Raise(msg::UnknownProcedure1027);
    return CallElementwise(number, arguments, result);
  }

  const int family_index = number / 10;
  BuiltinFamily* handler = families_[static_cast<std::size_t>(family_index - family::kFirst)];
  // Statistics passes without a handler because CallStatistics computes Product and Sum itself and
  // looks for the handler only for the rest.
  const bool core_builtin =
      family_index == family::kStatistics ||
      (function && (number == builtin_function::EndValid || number == builtin_function::StartValid));
  if (handler == nullptr && !core_builtin) return ReportUnavailable(function, number);

  ValueId slot = kNoValue;
  if (function) {
    slot = store_.NewInteger(0);
    if (slot == kNoValue) return false;
  }
  bool ok = false;
  if (family_index == family::kStatistics) {
    ok = CallStatistics(machine, number, function, arguments, slot);
  } else if (core_builtin) {
    ok = Reduce(number, arguments, slot);
  } else {
    ok =
        function ? handler->Function(machine, number, arguments, slot) : handler->Procedure(machine, number, arguments);
  }
  if (!ok) {
    // The slot may already be partly filled, for example with an array whose filling was stopped;
    // it has not been handed out yet, so it is released here.
    if (slot != kNoValue) store_.FreeIfIntermediate(slot);
    return false;
  }
  if (function && result) *result = slot;
  return true;
}

bool BuiltinDispatcher::CallElementwise(int number, const ArgumentList& arguments, ValueId* result) {
  // The element engine consumes its operands, but the machine frees the argument list afterwards: hand the
  // engine each intermediate's value in a slot of its own, so that a slot the engine frees (and may reuse for
  // its result) is never freed a second time.
  std::vector<ValueId> operands(static_cast<std::size_t>(arguments.parameters), kNoValue);
  for (int i = 0; i < arguments.parameters; ++i) {
    ValueId id = arguments.parameter(i);
    if (id != kNoValue && store_.kind(id) == SymbolKind::Intermediate) {
      // An intermediate in slot 7 might move to slot 9: the engine then frees 9 and the machine
      // later frees 7, each once. Named values and empty arguments are passed as they are.
      ValueId moved = store_.MoveOrCopyValue(id, kNoValue);
      if (moved == kNoValue) {
        // The engine has not run yet, so the values moved so far must be released here; entries
        // not reached still hold kNoValue.
        for (ValueId taken : operands) store_.FreeIfIntermediate(taken);
        return false;
      }
      id = moved;
    }
    operands[static_cast<std::size_t>(i)] = id;
  }
  ValueId value = operators_.Elementwise(number, operands);
  // The operands are not freed on this path either, since they passed to the engine with the call.
  if (value == kNoValue) return false;
  if (result) {
    *result = value;
  } else {
    store_.FreeIfIntermediate(value);
  }
  return true;
}

bool BuiltinDispatcher::CallStatistics(Machine& machine, int number, bool function, const ArgumentList& arguments,
                                       ValueId result) {
  // Refused for the whole family, before Reduce or a handler sees the call.
  if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
  if (function && (number == builtin_function::Product || number == builtin_function::Sum)) {
    return Reduce(number, arguments, result);
  }
  BuiltinFamily* workers = families_[static_cast<std::size_t>(family::kStatistics - family::kFirst)];
  if (workers == nullptr) return ReportUnavailable(function, number);
  return function ? workers->Function(machine, number, arguments, result)
                  : workers->Procedure(machine, number, arguments);
}

// Product, Sum, StartValid and EndValid: each takes its one parameter and fills result.
bool BuiltinDispatcher::Reduce(int number, const ArgumentList& arguments, ValueId result) {
  const ValueId argument = arguments.parameter(0);
  if (number == builtin_function::StartValid || number == builtin_function::EndValid) {
    // Call does not test modifiers for numbers from 100 up, and these two do not pass through
    // CallStatistics.
    if (arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
    // Anything but a defined array (a scalar, an undefined or empty argument) answers 0.
    const bool array = argument != kNoValue && store_.desc(argument).defined() &&
                       IsDataType(store_.desc(argument).type) && store_.desc(argument).is_array();
    if (!array) return true;  // result starts as the integer-held 0
    const ValueDesc& d = store_.desc(argument);
    store_.SetInteger(result, number == builtin_function::StartValid ? d.start_valid : d.end_valid);
    return true;
  }
  if (!checks_.RealScalarOrArray(argument)) return false;
  // A scalar is its own sum and product, so its value goes straight into the result slot.
  if (!store_.desc(argument).is_array()) return store_.MoveOrCopyValue(argument, result) != kNoValue;

  const bool product = number == builtin_function::Product;
  std::span<const double> elements = std::as_const(store_).RealElements(argument);
  // Starts at the value that changes nothing: 2, 3 and 4 give 1 * 2 * 3 * 4 = 24 or 0 + 2 + 3 + 4
  // = 9.
  double total = product ? 1.0 : 0.0;
  // The total is captured by reference and carries over from chunk to chunk; a chunk with first
  // 100 and n 50 covers the elements 100 to 149.
  bool done = RunInChunks(static_cast<int>(elements.size()), kChunkDefault, poll_, diagnostics_, [&](int first, int n) {
    for (int i = first; i < first + n; ++i) {
      if (product) {
        total *= elements[static_cast<std::size_t>(i)];
      } else {
        total += elements[static_cast<std::size_t>(i)];
      }
    }
    return true;
  });
  // A run that was cut short must not store its partial total; Call then frees the slot.
  if (!done) return false;
  store_.SetReal(result, total);
  return true;
}

}  // namespace tessarin
