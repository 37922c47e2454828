// The operators of expressions and the element engine.
//
// Common operators on real and integer-held scalars are answered by the scalar shortcuts without touching the
// engine. Everything else goes through the engine: the operands are checked, the valid ranges of the arrays
// among them are intersected, and the operation runs as a tight loop over the element blocks in chunks, with
// the Stop poll between chunks. Element pointers are fetched again for every chunk, because the poll may run
// other parts of the environment. Nothing here may keep an operand alive or leave an intermediate behind:
// every path out of an operation frees the operands it consumed.
#include "operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "element_loops.h"
#include "language_limits.h"
#include "numeric.h"

namespace tessarin {

namespace {

// Number 60 lies inside the 47..92 range of the element functions, so Elementwise has to pick it
// out before its range check; otherwise it would be handed to functions_ like the others.
constexpr int kPointerFunction = 60;
constexpr int kFirstElementFunction = 47;
constexpr int kLastElementFunction = 92;
constexpr int kFirstNonTextFunction = 60;  // from here on, functions take only reals

// Frees the operands an operation consumed, on every path out of it.
class Consumed {
 public:
  // The guard keeps a view of the ids, not a copy, so the array behind the span has to outlive it.
  // Callers declare the id array first and the guard second; locals are destroyed in reverse
  // order, which keeps the view valid in the destructor. A return value is built before
  // destructors run, so a result can still be computed from the operands in the return statement.
  Consumed(ValueStore& store, std::span<const ValueId> ids) : store_(store), ids_(ids) {}
  Consumed(const Consumed&) = delete;
  Consumed& operator=(const Consumed&) = delete;
  ~Consumed() {
    if (released_) return;
    for (ValueId id : ids_) {
      // An operand may be missing altogether, for example after an earlier failure, and such an id
      // has nothing to free.
      if (id != kNoValue) store_.FreeIfIntermediate(id);
    }
  }
  // The operands have been handed on to someone who consumes them.
  void Release() { released_ = true; }

 private:
  ValueStore& store_;
  std::span<const ValueId> ids_;
  bool released_ = false;
};

// The kind of data of a type: integer-held values are reals to the language.
ValueType DataKind(ValueType type) { return type == ValueType::Integer ? ValueType::Real : type; }

// The caller must have established that d is a Defined real or integer-held scalar: for any other
// type this would read the wrong member of the payload.
double NumberOfScalar(const ValueDesc& d) {
  return d.type == ValueType::Integer ? static_cast<double>(d.payload.integer) : d.payload.real;
}

// The test for kNoValue comes first because the descriptor may be looked up only for a real id.
// The predicates below build on this one, so they too can be called with a missing operand and
// simply answer false.
bool IsDefinedData(const ValueStore& store, ValueId id) {
  return id != kNoValue && store.desc(id).defined() && IsDataType(store.desc(id).type);
}
bool IsDataScalar(const ValueStore& store, ValueId id) {
  return IsDefinedData(store, id) && !store.desc(id).is_array();
}
bool IsRealScalar(const ValueStore& store, ValueId id) {
  return IsDataScalar(store, id) && IsRealType(store.desc(id).type);
}
bool IsDefinedArray(const ValueStore& store, ValueId id) {
  return IsDefinedData(store, id) && store.desc(id).is_array();
}

bool IsArithmetic(int code) {
  return code == op::kMultiply || code == op::kDivide || code == op::kIntegerDivide || code == op::kMod ||
         code == op::kAdd || code == op::kSubtract;
}
// Both this test and IsBinaryCode rely on the numbering of the operator codes: the logic operators
// must stay one unbroken run, and the binary operators one run from kPower to kImp that contains
// it.
bool IsLogic(int code) { return code >= op::kAnd && code <= op::kImp; }
bool IsBinaryCode(int code) { return code >= op::kPower && code <= op::kImp; }

// Any code that is not one of the first five cases is taken as `<=`, so callers must have checked
// that it is relational. Orders of texts and dates use the same function by comparing a negative,
// zero or positive order with 0: an order of -1 makes `<` true. With a NaN on either side only
// kNotEqual holds.
template <typename T>
bool Relate(int code, T x, T y) {
  switch (code) {
    case op::kNotEqual:
      return x != y;
    case op::kEqual:
      return x == y;
    case op::kGreater:
      return x > y;
    case op::kGreaterEqual:
      return x >= y;
    case op::kLess:
      return x < y;
    default:
      return x <= y;  // op::kLessEqual
  }
}

bool Logic(int code, bool x, bool y) {
  // Anything but the four listed codes is treated as kImp, so the code must be known to be a logic
  // operator. Implication is false in just one case, x true and y false.
  switch (code) {
    case op::kAnd:
      return x && y;
    case op::kOr:
      return x || y;
    case op::kXor:
      return x != y;
    case op::kEqv:
      return x == y;
    default:
      return !x || y;  // op::kImp
  }
}

// The arithmetic of the scalar shortcut on doubles.
double Arithmetic(int code, double x, double y) {
  // kPower must not get here: it has no case and would fall to the default, which subtracts.
  // Operators::Binary keeps it out of the shortcut and sends it to the engine.
  switch (code) {
    case op::kMultiply:
      return x * y;
    case op::kDivide:
      return x / y;
    case op::kIntegerDivide:
      return std::trunc(x / y);
    case op::kMod:
      return DoubleMod(x, y);
    case op::kAdd:
      return x + y;
    default:
      return x - y;  // op::kSubtract
  }
}

// The order of two texts, as every comparison of texts takes it.
int CompareTexts(std::string_view a, std::string_view b, bool case_sensitive) { return TextOrder(a, b, case_sensitive); }

// Gives -1, 0 or 1. The seconds matter only when the days are equal, so a late time on day 10
// still comes before midnight on day 11.
int CompareDates(DateTime a, DateTime b) {
  if (a.day != b.day) return a.day < b.day ? -1 : 1;
  if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
  return 0;
}

// A date-time moved by a number of days rounded half away from zero, clamped to the valid days.
DateTime AddDays(DateTime date, double days) {
  // The sum is formed as a double, so a huge number of days cannot overflow, and it is cast only
  // after both limits have been checked. Moving by 2.5 days moves by 3 and by -2.5 moves by -3;
  // the seconds stay as they were. Past the upper limit the result is the last second of the last
  // day, below the lower one the first second of the first day.
  double day = static_cast<double>(date.day) + RoundHalfAway(days);
  if (!(day >= kFirstDay)) return {kFirstDay, 0};  // NaN days land here too
  if (day > kLastDay) return {kLastDay, kSecondsPerDay - 1};
  return {static_cast<std::int32_t>(day), date.seconds};
}

// Small sizes do not vanish at once: 0.5 up to 1.1 becomes 1.1, while anything smaller, negative
// or NaN becomes 0. The cap of 29999.999 keeps pixel sizes below the 30000 that Unary adds for
// inches and millimetres, so 40000 gives 29999.999 and not a value that reads as inches.
double PixelUnit(double x) {
  if (x >= 1.1) return x > 29999.999 ? 29999.999 : x;
  return x >= 0.5 ? 1.1 : 0.0;
}

// Limits to 0..100 and scales to a fraction: 50 gives 0.5, 250 gives 1 and -5 gives 0. The lower
// test is written in the negated form so that a NaN, for which every comparison fails, also
// becomes 0.
double PercentUnit(double x) {
  if (x > 100.0) x = 100.0;
  if (!(x >= 0.0)) x = 0.0;
  return x * 0.01;
}

// For a scalar operand n is ignored and a single element is written, which matches the count of 1
// that Extent gives when no operand is an array.
template <typename Op>
inline void Map(bool array, const double* a, double* out, int n, Op op) {
  if (array) {
    for (int i = 0; i < n; ++i) out[i] = op(a[i]);
  } else {
    out[0] = op(a[0]);
  }
}

// Keeps the compiler from moving a floating-point operation across the flag calls around it.
double Opaque(double x) {
  volatile double v = x;
  return v;
}

// One operand as the engine sees it.
struct Operand {
  // Scalars are copied into the operand, and RealSource and DateSource hand out pointers to these
  // copies. An Operand must therefore stay in place until the last chunk has run.
  ValueId id = kNoValue;
  ValueType type = ValueType::Undefined;  // integer-held reported as Real
  bool array = false;
  int start = 0;      // arrays: StartValid
  double number = 0;  // real scalars
  DateTime date;      // date-time scalars
};

// The range shared by the array operands.
struct Extent {
  bool array = false;
  int low = 0;
  int high = 0;
  // Both ends are included, so 5..10 counts 6 elements. With scalars alone the count is 1, which
  // lets the same chunk code run once for a single value.
  int count() const { return array ? high - low + 1 : 1; }
};

// The engine for one operation: checks, result allocation and the chunked loops.
class Engine {
 public:
  Engine(ValueStore& store, Diagnostics& diagnostics, const SystemValues& system, StopPoll& poll, MathFaults& faults)
      : store_(store), diagnostics_(diagnostics), system_(system), poll_(poll), faults_(faults) {}

  // The checks every element operation makes: Defined, data, intersecting ranges.
  bool Examine(std::span<const ValueId> ids, Operand* operands, Extent* extent) {
    // All operands are checked before any of them is read, so the second loop can rely on Defined
    // data. On failure the message has been raised and neither operands nor extent may be used.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      ValueId id = ids[i];
      if (id == kNoValue || !store_.desc(id).defined()) return diagnostics_.Raise(msg::UnableOperateOnUndefinedValue);
      if (!IsDataType(store_.desc(id).type)) return diagnostics_.Raise(msg::UnableOperateOnNonDataValue);
    }
    // The limits start as wide as possible and are narrowed by arrays alone; scalars fit every
    // range. Arrays valid over 1..10 and 5..20 give the extent 5..10, while 1..3 and 5..9 leave
    // low 5 above high 3 and raise the message below.
    int low = INT32_MIN;
    int high = INT32_MAX;
    extent->array = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const ValueDesc& d = store_.desc(ids[i]);
      Operand& o = operands[i];
      o.id = ids[i];
      o.type = DataKind(d.type);
      o.array = d.is_array();
      if (o.array) {
        o.start = d.start_valid;
        low = std::max(low, static_cast<int>(d.start_valid));
        high = std::min(high, static_cast<int>(d.end_valid));
        extent->array = true;
      } else if (o.type == ValueType::Real) {
        o.number = NumberOfScalar(d);
      } else if (o.type == ValueType::DateTime) {
        o.date = d.payload.date;
      }
    }
    if (extent->array) {
      if (low > high) return diagnostics_.Raise(msg::ValidRangesDoNotIntersect);
      extent->low = low;
      extent->high = high;
    }
    return true;
  }

  // Sorts an operation by the types of its operands and rejects the combinations the language does
  // not allow. The rejections come before any result array is made, so Fail has nothing to clean
  // up. The operands themselves are freed by the caller's guard.
  ValueId Binary(int code, ValueId left, ValueId right) {
    const ValueId ids[2] = {left, right};
    Operand operands[2];
    Extent extent;
    if (!Examine(ids, operands, &extent)) return kNoValue;
    const Operand& a = operands[0];
    const Operand& b = operands[1];
    const bool alpha = a.type == ValueType::Alpha || b.type == ValueType::Alpha;
    const bool date = a.type == ValueType::DateTime || b.type == ValueType::DateTime;
    if ((alpha || date) && !(code == op::kAdd || code == op::kSubtract || op::IsRelational(code))) {
      return Fail(msg::UnableOperateOnStringDate);
    }
    if (op::IsRelational(code)) {
      // Types can be compared directly because Examine has already folded integer-held values into
      // Real; an integer against a double is therefore not a mismatch.
      if (a.type != b.type) return Fail(msg::RelationalOperatorsOnlyCompareItemsSame);
      if (a.type == ValueType::Alpha) return TextRelation(code, a, b, extent);
      if (a.type == ValueType::DateTime) return DateRelation(code, a, b, extent);
      return RealBinary(code, a, b, extent);
    }
    if (code == op::kAdd) {
      if (alpha) {
        if (a.type != b.type) return Fail(msg::UnableAddAlphaNonAlpha);
        if (a.array || b.array) return Fail(msg::UnableAddAlphaArrays);
        return Concatenate(a.id, b.id);
      }
      if (date) {
        if (a.type == b.type) return Fail(msg::OnlyRealAddedDateTime);
        // Addition works in either order, but MoveDates wants the dates first, so real plus
        // date-time is called with the operands exchanged.
        return a.type == ValueType::DateTime ? MoveDates(a, b, 1.0, extent) : MoveDates(b, a, 1.0, extent);
      }
    } else if (code == op::kSubtract) {
      if (alpha) return Fail(msg::UnableOperateOnString);
      if (date) {
        // Subtraction is not symmetric: a date-time minus a real moves the date, a date-time minus
        // a date-time counts days, and a real minus a date-time has no meaning and is refused.
        if (a.type != ValueType::DateTime) return Fail(msg::UnableSubtractDateReal);
        if (b.type == ValueType::DateTime) return DayDifference(a, b, extent);
        return MoveDates(a, b, -1.0, extent);
      }
    }
    return RealBinary(code, a, b, extent);
  }

  // Prefix and postfix operators: reals only.
  ValueId Unary(int code, ValueId operand) {
    // The result array is made before the loop and filled chunk by chunk; a scalar goes through
    // the local `scalar` and becomes a value only at the end. The switch treats an unlisted code
    // as kPct, so callers have to validate the code beforehand.
    const ValueId ids[1] = {operand};
    Operand a;
    Extent extent;
    if (!Examine(ids, &a, &extent)) return kNoValue;
    if (a.type != ValueType::Real) return Fail(msg::UnableOperateOnStringDate);
    ValueId result = kNoValue;
    double scalar = 0;
    if (!NewResult(ValueType::Real, extent, &result)) return kNoValue;
    // Only the inch and millimetre conversions can raise a fault of their own, by overflowing, so
    // the others skip the cost of handling the flags.
    const bool arithmetic = code == op::kIn || code == op::kMm;
    auto chunk = [&](int first, int n) {
      const double* in = RealSource(a, extent, first);
      // The output pointer is worked out inside the chunk and not once before the loop, since the
      // poll between two chunks may have moved the elements.
      double* out = extent.array ? store_.RealElements(result).data() + first : &scalar;
      if (arithmetic) MathFaults::ClearFlags();
      switch (code) {
        case op::kNot:
          Map(a.array, in, out, n, [](double x) { return x == 0 ? 1.0 : 0.0; });
          break;
        case op::kNegate:
          Map(a.array, in, out, n, [](double x) { return -x; });
          break;
        case op::kPlus:
          Map(a.array, in, out, n, [](double x) { return x; });
          break;
        case op::kIn:
          // Inch sizes are marked by an offset of 30000, so 2 inches become 30002. Millimetres are
          // first turned into inches: 25.4 mm becomes 1 and then 30001.
          Map(a.array, in, out, n, [](double x) { return x + 30000.0; });
          break;
        case op::kMm:
          Map(a.array, in, out, n, [](double x) { return x * 0.03937007874015748 + 30000.0; });
          break;
        case op::kPxl:
          Map(a.array, in, out, n, PixelUnit);
          break;
        default:  // op::kPct
          Map(a.array, in, out, n, PercentUnit);
          break;
      }
      return !arithmetic || faults_.CheckFloatFlags();
    };
    // A false return means that a chunk reported a fault or the run was stopped. The partly filled
    // array is then freed, so no half-computed result gets out.
    if (!RunChunks(extent.count(), kChunkDefault, chunk)) return Discard(result);
    return extent.array ? result : store_.NewReal(scalar);
  }

  // The body is called with the zero-based offset of the chunk within the extent and its number of
  // elements, and returns false to end the whole operation. Conditional uses this too, with loops
  // of its own.
  template <typename Body>
  bool RunChunks(int count, int chunk, Body&& body) {
    return RunInChunks(count, chunk, poll_, diagnostics_, body);
  }

  // Turns an offset within the extent into one within the operand's own block. For an array that
  // starts at 3 with an extent from 5, the first chunk begins at offset 2. For a scalar the
  // pointer leads to one number only, so the loop must not advance it.
  const double* RealSource(const Operand& o, const Extent& extent, int first) const {
    if (!o.array) return &o.number;
    return std::as_const(store_).RealElements(o.id).data() + (extent.low - o.start) + first;
  }
  const DateTime* DateSource(const Operand& o, const Extent& extent, int first) const {
    if (!o.array) return &o.date;
    return std::as_const(store_).DateElements(o.id).data() + (extent.low - o.start) + first;
  }

  // The result array over the shared range; none is needed when every operand is a scalar.
  bool NewResult(ValueType type, const Extent& extent, ValueId* result) {
    // For scalars this succeeds without touching *result, which stays kNoValue. Callers tell the
    // two cases apart by extent.array and not by the id.
    if (!extent.array) return true;
    *result = store_.NewArray(type, extent.low, extent.count());
    return *result != kNoValue;
  }

  // Returns kNoValue so that a caller can report and leave in one statement. It frees nothing and
  // is meant for errors found before a result exists; afterwards Discard is the way out.
  ValueId Fail(MessageCode code) {
    diagnostics_.Raise(code);
    return kNoValue;
  }
  // Raises no message: whatever ended the loop has already dealt with that. In a scalar operation
  // there is no array yet, and the id is kNoValue.
  ValueId Discard(ValueId result) {
    if (result != kNoValue) store_.FreeIfIntermediate(result);
    return kNoValue;
  }

 private:
  // Reals: arithmetic, power, relational and logic operators.
  ValueId RealBinary(int code, const Operand& a, const Operand& b, const Extent& extent) {
    ValueId result = kNoValue;
    double scalar = 0;
    if (!NewResult(ValueType::Real, extent, &result)) return kNoValue;
    const bool arithmetic = IsArithmetic(code);
    // These operators cost more per element, so they run with the chunk size for slow work, which
    // sets how much is done between two Stop polls.
    const bool slow = code == op::kPower || code == op::kDivide || code == op::kIntegerDivide || code == op::kMod;
    auto chunk = [&](int first, int n) {
      const double* x = RealSource(a, extent, first);
      const double* y = RealSource(b, extent, first);
      double* out = extent.array ? store_.RealElements(result).data() + first : &scalar;
      const bool la = a.array;
      const bool ra = b.array;
      // The flags are cleared at the start of each chunk, so nothing raised by the poll or by
      // earlier work is blamed on this operator. One test after the loop then covers the whole
      // chunk, without a test per element.
      if (arithmetic) MathFaults::ClearFlags();
      switch (code) {
        case op::kPower:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return std::pow(p, q); });
          break;
        case op::kMultiply:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p * q; });
          break;
        case op::kDivide:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p / q; });
          break;
        case op::kIntegerDivide:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return std::trunc(p / q); });
          break;
        case op::kMod:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return std::fmod(p, q); });
          break;
        case op::kAdd:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p + q; });
          break;
        case op::kSubtract:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p - q; });
          break;
        case op::kNotEqual:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p != q ? 1.0 : 0.0; });
          break;
        case op::kEqual:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p == q ? 1.0 : 0.0; });
          break;
        case op::kGreater:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p > q ? 1.0 : 0.0; });
          break;
        case op::kGreaterEqual:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p >= q ? 1.0 : 0.0; });
          break;
        case op::kLess:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p < q ? 1.0 : 0.0; });
          break;
        case op::kLessEqual:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return p <= q ? 1.0 : 0.0; });
          break;
        case op::kAnd:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return (p != 0 && q != 0) ? 1.0 : 0.0; });
          break;
        case op::kOr:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return (p != 0 || q != 0) ? 1.0 : 0.0; });
          break;
        case op::kXor:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return ((p != 0) != (q != 0)) ? 1.0 : 0.0; });
          break;
        case op::kEqv:
          Combine(la, ra, x, y, out, n, [](double p, double q) { return ((p != 0) == (q != 0)) ? 1.0 : 0.0; });
          break;
        default:  // op::kImp
          Combine(la, ra, x, y, out, n, [](double p, double q) { return (p == 0 || q != 0) ? 1.0 : 0.0; });
          break;
      }
      // While faults are not armed, CheckFloatFlags counts the fault and still returns true. The
      // loop then goes on, and the infinity or NaN stays in the result: 1 divided by 0 leaves an
      // infinity in that element.
      if (arithmetic) return faults_.CheckFloatFlags();
      if (code == op::kPower) {
        // Power is judged element by element from its result, as the kind of fault depends on the
        // arguments. A scalar operand has a single element, hence index 0 for it.
        for (int i = 0; i < n; ++i) {
          if (!std::isfinite(out[i]) && !ReportPower(x[la ? i : 0], y[ra ? i : 0], out[i])) return false;
        }
      }
      return true;
    };
    if (!RunChunks(extent.count(), slow ? kChunkSlow : kChunkDefault, chunk)) return Discard(result);
    if (extent.array) return result;
    // Truth values are integer-held as scalars.
    if (op::IsRelational(code) || IsLogic(code)) return store_.NewInteger(scalar != 0 ? 1 : 0);
    return store_.NewReal(scalar);
  }

  // The library's pow reports nothing itself: its faults are told by the result.
  bool ReportPower(double base, double exponent, double result) {
    // A NaN that was already among the arguments is passed on and is no new fault. A NaN made from
    // ordinary numbers is a domain error, as for -8 to the power 0.5.
    if (std::isnan(result)) {
      if (std::isnan(base) || std::isnan(exponent)) return true;
      return faults_.ReportMathError(MathFaults::Kind::Domain, "pow");
    }
    // Infinity from finite arguments has two causes: 0 to the power -1 is a singularity, while 10
    // to the power 400 is an overflow. If an argument was infinite already, nothing is reported.
    if (std::isinf(result) && std::isfinite(base) && std::isfinite(exponent)) {
      const bool pole = base == 0 && exponent < 0;
      return faults_.ReportMathError(pole ? MathFaults::Kind::Singularity : MathFaults::Kind::Overflow, "pow");
    }
    return true;
  }

  // Date-time plus or minus (sign) a real number of days.
  ValueId MoveDates(const Operand& dates, const Operand& days, double sign, const Extent& extent) {
    ValueId result = kNoValue;
    DateTime scalar;
    if (!NewResult(ValueType::DateTime, extent, &result)) return kNoValue;
    // No flags are cleared or tested here: AddDays clamps to the valid days and so has no fault to
    // report.
    auto chunk = [&](int first, int n) {
      const DateTime* d = DateSource(dates, extent, first);
      const double* r = RealSource(days, extent, first);
      DateTime* out = extent.array ? store_.DateElements(result).data() + first : &scalar;
      // The sign is applied before rounding. Since halves round away from zero, moving forward by
      // 2.5 days and back by 2.5 days both move by 3.
      Combine(dates.array, days.array, d, r, out, n, [sign](DateTime p, double q) { return AddDays(p, sign * q); });
      return true;
    };
    if (!RunChunks(extent.count(), kChunkDateTime, chunk)) return Discard(result);
    return extent.array ? result : store_.NewDateTime(scalar);
  }

  // Date-time minus date-time: the difference of the day numbers.
  ValueId DayDifference(const Operand& a, const Operand& b, const Extent& extent) {
    ValueId result = kNoValue;
    double scalar = 0;
    if (!NewResult(ValueType::Real, extent, &result)) return kNoValue;
    auto chunk = [&](int first, int n) {
      const DateTime* x = DateSource(a, extent, first);
      const DateTime* y = DateSource(b, extent, first);
      double* out = extent.array ? store_.RealElements(result).data() + first : &scalar;
      // Only the day numbers count, not the time of day: one minute before midnight to one minute
      // after it is a difference of 1. The days are widened to double before subtracting, so the
      // difference cannot overflow.
      Combine(a.array, b.array, x, y, out, n,
              [](DateTime p, DateTime q) { return static_cast<double>(p.day) - static_cast<double>(q.day); });
      return true;
    };
    if (!RunChunks(extent.count(), kChunkDateTime, chunk)) return Discard(result);
    return extent.array ? result : store_.NewReal(scalar);
  }

  ValueId DateRelation(int code, const Operand& a, const Operand& b, const Extent& extent) {
    ValueId result = kNoValue;
    double scalar = 0;
    if (!NewResult(ValueType::Real, extent, &result)) return kNoValue;
    auto chunk = [&](int first, int n) {
      const DateTime* x = DateSource(a, extent, first);
      const DateTime* y = DateSource(b, extent, first);
      double* out = extent.array ? store_.RealElements(result).data() + first : &scalar;
      // The two dates are reduced to an order of -1, 0 or 1, and that order is related to 0, so
      // one comparison serves all six operators.
      Combine(a.array, b.array, x, y, out, n,
              [code](DateTime p, DateTime q) { return Relate(code, CompareDates(p, q), 0) ? 1.0 : 0.0; });
      return true;
    };
    if (!RunChunks(extent.count(), kChunkDateTime, chunk)) return Discard(result);
    return extent.array ? result : store_.NewInteger(scalar != 0 ? 1 : 0);
  }

  ValueId TextRelation(int code, const Operand& a, const Operand& b, const Extent& extent) {
    ValueId result = kNoValue;
    double scalar = 0;
    if (!NewResult(ValueType::Real, extent, &result)) return kNoValue;
    // The setting is read once for the whole operation, so all elements are compared by the same
    // rule even if the poll lets something change it in between.
    const bool case_sensitive = system_.case_sensitive == 1;
    auto text = [this](const Operand& o, int index) {
      return o.array ? store_.GetAlphaElement(o.id, index) : store_.Text(o.id);
    };
    auto chunk = [&](int first, int n) {
      double* out = extent.array ? store_.RealElements(result).data() + first : &scalar;
      for (int i = 0; i < n; ++i) {
        // Texts are fetched by their array index and not by an offset from the block's start, so
        // unlike the pointer sources no start_valid is subtracted. Each pair is looked up afresh,
        // and no text is held across a poll.
        const int index = extent.low + first + i;
        const int c = CompareTexts(text(a, index), text(b, index), case_sensitive);
        out[i] = Relate(code, c, 0) ? 1.0 : 0.0;
      }
      return true;
    };
    if (!RunChunks(extent.count(), kChunkSlow, chunk)) return Discard(result);
    return extent.array ? result : store_.NewInteger(scalar != 0 ? 1 : 0);
  }

  ValueId Concatenate(ValueId left, ValueId right) {
    // The lengths are added as long and checked against the limit before anything is allocated, so
    // the later cast to int cannot lose digits.
    const long total = static_cast<long>(store_.Text(left).size()) + static_cast<long>(store_.Text(right).size());
    if (total > kMaxStringLength) {
      diagnostics_.RaiseOutOfRange("String size", 0, kMaxStringLength);
      return kNoValue;
    }
    ValueId result = store_.NewEmptyAlpha(static_cast<int>(total));
    if (result == kNoValue) return kNoValue;
    // The texts are looked up only now: making the result may have moved the string heap.
    char* out = store_.MutableText(result);
    std::string_view x = store_.Text(left);
    std::string_view y = store_.Text(right);
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!x.empty()) std::memcpy(out, x.data(), x.size());
    if (!y.empty()) std::memcpy(out + x.size(), y.data(), y.size());
    return result;
  }

  ValueStore& store_;
  Diagnostics& diagnostics_;
  const SystemValues& system_;
  StopPoll& poll_;
  MathFaults& faults_;
};

// The index checks: a real scalar, rounded half away from zero, within lo..hi under the given name.
struct IndexCheck {
  ValueStore& store;
  Diagnostics& diagnostics;

  // Rounds first and checks the range afterwards: with limits 1..10 an index of 10.4 is accepted
  // as 10, while 10.5 becomes 11 and is refused. A NaN is refused as well. *out is written only on
  // success, and both limits belong to the range.
  bool Get(ValueId id, std::string_view name, long lo, long hi, long* out) {
    if (!IsRealScalar(store, id)) return diagnostics.Raise(msg::ExpectingRealScalar, store.DescribeValue(id));
    std::optional<long> value = RoundedInRange(NumberOfScalar(store.desc(id)), lo, hi);
    if (!value) return diagnostics.RaiseOutOfRange(name, lo, hi);
    *out = *value;
    return true;
  }
};

// A scalar value read out before its slot may be overwritten.
struct ScalarCopy {
  // The text is an owned string and not a view, so it stays valid when later work moves or
  // replaces the stored text.
  ValueType type = ValueType::Real;
  double number = 0;
  DateTime date;
  std::string text;
};

ScalarCopy CopyScalar(const ValueStore& store, ValueId id) {
  ScalarCopy copy;
  const ValueDesc& d = store.desc(id);
  copy.type = DataKind(d.type);
  if (copy.type == ValueType::Real) {
    copy.number = NumberOfScalar(d);
  } else if (copy.type == ValueType::DateTime) {
    copy.date = d.payload.date;
  } else {
    copy.text = std::string(store.Text(id));
  }
  return copy;
}

}  // namespace

Operators::Operators(ValueStore& store, Diagnostics& diagnostics, const SystemValues& system, StopPoll& poll,
                     MathFaults& faults)
    : store_(store), diagnostics_(diagnostics), system_(system), poll_(poll), faults_(faults) {}

namespace {

// Relational comparison of two Defined data scalars of the same kind.
bool ScalarRelation(const ValueStore& store, const SystemValues& system, int code, ValueId left, ValueId right) {
  const ValueDesc& a = store.desc(left);
  const ValueDesc& b = store.desc(right);
  switch (DataKind(a.type)) {
    case ValueType::Real:
      // Two integer-held values are compared as integers. A mixed pair is compared as doubles,
      // which hold every 32-bit integer exactly, so the outcome does not depend on how a number
      // happens to be held.
      if (a.type == ValueType::Integer && b.type == ValueType::Integer) {
        return Relate(code, a.payload.integer, b.payload.integer);
      }
      return Relate(code, NumberOfScalar(a), NumberOfScalar(b));
    case ValueType::DateTime:
      return Relate(code, CompareDates(a.payload.date, b.payload.date), 0);
    default:
      return RelateTexts(code, store.Text(left), store.Text(right), system.case_sensitive == 1);
  }
}

}  // namespace

// The scalar rules on plain numbers, without any store or message. Relations and logic give an
// integer 1 or 0. Arithmetic stays integer where the result fits and becomes a double otherwise.
// The function returns false, with *result unset, only when the double result is not finite; the
// caller then decides whether that is a fault. The code must not be kPower.
bool ScalarBinary(int code, ScalarNumber a, ScalarNumber b, ScalarNumber* result) {
  if (op::IsRelational(code)) {
    *result = ScalarNumber::Integer(a.integer && b.integer ? Relate(code, a.i, b.i) : Relate(code, a.value(), b.value()));
    return true;
  }
  // Any value other than 0 counts as true, a NaN included, since NaN != 0 holds.
  if (IsLogic(code)) {
    *result = ScalarNumber::Integer(Logic(code, a.value() != 0, b.value() != 0));
    return true;
  }
  if (a.integer && b.integer) {
    const std::int64_t x = a.i;
    const std::int64_t y = b.i;
    switch (code) {
      case op::kMultiply:
        // Two 16-bit factors cannot leave the 32-bit range, as the largest product is 1073741824,
        // so it needs no further check. 300 * 200 stays the integer 60000, but 40000 * 2 is
        // computed as a double even though 80000 would fit.
        if (FitsInt16(x) && FitsInt16(y)) return *result = ScalarNumber::Integer(static_cast<std::int32_t>(x * y)), true;
        break;
      case op::kAdd:
        // The sum is formed in 64 bits, so it cannot overflow before it is tested. 2147483647 + 1
        // fails the test and goes on to give the double 2147483648.
        if (FitsInt32(x + y)) return *result = ScalarNumber::Integer(static_cast<std::int32_t>(x + y)), true;
        break;
      case op::kSubtract:
        if (FitsInt32(x - y)) return *result = ScalarNumber::Integer(static_cast<std::int32_t>(x - y)), true;
        break;
      case op::kIntegerDivide:
        // Integer division in C++ truncates toward zero, just as std::trunc does on the double
        // path: -7 by 2 gives -3 both ways. A zero divisor must not be divided by here and goes to
        // the double path. The most negative integer by -1 gives 2147483648, which no longer fits.
        if (y != 0 && FitsInt32(x / y)) return *result = ScalarNumber::Integer(static_cast<std::int32_t>(x / y)), true;
        break;
      case op::kMod:
        // The most negative integer MOD -1 goes the double way, like its quotient.
        if (y != 0 && FitsInt32(x / y)) return *result = ScalarNumber::Integer(static_cast<std::int32_t>(x % y)), true;
        break;
      default:
        break;  // `/` always gives a double
    }
  }
  const double r = Arithmetic(code, a.value(), b.value());
  // Infinite or NaN operands end up here too, so false does not by itself mean that this operation
  // went wrong.
  if (!std::isfinite(r)) return false;
  *result = ScalarNumber::Real(r);
  return true;
}

ScalarNumber ScalarPrefix(int code, ScalarNumber a) {
  if (code == op::kNot) return ScalarNumber::Integer(a.value() == 0 ? 1 : 0);
  if (a.integer) {
    if (code == op::kPlus) return a;
    // The positive counterpart of the most negative integer does not fit in 32 bits, and negating
    // it as an integer would be undefined, so the answer is given as a double.
    if (a.i == INT32_MIN) return ScalarNumber::Real(2147483648.0);
    return ScalarNumber::Integer(-a.i);
  }
  return ScalarNumber::Real(code == op::kNegate ? -a.d : a.d);
}

// Takes the operands over: they are freed on return, whether the operation succeeded or not. Real
// scalars are tried first, then relations between texts or date-times, and the engine takes the
// rest. The shortcuts raise no type errors of their own; unsuitable operands fall through so that
// the engine's checks give the message.
ValueId Operators::Binary(int code, ValueId left, ValueId right) {
  const ValueId ids[2] = {left, right};
  Consumed consumed(store_, ids);
  if (!IsBinaryCode(code)) {
    diagnostics_.Raise(msg::NotValidOperator);
    return kNoValue;
  }
  if (left != kNoValue && right != kNoValue) {
    const ValueDesc& a = store_.desc(left);
    const ValueDesc& b = store_.desc(right);
    const bool scalars = a.defined() && b.defined() && !a.is_array() && !b.is_array();
    if (scalars && IsRealType(a.type) && IsRealType(b.type) && code != op::kPower) {
      auto number = [](const ValueDesc& d) {
        return d.type == ValueType::Integer ? ScalarNumber::Integer(d.payload.integer) : ScalarNumber::Real(d.payload.real);
      };
      ScalarNumber r;
      if (!ScalarBinary(code, number(a), number(b), &r)) {
        // Only a non-finite result can come from a fault: do it again between clean flags to find out.
        const double x = NumberOfScalar(a);
        const double y = NumberOfScalar(b);
        MathFaults::ClearFlags();
        // Infinity plus 1 is infinite without raising a flag, so it passes as a normal result;
        // 1e308 * 10 raises overflow and is reported. If reporting is not armed, the non-finite
        // number stands as the result.
        r = ScalarNumber::Real(Opaque(Arithmetic(code, Opaque(x), Opaque(y))));
        if (!faults_.CheckFloatFlags()) return kNoValue;
      }
      return r.integer ? store_.NewInteger(r.i) : store_.NewReal(r.d);
    }
    // Real scalars have been answered above, so in effect this serves pairs of texts and pairs of
    // date-times. Pairs of different kinds are left to the engine, which refuses them.
    if (scalars && op::IsRelational(code) && IsDataType(a.type) && DataKind(a.type) == DataKind(b.type)) {
      return store_.NewInteger(ScalarRelation(store_, system_, code, left, right));
    }
  }
  return Engine(store_, diagnostics_, system_, poll_, faults_).Binary(code, left, right);
}

ValueId Operators::Prefix(int code, ValueId operand) {
  const ValueId ids[1] = {operand};
  Consumed consumed(store_, ids);
  if (code != op::kNot && code != op::kNegate && code != op::kPlus) {
    diagnostics_.Raise(msg::NotValidOperator);
    return kNoValue;
  }
  // The three prefix codes have been checked above, which ScalarPrefix needs because it treats any
  // code but kNot and kNegate as plus for doubles.
  if (IsRealScalar(store_, operand)) {
    const ValueDesc& d = store_.desc(operand);
    const ScalarNumber r = ScalarPrefix(code, d.type == ValueType::Integer ? ScalarNumber::Integer(d.payload.integer)
                                                                           : ScalarNumber::Real(d.payload.real));
    return r.integer ? store_.NewInteger(r.i) : store_.NewReal(r.d);
  }
  return Engine(store_, diagnostics_, system_, poll_, faults_).Unary(code, operand);
}

ValueId Operators::Postfix(int code, ValueId operand) {
  const ValueId ids[1] = {operand};
  Consumed consumed(store_, ids);
  // The check must come before Unary, whose default case would treat an unknown code as a
  // percentage.
  if (!op::IsUnit(code)) {
    diagnostics_.Raise(msg::NotValidOperator);
    return kNoValue;
  }
  return Engine(store_, diagnostics_, system_, poll_, faults_).Unary(code, operand);
}

// Validates the operands and passes them to the built-in functions. Until Release the guard owns
// them, so every error before that point frees them; from then on the called function does.
// Numbers 47 to 59 accept texts and date-times, the later ones reals only.
ValueId Operators::Elementwise(int function, std::span<const ValueId> operands) {
  Consumed consumed(store_, operands);
  if (function == kPointerFunction) {
    if (operands.size() != 1) {
      diagnostics_.Raise(msg::ExpectingDParameters, 1);
      return kNoValue;
    }
    const ValueId id = operands[0];
    if (id == kNoValue || !store_.desc(id).defined()) {
      diagnostics_.Raise(msg::UnableOperateOnUndefinedValue);
      return kNoValue;
    }
    if (!IsRealScalar(store_, id)) {
      diagnostics_.Raise(msg::ExpectingRealScalar, store_.DescribeValue(id));
      return kNoValue;
    }
    const double number = NumberOfScalar(store_.desc(id));
    const ValueId result = store_.NewIntermediate();
    if (result == kNoValue) return kNoValue;
    ValueDesc& d = store_.desc(result);
    d.type = ValueType::Pointer;
    d.payload.pointer = number;
    // A new intermediate must be marked Defined by hand once its type and payload are set,
    // otherwise later checks would refuse it as undefined.
    d.flags |= flag::kDefined;
    return result;
  }
  if (function < kFirstElementFunction || function > kLastElementFunction) {
    diagnostics_.Raise(msg::NotValidFunction);
    return kNoValue;
  }
  Engine engine(store_, diagnostics_, system_, poll_, faults_);
  std::vector<Operand> checked(operands.size());
  Extent extent;
  if (!engine.Examine(operands, checked.data(), &extent)) return kNoValue;
  if (function >= kFirstNonTextFunction) {
    for (const Operand& o : checked) {
      if (o.type != ValueType::Real) return engine.Fail(msg::UnableOperateOnStringDate);
    }
  }
  if (functions_ == nullptr) {
    std::string text = "Built-in function number " + std::to_string(function) + " is not available in this version.";
    diagnostics_.Raise(0, text);
    return kNoValue;
  }
  // The functions see doubles only: an intermediate is converted in place, a variable through a converted copy.
  std::vector<ValueId> passed(operands.begin(), operands.end());
  std::vector<ValueId> copies;
  for (ValueId& id : passed) {
    const ValueDesc& d = store_.desc(id);
    if (d.type != ValueType::Integer) continue;
    // A variable must keep its integer form, since the program can still read it, so it gets a
    // converted copy. An unnamed value belongs to this call and can be changed on the spot.
    if (!d.named()) {
      store_.ConvertToDouble(id);
      continue;
    }
    const ValueId copy = store_.NewReal(NumberOfScalar(d));
    if (copy == kNoValue) {
      // The copies made so far are not known to the guard and have to be freed here; the original
      // operands are freed by the guard on return.
      for (ValueId c : copies) store_.FreeIfIntermediate(c);
      return kNoValue;
    }
    copies.push_back(copy);
    id = copy;
  }
  // From here on the function consumes the values in `passed`, copies included. Without the
  // release, intermediates would be freed a second time. Replaced variables are not in that list,
  // and as named values they need no freeing.
  consumed.Release();
  const ValueId result = functions_->Apply(function, passed);
  // kNoValue means the function has failed and is returned as it is. A value that exists but was
  // never defined is freed and turned into an error, so callers can rely on a defined result.
  if (result != kNoValue && !store_.desc(result).defined()) {
    store_.FreeIfIntermediate(result);
    diagnostics_.Raise(msg::FunctionReturnedUndefinedResult);
    return kNoValue;
  }
  return result;
}

ValueId Operators::Subscript(ValueId array, ValueId index) {
  const ValueId ids[2] = {array, index};
  Consumed consumed(store_, ids);
  if (!IsDefinedArray(store_, array)) {
    diagnostics_.Raise(msg::ExpectingArray, store_.DescribeValue(array));
    return kNoValue;
  }
  const ValueDesc& d = store_.desc(array);
  long i = 0;
  if (!IndexCheck{store_, diagnostics_}.Get(index, "Subscript", d.start_valid, d.end_valid, &i)) return kNoValue;
  // The index counts in the array's own numbering, while the element block starts at 0. In an
  // array valid over 5..9 a subscript of 6.5 rounds to 7 and reads position 2. Texts are fetched
  // by index, so they do not use it.
  const int position = static_cast<int>(i) - d.start_valid;
  ValueId result = kNoValue;
  switch (d.type) {
    case ValueType::Real:
      result = store_.NewReal(std::as_const(store_).RealElements(array)[position]);
      break;
    case ValueType::DateTime:
      result = store_.NewDateTime(std::as_const(store_).DateElements(array)[position]);
      break;
    default:
      result = store_.NewAlpha(store_.GetAlphaElement(array, static_cast<int>(i)));
      break;
  }
  // An element, a shifted array and a range all take over the format of the array they come from,
  // so they display in the same way.
  if (result != kNoValue) store_.set_format_ref(result, store_.format_ref(array));
  return result;
}

namespace {

// A new array over first..first+count-1 holding source's elements from index `from` on.
ValueId CopyElements(ValueStore& store, ValueId source, int from, int first, int count) {
  // The caller must ensure that from..from+count-1 lies within the valid range of source and that
  // count is at least 1; nothing is checked here. Type and offset are taken before the new value
  // is made, so the descriptor is not needed afterwards.
  const ValueDesc& d = store.desc(source);
  const ValueType type = d.type;
  const int offset = from - d.start_valid;
  if (type == ValueType::Alpha) {
    const ValueId result = store.NewIntermediate();
    if (result == kNoValue) return kNoValue;
    // Texts are copied as one piece of consecutive elements, which builds the block in a single
    // step instead of setting the elements one at a time.
    AlphaPiece piece;
    piece.kind = AlphaPiece::Kind::Elements;
    piece.source = source;
    piece.first = from;
    piece.count = count;
    if (!store.ComposeAlphaBlock(result, first, std::span<const AlphaPiece>(&piece, 1))) {
      store.FreeIfIntermediate(result);
      return kNoValue;
    }
    return result;
  }
  const ValueId result = store.NewArray(type, first, count);
  if (result == kNoValue) return kNoValue;
  if (type == ValueType::Real) {
    std::span<const double> in = std::as_const(store).RealElements(source).subspan(offset, count);
    std::copy(in.begin(), in.end(), store.RealElements(result).begin());
  } else {
    std::span<const DateTime> in = std::as_const(store).DateElements(source).subspan(offset, count);
    std::copy(in.begin(), in.end(), store.DateElements(result).begin());
  }
  return result;
}

}  // namespace

ValueId Operators::Shift(ValueId array, ValueId amount, bool minus) {
  const ValueId ids[2] = {array, amount};
  Consumed consumed(store_, ids);
  auto fail = [this] {
    // Adds the message about the shift as a whole after the specific one, so each failure raises
    // two messages in that order.
    diagnostics_.Raise(msg::SyntaxArrayShift);
    return kNoValue;
  };
  if (!IsDefinedArray(store_, array)) {
    diagnostics_.Raise(msg::ExpectingArray, store_.DescribeValue(array));
    return fail();
  }
  if (!IsRealScalar(store_, amount)) {
    diagnostics_.Raise(msg::ExpectingRealScalar, store_.DescribeValue(amount));
    return fail();
  }
  std::optional<long> n = RoundedInRange(NumberOfScalar(store_.desc(amount)), -32768, 32767);
  if (!n) {
    diagnostics_.Raise(msg::NumberOutOfInt16Range);
    return fail();
  }
  const ValueDesc& d = store_.desc(array);
  const long start = d.start_valid;
  const long end = d.end_valid;
  const long s = minus ? -*n : *n;
  // The element at index i of the source lands at i - s. An array over 1..10 shifted by +3 would
  // span -2..7; indices below 1 are cut, so elements 4..10 become 1..7. Shifted by -3 it spans
  // 4..13 and keeps all its elements. `from` is the first source index that is copied.
  long first = start - s;
  long last = end - s;
  long from = start;
  if (first <= 0) {
    // Elements that would fall below index 1 are dropped.
    if (s < 1 || s > end) {
      diagnostics_.RaiseOutOfRange("Shift amount", 1, end);
      return fail();
    }
    // Reached when s equals end: shifting 1..10 by 10 passes the test above, yet the last element
    // would land on 0 and nothing would be left.
    if (last < 1) {
      diagnostics_.RaiseOutOfRange("Number of elements", 1, kMaxElements);
      return fail();
    }
    first = 1;
    from = s + 1;
  } else if (last > kHighestIndex) {
    // Indices stay 16-bit: the amounts allowed are those that keep the last index within range.
    if (minus) {
      // The limits are given for the amount as it was written, before its sign was turned, so the
      // two branches mirror each other. With end 10 and a minus shift the highest amount is
      // kHighestIndex - 10.
      diagnostics_.RaiseOutOfRange("Shift amount", -end, kHighestIndex - end);
    } else {
      diagnostics_.RaiseOutOfRange("Shift amount", end - kHighestIndex, end);
    }
    return fail();
  }
  const ValueId result =
      CopyElements(store_, array, static_cast<int>(from), static_cast<int>(first), static_cast<int>(last - first + 1));
  if (result != kNoValue) store_.set_format_ref(result, store_.format_ref(array));
  return result;
}

ValueId Operators::Range(ValueId array, ValueId low, ValueId high) {
  const ValueId ids[3] = {array, low, high};
  Consumed consumed(store_, ids);
  auto fail = [this] {
    diagnostics_.Raise(msg::SyntaxArrayRange);
    return kNoValue;
  };
  if (!IsDefinedArray(store_, array)) {
    diagnostics_.Raise(msg::ExpectingArray, store_.DescribeValue(array));
    return fail();
  }
  const ValueDesc& d = store_.desc(array);
  IndexCheck check{store_, diagnostics_};
  long lo = 0;
  long hi = 0;
  if (!check.Get(low, "Range low", d.start_valid, d.end_valid, &lo)) return fail();
  // The high end is checked against the low one already accepted, so a reversed range is refused
  // and the result has at least one element.
  if (!check.Get(high, "Range high", lo, d.end_valid, &hi)) return fail();
  const ValueId result = store_.SubArray(array, static_cast<int>(lo), static_cast<int>(hi));
  if (result != kNoValue) store_.set_format_ref(result, store_.format_ref(array));
  return result;
}

// Works in two passes: the first checks the types and counts the elements, the second copies them
// into an array allocated once at its final size. A 3-element array, a scalar and a 2-element
// array total 6 and are written from indices 1, 4 and 5. An empty list totals 0 and is refused by
// the range check.
ValueId Operators::Construct(std::span<const ValueId> elements) {
  Consumed consumed(store_, elements);
  ValueType type = ValueType::Undefined;
  long total = 0;
  for (ValueId id : elements) {
    if (!IsDefinedData(store_, id)) {
      diagnostics_.Raise(msg::UnableConstructNonData);
      return kNoValue;
    }
    const ValueDesc& d = store_.desc(id);
    const ValueType kind = DataKind(d.type);
    // The first element settles the type of the whole array. Undefined serves as the mark for none
    // seen yet.
    if (type == ValueType::Undefined) {
      type = kind;
    } else if (kind != type) {
      diagnostics_.Raise(msg::UnableConstructDifferentDataTypes);
      return kNoValue;
    }
    total += d.is_array() ? d.element_count() : 1;
  }
  if (total < 1 || total > kMaxElements) {
    diagnostics_.RaiseOutOfRange("Number of elements", 1, kMaxElements);
    return kNoValue;
  }
  const ValueId result = store_.NewArray(type, 1, static_cast<int>(total));
  if (result == kNoValue) return kNoValue;
  int index = 1;
  for (ValueId id : elements) {
    const ValueDesc& d = store_.desc(id);
    const int count = d.is_array() ? d.element_count() : 1;
    bool stored = true;
    switch (type) {
      case ValueType::Real:
        if (d.is_array()) {
          std::span<const double> in = std::as_const(store_).RealElements(id);
          std::copy(in.begin(), in.end(), store_.RealElements(result).begin() + (index - 1));
        } else {
          store_.RealElements(result)[index - 1] = NumberOfScalar(d);
        }
        break;
      case ValueType::DateTime:
        if (d.is_array()) {
          std::span<const DateTime> in = std::as_const(store_).DateElements(id);
          std::copy(in.begin(), in.end(), store_.DateElements(result).begin() + (index - 1));
        } else {
          store_.DateElements(result)[index - 1] = d.payload.date;
        }
        break;
      default:
        if (d.is_array()) {
          for (int k = 0; k < count && stored; ++k) {
            stored = store_.SetAlphaElement(result, index + k, store_.GetAlphaElement(id, d.start_valid + k));
          }
        } else {
          stored = store_.SetAlphaElement(result, index, store_.Text(id));
        }
        break;
    }
    // Only storing a text can fail here. The half-filled array is freed, and the guard takes care
    // of the elements.
    if (!stored) {
      store_.FreeIfIntermediate(result);
      return kNoValue;
    }
    index += count;
  }
  return result;
}

ValueId Operators::Conditional(ValueId condition, ValueId when_true, ValueId when_false) {
  const ValueId ids[3] = {condition, when_true, when_false};
  Consumed consumed(store_, ids);
  if (!IsDefinedData(store_, condition) || !IsRealType(store_.desc(condition).type)) {
    diagnostics_.Raise(msg::ExpectingRealScalarOrArray, store_.DescribeValue(condition));
    diagnostics_.Raise(msg::SyntaxConditionalOperator);
    return kNoValue;
  }
  Engine engine(store_, diagnostics_, system_, poll_, faults_);
  Operand operands[3];
  Extent extent;
  // Both choices are checked, including the one that will not be used, so an undefined value there
  // is an error whatever the condition says. The condition's range counts too: a condition over
  // 1..10 with a choice over 3..20 gives a result over 3..10.
  if (!engine.Examine(ids, operands, &extent)) return kNoValue;
  const Operand& c = operands[0];
  const Operand& a = operands[1];
  const Operand& b = operands[2];
  if (a.type != b.type) return engine.Fail(msg::ResultChoicesSameType);
  if (!extent.array) {
    const ValueId chosen = c.number != 0 ? when_true : when_false;
    // The chosen value is moved or copied into a value of its own first; the guard then frees
    // whatever is left of the three operands.
    return store_.MoveOrCopyValue(chosen, kNoValue);
  }
  const int count = extent.count();
  const ValueId result = store_.NewArray(a.type, extent.low, count);
  if (result == kNoValue) return kNoValue;
  bool done = false;
  switch (a.type) {
    case ValueType::Real:
      done = engine.RunChunks(count, kChunkDefault, [&](int first, int n) {
        const double* pc = engine.RealSource(c, extent, first);
        const double* pa = engine.RealSource(a, extent, first);
        const double* pb = engine.RealSource(b, extent, first);
        double* out = store_.RealElements(result).data() + first;
        for (int i = 0; i < n; ++i) {
          out[i] = pc[c.array ? i : 0] != 0 ? pa[a.array ? i : 0] : pb[b.array ? i : 0];
        }
        return true;
      });
      break;
    case ValueType::DateTime:
      done = engine.RunChunks(count, kChunkDateTime, [&](int first, int n) {
        const double* pc = engine.RealSource(c, extent, first);
        const DateTime* pa = engine.DateSource(a, extent, first);
        const DateTime* pb = engine.DateSource(b, extent, first);
        DateTime* out = store_.DateElements(result).data() + first;
        for (int i = 0; i < n; ++i) {
          out[i] = pc[c.array ? i : 0] != 0 ? pa[a.array ? i : 0] : pb[b.array ? i : 0];
        }
        return true;
      });
      break;
    default:
      done = engine.RunChunks(count, kChunkSlow, [&](int first, int n) {
        const double* pc = engine.RealSource(c, extent, first);
        for (int i = 0; i < n; ++i) {
          const Operand& chosen = pc[c.array ? i : 0] != 0 ? a : b;
          // Here the real array index is needed, for the element read as well as for the one
          // written, while the condition is read by its offset in the chunk.
          const int index = extent.low + first + i;
          std::string_view text = chosen.array ? store_.GetAlphaElement(chosen.id, index) : store_.Text(chosen.id);
          if (!store_.SetAlphaElement(result, index, text)) return false;
        }
        return true;
      });
      break;
  }
  if (!done) return engine.Discard(result);
  return result;
}

bool Operators::AssignWhole(ValueId target, ValueId value) {
  const ValueId ids[1] = {value};
  Consumed consumed(store_, ids);
  if (!IsDefinedData(store_, value)) return diagnostics_.Raise(msg::ExpectingDataValues, store_.DescribeValue(value));
  if (target == value) {
    consumed.Release();  // the target is never consumed
    return true;
  }
  if (target == kNoValue) return diagnostics_.Raise(msg::UnableChangeNonData, store_.DescribeValue(target));
  const ValueDesc& t = store_.desc(target);
  // This and the old format have to be read before PrepareTarget touches the target. The format is
  // kept when the kind of data stays the same, as with an integer-held value over a double; a
  // date-time assigned over a number does not keep the number's format.
  const bool keep_format = t.defined() && IsDataType(t.type) && DataKind(t.type) == DataKind(store_.desc(value).type);
  const std::uint16_t old_format = store_.format_ref(target);
  if (!store_.PrepareTarget(target)) return false;
  if (store_.MoveOrCopyValue(value, target) == kNoValue) return false;
  if (keep_format) store_.set_format_ref(target, old_format);
  return true;
}

namespace {

// Replaces target's value with the array `fresh` (an intermediate, consumed), keeping target's format.
bool InstallArray(ValueStore& store, ValueId target, ValueId fresh) {
  // The format is saved before the target is prepared and put back last. Unlike in AssignWhole it
  // is kept even if the type changes. `fresh` is dealt with on both paths, so callers must not use
  // or free it afterwards.
  const std::uint16_t format = store.format_ref(target);
  if (!store.PrepareTarget(target) || store.MoveOrCopyValue(fresh, target) == kNoValue) {
    store.FreeIfIntermediate(fresh);
    return false;
  }
  store.FreeIfIntermediate(fresh);
  store.set_format_ref(target, format);
  return true;
}

}  // namespace

// Index and value are consumed, the target is not. An existing array of the same kind is changed
// through the store's element setters. Any other target is replaced: with x = 5, assigning 7 to
// x[3] gives an array valid over 3..3, and the 5 is gone.
bool Operators::AssignElement(ValueId target, ValueId index, ValueId value) {
  const ValueId ids[2] = {index, value};
  Consumed consumed(store_, ids);
  if (!IsDataScalar(store_, value)) {
    diagnostics_.Raise(msg::ExpectingScalar, store_.DescribeValue(value));
    return diagnostics_.Raise(msg::SyntaxElementAssignment);
  }
  long i = 0;
  if (!IndexCheck{store_, diagnostics_}.Get(index, "Index", kLowestCreatableIndex, kHighestIndex, &i)) {
    return diagnostics_.Raise(msg::SyntaxElementAssignment);
  }
  if (target == kNoValue) return diagnostics_.Raise(msg::UnableChangeNonData, store_.DescribeValue(target));
  const int at = static_cast<int>(i);
  const ValueType kind = DataKind(store_.desc(value).type);
  const ValueDesc& t = store_.desc(target);
  if (t.defined() && t.is_array()) {
    if (t.type != kind) return diagnostics_.Raise(msg::TypeMismatchAssignmentElementArray);
    switch (kind) {
      case ValueType::Real:
        return store_.SetNumericElement(target, at, NumberOfScalar(store_.desc(value)));
      case ValueType::DateTime:
        return store_.SetDateElement(target, at, store_.desc(value).payload.date);
      default:
        return store_.SetAlphaElement(target, at, store_.Text(value));
    }
  }
  // A scalar or undefined target becomes a one-element array; the value is read first, as it may be the target.
  const ScalarCopy copy = CopyScalar(store_, value);
  const ValueId fresh = store_.NewArray(kind, at, 1);
  if (fresh == kNoValue) return false;
  bool stored = true;
  switch (kind) {
    case ValueType::Real:
      store_.RealElements(fresh)[0] = copy.number;
      break;
    case ValueType::DateTime:
      store_.DateElements(fresh)[0] = copy.date;
      break;
    default:
      stored = store_.SetAlphaElement(fresh, at, copy.text);
      break;
  }
  if (!stored) {
    store_.FreeIfIntermediate(fresh);
    return false;
  }
  return InstallArray(store_, target, fresh);
}

bool Operators::AssignSubrange(ValueId target, ValueId low, ValueId high, ValueId value) {
  const ValueId ids[3] = {low, high, value};
  Consumed consumed(store_, ids);
  if (!IsDefinedData(store_, value)) {
    diagnostics_.Raise(msg::ExpectingDataValues, store_.DescribeValue(value));
    return diagnostics_.Raise(msg::SyntaxSubrangeAssignment);
  }
  IndexCheck check{store_, diagnostics_};
  long lo = 0;
  long hi = 0;
  if (!check.Get(low, "Low index", kLowestCreatableIndex, kHighestIndex, &lo) ||
      !check.Get(high, "High index", lo, kHighestIndex, &hi)) {
    return diagnostics_.Raise(msg::SyntaxSubrangeAssignment);
  }
  if (target == kNoValue) return diagnostics_.Raise(msg::UnableChangeNonData, store_.DescribeValue(target));
  const ValueDesc& v = store_.desc(value);
  const ValueType kind = DataKind(v.type);
  const int count = static_cast<int>(hi - lo + 1);
  // An array value must match the range exactly: 3..5 takes three elements. A scalar value is
  // repeated over the whole range.
  if (v.is_array() && v.element_count() != count) {
    return diagnostics_.Raise(msg::RangeMismatchAssignmentSubrangeArray);
  }
  const ValueDesc& t = store_.desc(target);
  const bool extend = t.defined() && t.is_array();
  long first = lo;
  long last = hi;
  if (extend) {
    if (t.type != kind) return diagnostics_.Raise(msg::TypeMismatchAssignmentSubrangeArray);
    // The new range covers both the old elements and the assigned ones, with any gap in between. A
    // target over 1..4 assigned at 6..8 becomes 1..8, and the size check below counts index 5 as
    // well.
    first = std::min<long>(first, t.start_valid);
    last = std::max<long>(last, t.end_valid);
  }
  if (last - first + 1 > kMaxElements) return diagnostics_.RaiseOutOfRange("Number of elements", 1, kMaxElements);
  const int old_start = extend ? t.start_valid : 0;
  const int old_end = extend ? t.end_valid : -1;

  if (kind == ValueType::Alpha) {
    // Old elements before low, empty gap, the value, empty gap, old elements after high.
    AlphaPiece pieces[5];
    int used = 0;
    auto add = [&](AlphaPiece::Kind piece_kind, ValueId source, int from, int n, std::string_view text = {}) {
      // Counts that come out zero or negative mark pieces that do not occur in this case, so the
      // sums below can be written without asking how the two ranges lie.
      if (n <= 0) return;
      pieces[used].kind = piece_kind;
      pieces[used].source = source;
      pieces[used].first = from;
      pieces[used].count = n;
      pieces[used].text = text;
      ++used;
    };
    const int l = static_cast<int>(lo);
    const int h = static_cast<int>(hi);
    if (extend) {
      // With an old range 1..4 and an assignment to 6..8 this adds four old elements and one empty
      // one for index 5; the value adds three, and the two counts after it are negative. That
      // makes 8 elements for 1..8.
      add(AlphaPiece::Kind::Elements, target, old_start, std::min(old_end, l - 1) - old_start + 1);
      add(AlphaPiece::Kind::Empty, kNoValue, 0, l - std::max(old_end + 1, static_cast<int>(first)));
    }
    if (v.is_array()) {
      add(AlphaPiece::Kind::Elements, value, v.start_valid, count);
    } else {
      add(AlphaPiece::Kind::Copies, kNoValue, 0, count, store_.Text(value));
    }
    if (extend) {
      // The gap on the upper side arises when the old array lies wholly above the assigned range.
      // With an old range 6..9 and an assignment to 2..3 it counts 5 - 3 = 2 empty elements, then
      // the four old ones follow from index 6.
      add(AlphaPiece::Kind::Empty, kNoValue, 0, std::min(old_start - 1, static_cast<int>(last)) - h);
      const int after = std::max(old_start, h + 1);
      add(AlphaPiece::Kind::Elements, target, after, old_end - after + 1);
    }
    const ValueId fresh = store_.NewIntermediate();
    if (fresh == kNoValue) return false;
    if (!store_.ComposeAlphaBlock(fresh, static_cast<int>(first), std::span<const AlphaPiece>(pieces, used))) {
      store_.FreeIfIntermediate(fresh);
      return false;
    }
    return InstallArray(store_, target, fresh);
  }

  // Reals and date-times: written in place when the valid range does not change and the value is not the
  // target itself; otherwise built anew, so that a target read as its own value is read before it changes.
  const int offset_in_new = static_cast<int>(lo - first);
  auto fill = [&](ValueId into, int at) {
    if (kind == ValueType::Real) {
      std::span<double> out = store_.RealElements(into).subspan(at, count);
      if (v.is_array()) {
        std::span<const double> in = std::as_const(store_).RealElements(value);
        std::copy(in.begin(), in.end(), out.begin());
      } else {
        std::fill(out.begin(), out.end(), NumberOfScalar(v));
      }
    } else {
      std::span<DateTime> out = store_.DateElements(into).subspan(at, count);
      if (v.is_array()) {
        std::span<const DateTime> in = std::as_const(store_).DateElements(value);
        std::copy(in.begin(), in.end(), out.begin());
      } else {
        std::fill(out.begin(), out.end(), v.payload.date);
      }
    }
  };
  // With an unchanged range the array can be written where it is, and first equals old_start, so
  // the offset fits the old block as well.
  if (extend && first == old_start && last == old_end && value != target) {
    fill(target, offset_in_new);
    return true;
  }
  const ValueId fresh = store_.NewArray(kind, static_cast<int>(first), static_cast<int>(last - first + 1));
  if (fresh == kNoValue) return false;
  if (extend) {
    // The whole old array is copied first, shifted by the room added in front: an old start of 6
    // and a new first of 2 put it at offset 4. The fill has to come after this, as it overwrites
    // the old elements within the assigned range.
    const int at = old_start - static_cast<int>(first);
    if (kind == ValueType::Real) {
      std::span<const double> in = std::as_const(store_).RealElements(target);
      std::copy(in.begin(), in.end(), store_.RealElements(fresh).begin() + at);
    } else {
      std::span<const DateTime> in = std::as_const(store_).DateElements(target);
      std::copy(in.begin(), in.end(), store_.DateElements(fresh).begin() + at);
    }
  }
  fill(fresh, offset_in_new);
  return InstallArray(store_, target, fresh);
}

// Only the test value is consumed; the select value stays alive so that further cases can be
// compared with it. The select value is the left operand, so a `<` test asks whether it is less
// than the test value. *result is set only when true is returned.
bool Operators::CompareWithSelect(ValueId select_value, int relop, ValueId test, bool* result) {
  const ValueId ids[1] = {test};
  Consumed consumed(store_, ids);
  if (!op::IsRelational(relop)) return diagnostics_.Raise(msg::NotValidOperator);
  if (!IsDataScalar(store_, test)) return diagnostics_.Raise(msg::ExpectingScalar, store_.DescribeValue(test));
  if (!IsDataScalar(store_, select_value)) {
    return diagnostics_.Raise(msg::ExpectingScalar, store_.DescribeValue(select_value));
  }
  if (DataKind(store_.desc(select_value).type) != DataKind(store_.desc(test).type)) {
    return diagnostics_.Raise(msg::RelationalOperatorsOnlyCompareItemsSame);
  }
  *result = ScalarRelation(store_, system_, relop, select_value, test);
  return true;
}

// Raises no message and frees nothing: anything that is not a defined real scalar, a missing value
// included, simply counts as false. A NaN counts as true because it differs from 0.
bool Operators::Truth(ValueId value) const {
  if (!IsRealScalar(store_, value)) return false;
  return NumberOfScalar(store_.desc(value)) != 0;
}

}  // namespace tessarin
