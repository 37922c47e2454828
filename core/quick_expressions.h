// Quick expressions: an expression made only of real constants, plain variable names, parentheses, the prefix
// signs and NOT, and the binary operators other than `^` is computed straight from the cached tokens of its line,
// without the operand and operator stacks and without an intermediate value per step. It gives exactly what the
// general way gives: the same scalar shortcuts compute every step. Whenever a name is not a defined real scalar,
// or a step's result is not finite (a fault may have to be reported), nothing has been changed and the caller
// takes the general way, which then raises what it raises.
#pragma once

#include <cstddef>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "language_limits.h"
#include "numeric.h"
#include "operators.h"
#include "source.h"
#include "system_values.h"
#include "value_store.h"

namespace tessarin {

// What quick expressions read: the variables, and the system values the built-ins they compute depend on;
// `string_builtins`: whether the string built-ins are the string family's own, so that the quick way may compute
// Chr$, Left$, Right$, Mid$, Len, Asc and InStr.
struct QuickScope {
  ValueStore& store;
  const SystemValues& system;
  bool string_builtins = false;
  // The variables the line's name tokens stand for, resolved for the store's current names (see CompiledSource);
  // null: every name is looked up through its token's remembered lookup.
  const ValueId* ids = nullptr;
};

// The quick expression that starts at the line's token `first`, compiled on first use; null when none does.
const QuickExpression* QuickExpressionAt(CachedLine& line, std::size_t first);

// The expression that starts at the line's token `first`, a lone name or constant too; null when it is not quick.
const QuickExpression* QuickValueAt(CachedLine& line, std::size_t first);

// The condition of a block IF (`IF condition THEN` ending the line, with `then`) or of a WHILE (the condition ends
// the line) that starts at the line's token `first`; a single name or constant counts, as only its truth is taken.
const QuickExpression* QuickConditionAt(CachedLine& line, std::size_t first, bool then);

// The tests of a CASE line that start at the line's token `first` (the token after CASE); null when they are not
// all quick (or the line is CASE ELSE).
const QuickCaseList* QuickCaseAt(CachedLine& line, std::size_t first);
// Whether the SELECT value (a real scalar) passes any of the tests; false (nothing changed) when the general way
// must run the line.
bool EvaluateQuickCase(const QuickCaseList& list, const CachedLine& line, const QuickScope& scope, ScalarNumber select,
                       bool* passed);

// The same for an integer SELECT value and a list whose tests are intervals (see QuickCaseList::intervals); the
// caller checks the list's room.
[[gnu::always_inline]] inline bool PassesIntervals(const QuickCaseList& list, std::int32_t value) {
  bool any = false;
  for (const QuickCaseTest& test : list.tests) any |= ((value >= test.low) & (value <= test.high_end)) != test.outside;
  return any;
}

// The same for a SELECT on a text (the tests' text form): the SELECT value's text passes any of the tests, as the
// operators compare texts. `scratch` is any string the caller keeps, for its buffer.
bool EvaluateQuickTextCase(const QuickCaseList& list, const CachedLine& line, const QuickScope& scope,
                           std::string_view select, std::string& scratch, bool* passed);

// A whole text expression (pieces joined by `+`) that starts at the line's token `first` and ends the line; null
// when it is not quick.
const QuickText* QuickTextValueAt(CachedLine& line, std::size_t first);
// Computes the text: a view of the one piece it is or of its pieces joined in `scratch` (a string the caller keeps);
// false (nothing changed) when the general way must compute it.
bool QuickTextValue(const QuickText& text, const CachedLine& line, const QuickScope& scope, std::string& scratch,
                    std::string_view* value);
// The format the general way's value of the text carries: a lone name's or element's (its array's); else none.
std::uint16_t QuickTextFormat(const QuickText& text, const CachedLine& line, const QuickScope& scope);
// Whether a text that may be read as a real expression too (it starts with a name or an element) stands for a text:
// the variable it starts with holds one.
bool QuickTextIsText(const QuickText& text, const CachedLine& line, const QuickScope& scope);

// The call expression (see CallExpression) that starts at the line's token `first`, made on first use; null when
// none does. The line's names must be prepared (as a quick expression's look-up there prepares them).
const CallExpression* CallExpressionAt(CachedLine& line, std::size_t first);

// Computes the expression; false (nothing changed) when the general way must compute it.
bool EvaluateQuick(const QuickExpression& expression, const CachedLine& line, const QuickScope& scope, ScalarNumber* result);

// The quick form of a whole statement `name = expression` that starts at the line's token `first` (the
// expression may be a single constant or name); null when the statement does not have that shape.
const QuickExpression* QuickAssignmentAt(CachedLine& line, std::size_t first);
// Computes the expression and assigns it to the variable the statement's first token names, exactly as the
// general assignment would; false (nothing changed) when the general way must run the statement.
bool AssignQuick(const QuickExpression& expression, CachedLine& line, std::size_t first, const QuickScope& scope);

// The quick form of a whole line `name = text`, the text being pieces (string constants, names, and Chr$, Left$,
// Right$ and Mid$ of real quick arguments) joined by `+`; a lone name or constant takes the general way. Null when
// the line does not have that shape.
const QuickText* QuickTextAssignmentAt(CachedLine& line);
// Computes the text and assigns it to the variable the line's first token names, exactly as the general
// assignment would (`name = name + ...` extends the text where it is); false (nothing changed) when the general way
// must run the line. `scratch` is any string the caller keeps, for its buffer.
bool AssignQuickText(const QuickText& text, CachedLine& line, const QuickScope& scope, std::string& scratch);

// The variable a name token of the line stands for, as the machine finds it: the innermost declaration, with
// aliases and references followed; kNoValue when there is none.
inline ValueId QuickVariable(const CachedLine& line, std::uint16_t token, ValueStore& store) {
  NameCacheEntry& entry = line.names[token];
  ValueId id = entry.id;
  if (!store.NameCacheCurrent(entry, entry.hash)) {
    const CachedToken& t = line.tokens[token];
    std::string_view name(line.text.data() + t.start, static_cast<std::size_t>(t.length));
    id = store.FindNameCached(name.substr(0, kNameSignificant), t.hash, &entry);
  }
  if (id == kNoValue) return kNoValue;
  const ValueType type = store.type(id);
  if (type == ValueType::Alias || type == ValueType::Reference) id = store.Resolve(id);
  return id;
}

// The same through the scope: from its table of resolved names when it has one.
[[gnu::always_inline]] inline ValueId ScopeVariable(const CachedLine& line, std::uint16_t token,
                                                    const QuickScope& scope) {
  if (scope.ids == nullptr) [[unlikely]] return QuickVariable(line, token, scope.store);
  ValueId id = scope.ids[token];
  if (id == kNoValue) return kNoValue;
  const ValueType type = scope.store.type(id);
  if (type == ValueType::Alias || type == ValueType::Reference) id = scope.store.Resolve(id);
  return id;
}

// A real scalar variable's value, as the kName step reads it; false when the name is anything else.
[[gnu::always_inline]] inline bool ReadScalar(const CachedLine& line, std::uint16_t token, const QuickScope& scope, ScalarNumber* value) {
  ValueStore& store = scope.store;
  // Mostly the name's own record holds the number: an alias or reference is never a number itself.
  if (scope.ids != nullptr) [[likely]] {
    const ValueId own = scope.ids[token];
    if (own == kNoValue) return false;
    const ValueDesc& d = store.desc(own);
    if ((d.flags & (flag::kDefined | flag::kArray)) == flag::kDefined) {
      if (d.type == ValueType::Integer) {
        *value = ScalarNumber::Integer(d.payload.integer);
        return true;
      }
      if (d.type == ValueType::Real) {
        *value = ScalarNumber::Real(d.payload.real);
        return true;
      }
    }
  }
  const ValueId id = ScopeVariable(line, token, scope);
  if (id == kNoValue) return false;
  const ValueDesc& d = store.desc(id);
  if (!d.defined() || d.is_array()) return false;
  if (d.type == ValueType::Integer) {
    *value = ScalarNumber::Integer(d.payload.integer);
  } else if (d.type == ValueType::Real) {
    *value = ScalarNumber::Real(d.payload.real);
  } else {
    return false;
  }
  return true;
}

// A number rounded half away from zero, when the result lies in lo..hi; an integer-held one needs no rounding.
[[gnu::always_inline]] inline std::optional<long> WholeInRange(const ScalarNumber& x, long lo, long hi) {
  if (x.integer) return x.i >= lo && x.i <= hi ? std::optional<long>(x.i) : std::nullopt;
  return RoundedInRange(x.d, lo, hi);
}

// The defined real array a name token of the line stands for; kNoValue when it is anything else.
[[gnu::always_inline]] inline ValueId ScopeRealArray(const CachedLine& line, std::uint16_t token,
                                                     const QuickScope& scope) {
  const ValueId id = ScopeVariable(line, token, scope);
  if (id == kNoValue) return kNoValue;
  const ValueDesc& d = scope.store.desc(id);
  constexpr std::uint8_t kDefinedArray = flag::kDefined | flag::kArray;
  return (d.flags & kDefinedArray) == kDefinedArray && d.type == ValueType::Real ? id : kNoValue;
}

// The element of a real array that the index `at` names, as the kElement step reads it (in place of the index);
// false when the array is anything else or the index is outside its valid range.
[[gnu::always_inline]] inline bool ReadElement(const CachedLine& line, std::uint16_t token, const QuickScope& scope,
                                               ScalarNumber* at) {
  const ValueStore& store = scope.store;
  const ValueId id = ScopeRealArray(line, token, scope);
  if (id == kNoValue) return false;
  const ValueDesc& d = store.desc(id);
  const std::optional<long> index = WholeInRange(*at, d.start_valid, d.end_valid);
  if (!index) return false;
  *at = ScalarNumber::Real(store.RealElementData(id)[static_cast<std::size_t>(*index - d.start_valid)]);
  return true;
}

// a = a op b, as the operators compute it; false when the general way must compute it.
[[gnu::always_inline]] inline bool ApplyBinary(int code, ScalarNumber& a, const ScalarNumber b) {
  // The integer sums, differences and comparisons that need no widening, at once; the rest as the
  // operators compute them.
  if (a.integer && b.integer) {
    const std::int64_t x = a.i;
    const std::int64_t y = b.i;
    switch (code) {
      case op::kAdd:
        if (FitsInt32(x + y)) {
          a.i = static_cast<std::int32_t>(x + y);
          return true;
        }
        break;
      case op::kSubtract:
        if (FitsInt32(x - y)) {
          a.i = static_cast<std::int32_t>(x - y);
          return true;
        }
        break;
      case op::kLess: a.i = x < y; return true;
      case op::kLessEqual: a.i = x <= y; return true;
      case op::kGreater: a.i = x > y; return true;
      case op::kGreaterEqual: a.i = x >= y; return true;
      case op::kEqual: a.i = x == y; return true;
      case op::kNotEqual: a.i = x != y; return true;
      case op::kMod:
        // The most negative integer MOD -1 goes the double way, like its quotient.
        if (y != 0 && FitsInt32(x / y)) {
          a.i = static_cast<std::int32_t>(x % y);
          return true;
        }
        break;
      case op::kMultiply:
        // Integers multiply as integers only within 16 bits; beyond, as doubles (exact below 2^53).
        if (FitsInt16(x) && FitsInt16(y)) {
          a.i = static_cast<std::int32_t>(x * y);
        } else {
          a = ScalarNumber::Real(static_cast<double>(x) * static_cast<double>(y));
        }
        return true;
      default:
        break;
    }
  } else {
    // At least one real: the sums, differences, products, remainders and comparisons of doubles.
    const double x = a.value();
    const double y = b.value();
    double r = 0;
    switch (code) {
      case op::kAdd: r = x + y; break;
      case op::kSubtract: r = x - y; break;
      case op::kMultiply: r = x * y; break;
      case op::kMod: r = DoubleMod(x, y); break;
      case op::kLess: a = ScalarNumber::Integer(x < y); return true;
      case op::kLessEqual: a = ScalarNumber::Integer(x <= y); return true;
      case op::kGreater: a = ScalarNumber::Integer(x > y); return true;
      case op::kGreaterEqual: a = ScalarNumber::Integer(x >= y); return true;
      case op::kEqual: a = ScalarNumber::Integer(x == y); return true;
      case op::kNotEqual: a = ScalarNumber::Integer(x != y); return true;
      default: r = std::numeric_limits<double>::quiet_NaN(); break;
    }
    if (std::isfinite(r)) {
      a = ScalarNumber::Real(r);
      return true;
    }
    if (code == op::kAdd || code == op::kSubtract || code == op::kMultiply || code == op::kMod) return false;
  }
  ScalarNumber r;
  if (!ScalarBinary(code, a, b, &r)) return false;
  a = r;
  return true;
}

// The number a defined real scalar's descriptor holds.
[[gnu::always_inline]] inline ScalarNumber ScalarOf(const ValueDesc& d) {
  return d.type == ValueType::Integer ? ScalarNumber::Integer(d.payload.integer) : ScalarNumber::Real(d.payload.real);
}

// A new intermediate value holding the number as it is held: an integer or a real. kNoValue when no slot is left.
[[gnu::always_inline]] inline ValueId NewScalarValue(ValueStore& store, const ScalarNumber& value) {
  return value.integer ? store.NewInteger(value.i) : store.NewReal(value.d);
}

// A quick expression's value as a new intermediate; a lone variable's value keeps the variable's format, as the
// general way's copy of it does. kNoValue when no slot is left.
inline ValueId NewQuickValue(const QuickExpression& expression, const CachedLine& line, const QuickScope& scope,
                             ScalarNumber value) {
  ValueStore& store = scope.store;
  std::uint16_t format = 0;
  if (expression.steps.size() == 1 && expression.steps[0].kind == QuickStep::kName)
    format = store.format_ref(ScopeVariable(line, expression.steps[0].token, scope));
  const ValueId id = NewScalarValue(store, value);
  if (id != kNoValue && format != 0) store.set_format_ref(id, format);
  return id;
}

// The expression's value, with its most common shapes taken at once (see QuickExpression::Shape); the rest
// through EvaluateQuick. False (nothing changed) as EvaluateQuick.
[[gnu::always_inline]] inline bool EvaluateQuickInline(const QuickExpression& expression, const CachedLine& line,
                                                       const QuickScope& scope, ScalarNumber* result) {
  if (expression.shape != QuickExpression::kCode && scope.store.free_slots() > expression.room) {
    const QuickOp* code = expression.code.data();
    switch (expression.shape) {
      case QuickExpression::kConstant:
        *result = code[0].constant;
        return true;
      case QuickExpression::kName:
        return ReadScalar(line, code[0].token, scope, result);
      case QuickExpression::kNameElement:
        return ReadScalar(line, code[0].token, scope, result) && ReadElement(line, code[0].array, scope, result);
      case QuickExpression::kElementCompare:
        return ReadScalar(line, code[0].token, scope, result) && ReadElement(line, code[0].array, scope, result) &&
               ApplyBinary(code[1].code, *result, code[1].constant);
      case QuickExpression::kCompareConstant:
        return ReadScalar(line, code[0].token, scope, result) && ApplyBinary(code[1].code, *result, code[1].constant);
      case QuickExpression::kCompareName: {
        ScalarNumber b;
        return ReadScalar(line, code[0].token, scope, result) && ReadScalar(line, code[1].token, scope, &b) &&
               ApplyBinary(code[1].code, *result, b);
      }
      default:
        break;
    }
  }
  return EvaluateQuick(expression, line, scope, result);
}

// `name[index] = value` from the line's token `first` (the statement's quick form, see QuickAssignmentAt) on an
// element inside the valid range of a real array, the array found as the general way finds it; anything else
// (growing the range, another type, a scalar that becomes an array) is the general way's, and false leaves
// everything unchanged.
[[gnu::always_inline]] inline bool AssignElementQuick(const QuickExpression& expression, const CachedLine& line,
                                                      std::uint16_t first, const QuickScope& scope) {
  ValueStore& store = scope.store;
  const ValueId target = ScopeVariable(line, first, scope);
  if (target == kNoValue) return false;
  const ValueDesc& array = store.desc(target);
  if ((array.flags & (flag::kDefined | flag::kArray)) != (flag::kDefined | flag::kArray) ||
      array.type != ValueType::Real)
    return false;
  // Computing the index and the value changes nothing in the store, so the array stays as it was seen.
  ScalarNumber index;
  ScalarNumber value;
  if (!EvaluateQuickInline(expression, line, scope, &index) ||
      !EvaluateQuickInline(line.expressions[static_cast<std::size_t>(expression.value_expression)], line, scope,
                           &value))
    return false;
  const std::optional<long> at = WholeInRange(index, array.start_valid, array.end_valid);
  if (!at) return false;
  store.RealElementData(target)[static_cast<std::size_t>(*at - array.start_valid)] = value.value();
  return true;
}

}  // namespace tessarin
