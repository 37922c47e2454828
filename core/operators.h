// The operators of expressions and the element engine: scalar shortcuts, element-by-element operations
// over the intersection of valid ranges, subscripts, shifts, ranges, constructors, the conditional
// expression and the three forms of assignment.
//
// Ownership rule: every operation that takes operand ids consumes them. Each operand that is an
// intermediate value is freed (FreeIfIntermediate) once the operation is done with it, whether the operation
// succeeds or fails. Results are new intermediate values; kNoValue (or false) means a message was raised.
// Nothing here parses or touches the stacks: the machine pops, calls, and pushes the result.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "diagnostics.h"
#include "math_faults.h"
#include "scalar_number.h"
#include "system_values.h"
#include "value_store.h"

namespace tessarin {

// Operator codes: the scanner's token codes, with 205 and 206 for prefix minus and plus.
namespace op {
inline constexpr int kNot = 22;
inline constexpr int kIn = 23;
inline constexpr int kMm = 24;
inline constexpr int kPxl = 25;
inline constexpr int kPct = 26;
inline constexpr int kPower = 27;
inline constexpr int kMultiply = 28;
inline constexpr int kDivide = 29;
inline constexpr int kIntegerDivide = 30;
inline constexpr int kMod = 31;
inline constexpr int kAdd = 32;
inline constexpr int kSubtract = 33;
inline constexpr int kNotEqual = 34;
inline constexpr int kEqual = 35;
inline constexpr int kGreater = 36;
inline constexpr int kGreaterEqual = 37;
inline constexpr int kLess = 38;
inline constexpr int kLessEqual = 39;
inline constexpr int kAnd = 40;
inline constexpr int kOr = 41;
inline constexpr int kXor = 42;
inline constexpr int kEqv = 43;
inline constexpr int kImp = 44;
inline constexpr int kNegate = 205;
inline constexpr int kPlus = 206;

constexpr bool IsRelational(int code) { return code >= kNotEqual && code <= kLessEqual; }
constexpr bool IsUnit(int code) { return code >= kIn && code <= kPct; }
}  // namespace op

// x MOD y of doubles. Whole numbers below 2^53 (the common case) go through the integer remainder, which gives
// fmod's result exactly, the sign of a zero remainder included.
// (Below 2^53 a double converts to an integer exactly when it is whole, so the test needs no call of trunc.)
inline double DoubleMod(double x, double y) {
  if (std::fabs(x) < 0x1p53 && std::fabs(y) < 0x1p53 && y != 0) {
    const auto xi = static_cast<std::int64_t>(x);
    const auto yi = static_cast<std::int64_t>(y);
    if (static_cast<double>(xi) == x && static_cast<double>(yi) == y) {
      const double r = static_cast<double>(xi % yi);
      return r == 0 ? std::copysign(0.0, x) : r;
    }
  }
  return std::fmod(x, y);
}

// The scalar shortcut of a binary operator other than `^` on two real scalars: true with the result, or false
// when the result is not finite (a fault may have to be reported: the caller takes the general way).
bool ScalarBinary(int code, ScalarNumber a, ScalarNumber b, ScalarNumber* result);
// The order of two texts: byte by byte over the shorter length (the case ignored unless `case_sensitive`), equal
// prefixes making the shorter text smaller; -1, 0 or 1.
inline int TextOrder(std::string_view a, std::string_view b, bool case_sensitive) {
  const unsigned mask = case_sensitive ? 0xFFu : 0xDFu;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned x = static_cast<unsigned char>(a[i]) & mask;
    unsigned y = static_cast<unsigned char>(b[i]) & mask;
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
// Two texts related by a relational operator, as the operators compare texts.
inline bool RelateTexts(int code, std::string_view a, std::string_view b, bool case_sensitive) {
  const int order = TextOrder(a, b, case_sensitive);
  switch (code) {
    case op::kNotEqual: return order != 0;
    case op::kEqual: return order == 0;
    case op::kGreater: return order > 0;
    case op::kGreaterEqual: return order >= 0;
    case op::kLess: return order < 0;
    default: return order <= 0;  // op::kLessEqual
  }
}
// The prefix operators (kNegate, kPlus, kNot) on a real scalar.
ScalarNumber ScalarPrefix(int code, ScalarNumber a);

// Asked between chunks of long operations: true when the user asked to stop.
class StopPoll {
 public:
  virtual ~StopPoll() = default;
  virtual bool StopRequested() = 0;
};

// The element-wise built-in functions (numbers below 100) that families outside the core provide. A
// function that no family provides answers with a clear message.
class ElementFunctions {
 public:
  virtual ~ElementFunctions() = default;
  // Computes the function over the operands (already checked as Defined data); returns the result or
  // kNoValue after raising. Consumes the operands as the Operators do.
  virtual ValueId Apply(int function, std::span<const ValueId> operands) = 0;
};

class Operators {
 public:
  Operators(ValueStore& store, Diagnostics& diagnostics, const SystemValues& system, StopPoll& poll,
            MathFaults& faults);

  void set_element_functions(ElementFunctions* functions) { functions_ = functions; }

  ValueId Binary(int code, ValueId left, ValueId right);
  ValueId Prefix(int code, ValueId operand);   // kNegate, kPlus, kNot
  ValueId Postfix(int code, ValueId operand);  // kIn, kMm, kPxl, kPct
  // Built-in functions numbered below 100, element by element (60 is POINTER).
  ValueId Elementwise(int function, std::span<const ValueId> operands);

  // x[index]; x[+n] / x[-n] (minus = true for `-`); x[low : high].
  ValueId Subscript(ValueId array, ValueId index);
  ValueId Shift(ValueId array, ValueId amount, bool minus);
  ValueId Range(ValueId array, ValueId low, ValueId high);
  // { e1, e2, ... }
  ValueId Construct(std::span<const ValueId> elements);
  // IF cond THEN a ELSE b (all three already evaluated).
  ValueId Conditional(ValueId condition, ValueId when_true, ValueId when_false);

  // The three forms of assignment; target is a variable's own descriptor (never consumed).
  bool AssignWhole(ValueId target, ValueId value);
  bool AssignElement(ValueId target, ValueId index, ValueId value);
  bool AssignSubrange(ValueId target, ValueId low, ValueId high, ValueId value);

  // CASE tests: compares the SELECT value (not consumed) with test (consumed) by a relational operator.
  bool CompareWithSelect(ValueId select_value, int relop, ValueId test, bool* result);

  // Truth of a Defined real scalar (non-zero is true).
  bool Truth(ValueId value) const;

 private:
  ValueStore& store_;
  Diagnostics& diagnostics_;
  const SystemValues& system_;
  StopPoll& poll_;
  MathFaults& faults_;
  ElementFunctions* functions_ = nullptr;
};

}  // namespace tessarin
