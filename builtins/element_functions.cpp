// The element-wise built-in functions: shape checks, the chunked loops over the element blocks, and the
// reporting of math-library faults.
//
// Rules of the loops: element pointers are fetched again for every chunk (the Stop poll between chunks may run
// other parts of the environment); the loops carry no allocation and no virtual call; a function whose result
// depends on earlier elements (running totals, latches, moving windows) carries its state across chunks in
// locals. Every double is range-checked before it becomes an integer.
#include "element_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "builtin_names.h"
#include "calendar.h"
#include "element_loops.h"
#include "language_limits.h"
#include "numeric.h"

namespace tessarin {

namespace {

namespace fn = builtin_function;

constexpr int kMostMaxMinArguments = 15;
constexpr int kDateInfoElements = 10;
constexpr double kDateNumSelector = 0;  // _DateNum
constexpr double kTimeNumSelector = 1;  // _TimeNum

// One operand as the workers see it.
struct Arg {
  ValueId id = kNoValue;
  ValueType type = ValueType::Undefined;  // integer-held reported as Real
  bool array = false;
  int start = 0;
  int end = 0;
  double number = 0;
  DateTime date;
};

// The library function behind an element-wise math function, by the name its faults are reported with.
bool IsLibraryFunction(int function) {
  switch (function) {
    case fn::Acos:
    case fn::Asin:
    case fn::Atn:
    case fn::Atan2:
    case fn::Cos:
    case fn::Exp:
    case fn::Exp10:
    case fn::Log:
    case fn::Log10:
    case fn::Sin:
    case fn::Sqrt:
    case fn::Tan:
      return true;
    default:
      return false;
  }
}

std::string_view LibraryName(int function) {
  switch (function) {
    case fn::Acos:
      return "acos";
    case fn::Asin:
      return "asin";
    case fn::Atn:
      return "atan";
    case fn::Atan2:
      return "atan2";
    case fn::Cos:
      return "cos";
    case fn::Exp:
      return "exp";
    case fn::Exp10:
      return "pow";
    case fn::Log:
      return "log";
    case fn::Log10:
      return "log10";
    case fn::Sin:
      return "sin";
    case fn::Sqrt:
      return "sqrt";
    default:
      return "tan";
  }
}

double Sign(double x) {
  if (x > 0) return 1.0;
  return x < 0 ? -1.0 : 0.0;
}

// The window length of a moving statistic: rounded half away from zero, at least 1. Counts beyond any valid
// range are held at a length no array can provide, so such windows never fill.
long WindowLength(double count) {
  constexpr double kBeyondAnyArray = 65536.0;
  const double rounded = RoundHalfAway(count);
  if (!(rounded >= 1.0)) return 1;  // NaN too
  if (rounded > kBeyondAnyArray) return static_cast<long>(kBeyondAnyArray);
  return static_cast<long>(rounded);
}

// NumToDate's fields: truncated toward zero and limited, NaN taking the low end.
std::int32_t LimitedTruncation(double x, std::int32_t low, std::int32_t high) {
  const double t = std::trunc(x);
  if (!(t >= low)) return low;
  if (t > high) return high;
  return static_cast<std::int32_t>(t);
}

template <bool kArray, typename Op>
inline void MapRun(const double* a, double* out, int n, Op op) {
  for (int i = 0; i < n; ++i) out[i] = op(a[kArray ? i : 0]);
}

template <typename Op>
inline void Map(bool array, const double* a, double* out, int n, Op op) {
  if (array) {
    MapRun<true>(a, out, n, op);
  } else {
    MapRun<false>(a, out, n, op);
  }
}

// One call of an element-wise function: its operands (freed when the call ends, whatever the outcome), the
// range they share, the result being built and the chunked loops.
class Call {
 public:
  Call(ValueStore& store, Diagnostics& diagnostics, StopPoll& poll, MathFaults& faults,
       std::span<const ValueId> operands)
      : store_(store), diagnostics_(diagnostics), poll_(poll), faults_(faults), ids_(operands) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (result_ != kNoValue) store_.FreeIfIntermediate(result_);
    for (ValueId id : ids_) {
      if (id != kNoValue) store_.FreeIfIntermediate(id);
    }
  }

  // Reads the operands and intersects the arrays' valid ranges (the engine has refused empty intersections).
  bool Examine() {
    if (ids_.size() > args_.size()) return diagnostics_.Raise(msg::TooManyParametersModifiers);
    low_ = INT32_MIN;
    high_ = INT32_MAX;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      const ValueId id = ids_[i];
      if (id == kNoValue || !store_.desc(id).defined()) return diagnostics_.Raise(msg::UnableOperateOnUndefinedValue);
      const ValueDesc& d = store_.desc(id);
      if (!IsDataType(d.type)) return diagnostics_.Raise(msg::UnableOperateOnNonDataValue);
      Arg& a = args_[i];
      a.id = id;
      a.type = d.type == ValueType::Integer ? ValueType::Real : d.type;
      a.array = d.is_array();
      if (a.array) {
        a.start = d.start_valid;
        a.end = d.end_valid;
        low_ = std::max(low_, a.start);
        high_ = std::min(high_, a.end);
        array_ = true;
      } else if (d.type == ValueType::Integer) {
        a.number = d.payload.integer;
      } else if (d.type == ValueType::Real) {
        a.number = d.payload.real;
      } else if (d.type == ValueType::DateTime) {
        a.date = d.payload.date;
      }
    }
    if (!array_) {
      low_ = high_ = 0;
    } else if (low_ > high_) {
      return diagnostics_.Raise(msg::ValidRangesDoNotIntersect);
    }
    return true;
  }

  int size() const { return static_cast<int>(ids_.size()); }
  const Arg& arg(int i) const { return args_[static_cast<std::size_t>(i)]; }
  bool array() const { return array_; }
  int low() const { return low_; }
  int high() const { return high_; }
  int count() const { return array_ ? high_ - low_ + 1 : 1; }
  bool AllOfType(int from, ValueType type) const {
    for (int i = from; i < size(); ++i) {
      if (arg(i).type != type) return false;
    }
    return true;
  }

  ValueStore& store() { return store_; }
  Diagnostics& diagnostics() { return diagnostics_; }
  MathFaults& faults() { return faults_; }

  // Element `first` of the shared range in an operand; a scalar is a pointer to its one value.
  const double* Reals(int i, int first) const {
    const Arg& a = arg(i);
    if (!a.array) return &a.number;
    return std::as_const(store_).RealElements(a.id).data() + (low_ - a.start) + first;
  }
  const DateTime* Dates(int i, int first) const {
    const Arg& a = arg(i);
    if (!a.array) return &a.date;
    return std::as_const(store_).DateElements(a.id).data() + (low_ - a.start) + first;
  }

  // The result over the shared range (an array when any operand is one), made before the loops run.
  bool BeginResult(ValueType type) {
    type_ = type;
    if (!array_) return true;
    result_ = store_.NewArray(type, low_, count());
    return result_ != kNoValue;
  }
  double* OutReals(int first) { return array_ ? store_.RealElements(result_).data() + first : &real_; }
  DateTime* OutDates(int first) { return array_ ? store_.DateElements(result_).data() + first : &date_; }
  ValueId FinishResult() {
    if (array_) return std::exchange(result_, kNoValue);
    return type_ == ValueType::DateTime ? store_.NewDateTime(date_) : store_.NewReal(real_);
  }
  ValueId Fail(MessageCode code) {
    diagnostics_.Raise(code);
    return kNoValue;
  }
  ValueId FailCount(int expected) {
    diagnostics_.Raise(msg::ExpectingDParameters, expected);
    return kNoValue;
  }

  // Runs body(first, n) over the shared range in chunks, polling for Stop between them.
  template <typename Body>
  bool Chunks(int chunk, Body&& body) {
    return ChunksOver(count(), chunk, body);
  }
  template <typename Body>
  bool ChunksOver(int total, int chunk, Body&& body) {
    return RunInChunks(total, chunk, poll_, diagnostics_, body);
  }

 private:
  ValueStore& store_;
  Diagnostics& diagnostics_;
  StopPoll& poll_;
  MathFaults& faults_;
  std::span<const ValueId> ids_;
  std::array<Arg, kMaxCallEntries> args_{};
  bool array_ = false;
  int low_ = 0;
  int high_ = 0;
  ValueType type_ = ValueType::Real;
  ValueId result_ = kNoValue;
  double real_ = 0;
  DateTime date_;
};

// ---- Math functions ----

// A non-finite result of a library function from arguments that were not NaN (and, for an infinity, finite)
// is a fault: a NaN is a domain error, an infinity a singularity at a pole of the logarithms, else an overflow.
bool ReportLibraryResult(MathFaults& faults, int function, double x, double y, double r) {
  if (std::isnan(r)) {
    if (std::isnan(x) || std::isnan(y)) return true;
    return faults.ReportMathError(MathFaults::Kind::Domain, LibraryName(function));
  }
  if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) {
    const bool pole = (function == fn::Log || function == fn::Log10) && x == 0;
    return faults.ReportMathError(pole ? MathFaults::Kind::Singularity : MathFaults::Kind::Overflow,
                                  LibraryName(function));
  }
  return true;
}

// The functions of one argument (and ATAN2 and MASK of two) that map each element on its own.
ValueId MapElements(Call& call, int function) {
  const int needed = (function == fn::Atan2 || function == fn::Mask) ? 2 : 1;
  if (call.size() != needed) return call.FailCount(needed);
  if (!call.BeginResult(ValueType::Real)) return kNoValue;
  const bool library = IsLibraryFunction(function);
  const bool arithmetic = function == fn::Sqr;
  const bool a_array = call.arg(0).array;
  const bool b_array = needed == 2 && call.arg(1).array;
  auto body = [&](int first, int n) {
    const double* x = call.Reals(0, first);
    const double* y = needed == 2 ? call.Reals(1, first) : x;
    double* out = call.OutReals(first);
    if (arithmetic) MathFaults::ClearFlags();
    switch (function) {
      case fn::Abs:
        Map(a_array, x, out, n, [](double v) { return std::fabs(v); });
        break;
      case fn::Acos:
        Map(a_array, x, out, n, [](double v) { return std::acos(v); });
        break;
      case fn::Asin:
        Map(a_array, x, out, n, [](double v) { return std::asin(v); });
        break;
      case fn::Atn:
        Map(a_array, x, out, n, [](double v) { return std::atan(v); });
        break;
      // The point (x, y): the library takes the ordinate first.
      case fn::Atan2:
        Combine(a_array, b_array, x, y, out, n, [](double p, double q) { return std::atan2(q, p); });
        break;
      case fn::Bool:
        Map(a_array, x, out, n, [](double v) { return v != 0 ? 1.0 : 0.0; });
        break;
      case fn::Ceil:
        Map(a_array, x, out, n, [](double v) { return std::ceil(v); });
        break;
      case fn::Cos:
        Map(a_array, x, out, n, [](double v) { return std::cos(v); });
        break;
      case fn::Exp:
        Map(a_array, x, out, n, [](double v) { return std::exp(v); });
        break;
      case fn::Exp10:
        Map(a_array, x, out, n, [](double v) { return std::pow(10.0, v); });
        break;
      case fn::Floor:
        Map(a_array, x, out, n, [](double v) { return std::floor(v); });
        break;
      case fn::Log:
        Map(a_array, x, out, n, [](double v) { return std::log(v); });
        break;
      case fn::Log10:
        Map(a_array, x, out, n, [](double v) { return std::log10(v); });
        break;
      case fn::Mask:
        Combine(a_array, b_array, x, y, out, n, [](double p, double q) { return q != 0 ? p : 0.0; });
        break;
      case fn::Round:
        Map(a_array, x, out, n, [](double v) { return RoundHalfAway(v); });
        break;
      case fn::Sgn:
        Map(a_array, x, out, n, Sign);
        break;
      case fn::Sin:
        Map(a_array, x, out, n, [](double v) { return std::sin(v); });
        break;
      case fn::Sqr:
        Map(a_array, x, out, n, [](double v) { return v * v; });
        break;
      case fn::Sqrt:
        Map(a_array, x, out, n, [](double v) { return std::sqrt(v); });
        break;
      default:
        Map(a_array, x, out, n, [](double v) { return std::tan(v); });
        break;  // fn::Tan
    }
    if (arithmetic) return call.faults().CheckFloatFlags();
    if (library) {
      for (int i = 0; i < n; ++i) {
        if (std::isfinite(out[i])) continue;
        const double p = x[a_array ? i : 0];
        // ATAN2's arguments are both finite-checked, in either order.
        const double q = function == fn::Atan2 ? y[b_array ? i : 0] : 0.0;
        if (!ReportLibraryResult(call.faults(), function, p, q, out[i])) return false;
      }
    }
    return true;
  };
  if (!call.Chunks(library ? kChunkSlow : kChunkDefault, body)) return kNoValue;
  return call.FinishResult();
}

// MAX and MIN (Algorithms 1). Comparisons are quiet, so a NaN neither wins nor raises a flag.
ValueId MaxMin(Call& call, bool max) {
  if (call.size() < 1 || call.size() > kMostMaxMinArguments) {
    return call.Fail(max ? msg::SyntaxMax : msg::SyntaxMin);
  }
  auto better = [max](double candidate, double current) {
    return max ? std::isgreater(candidate, current) : std::isless(candidate, current);
  };
  if (call.size() == 1 && call.arg(0).array) {
    double best = *call.Reals(0, 0);
    auto body = [&](int first, int n) {
      const double* x = call.Reals(0, first);
      for (int i = 0; i < n; ++i) {
        if (better(x[i], best)) best = x[i];
      }
      return true;
    };
    if (!call.Chunks(kChunkDefault, body)) return kNoValue;
    return call.store().NewReal(best);
  }
  if (!call.BeginResult(ValueType::Real)) return kNoValue;
  auto body = [&](int first, int n) {
    double* out = call.OutReals(first);
    Map(call.arg(0).array, call.Reals(0, first), out, n, [](double v) { return v; });
    for (int k = 1; k < call.size(); ++k) {
      const double* y = call.Reals(k, first);
      Combine(true, call.arg(k).array, out, y, out, n,
              [&better](double current, double candidate) { return better(candidate, current) ? candidate : current; });
    }
    return true;
  };
  if (!call.Chunks(kChunkDefault, body)) return kNoValue;
  return call.FinishResult();
}

// RunTot, StatSwitch and ZeroFill: each element depends on the ones before it.
ValueId Sequential(Call& call, int function) {
  const int needed = function == fn::StatSwitch ? 2 : 1;
  if (call.size() != needed) return call.FailCount(needed);
  if (!call.BeginResult(ValueType::Real)) return kNoValue;
  const bool a_array = call.arg(0).array;
  const bool b_array = needed == 2 && call.arg(1).array;
  double carried = 0;  // the running total, the latch, or the last non-zero value
  auto body = [&](int first, int n) {
    const double* x = call.Reals(0, first);
    const double* y = needed == 2 ? call.Reals(1, first) : x;
    double* out = call.OutReals(first);
    switch (function) {
      case fn::RunTot:
        MathFaults::ClearFlags();
        for (int i = 0; i < n; ++i) out[i] = carried += x[a_array ? i : 0];
        return call.faults().CheckFloatFlags();
      case fn::StatSwitch:
        for (int i = 0; i < n; ++i) {
          if (y[b_array ? i : 0] != 0) {
            carried = 0;
          } else if (x[a_array ? i : 0] != 0) {
            carried = 1;
          }
          out[i] = carried;
        }
        return true;
      default:  // fn::ZeroFill
        for (int i = 0; i < n; ++i) {
          const double v = x[a_array ? i : 0];
          if (v != 0) carried = v;
          out[i] = carried;
        }
        return true;
    }
  };
  if (!call.Chunks(kChunkDefault, body)) return kNoValue;
  return call.FinishResult();
}

// StatMovAvg, StatMovMax, StatMovMin, StatMovTot (Algorithms 2).
ValueId MovingStatistic(Call& call, int function) {
  MessageCode syntax = msg::SyntaxStatMovTot;
  switch (function) {
    case fn::StatMovAvg:
      syntax = msg::SyntaxStatMovAvg;
      break;
    case fn::StatMovMax:
      syntax = msg::SyntaxStatMovMax;
      break;
    case fn::StatMovMin:
      syntax = msg::SyntaxStatMovMin;
      break;
    default:
      break;
  }
  if (call.size() != 2 || !call.arg(0).array) return call.Fail(syntax);
  const Arg& data = call.arg(0);
  const bool counts_array = call.arg(1).array;
  // Collection restarts whenever a window would reach before the data, so what is kept is always the run of
  // results from the last restart to the end of the range.
  std::vector<double> collected;
  collected.reserve(static_cast<std::size_t>(call.count()));
  int first_collected = call.low();
  auto body = [&](int first, int n) {
    const double* counts = call.Reals(1, first);
    const double* elements = std::as_const(call.store()).RealElements(data.id).data();
    if (function == fn::StatMovAvg || function == fn::StatMovTot) MathFaults::ClearFlags();
    for (int k = 0; k < n; ++k) {
      const int index = call.low() + first + k;
      const long length = WindowLength(counts[counts_array ? k : 0]);
      if (index - data.start + 1 < length) {
        collected.clear();
        first_collected = index + 1;
        continue;
      }
      const double* window = elements + (index - length + 1 - data.start);
      double value = window[0];
      switch (function) {
        case fn::StatMovMax:
          for (long j = 1; j < length; ++j) {
            if (std::isgreater(window[j], value)) value = window[j];
          }
          break;
        case fn::StatMovMin:
          for (long j = 1; j < length; ++j) {
            if (std::isless(window[j], value)) value = window[j];
          }
          break;
        default:
          for (long j = 1; j < length; ++j) value += window[j];
          if (function == fn::StatMovAvg) value /= static_cast<double>(length);
          break;
      }
      collected.push_back(value);
    }
    if (function == fn::StatMovAvg || function == fn::StatMovTot) return call.faults().CheckFloatFlags();
    return true;
  };
  if (!call.Chunks(kChunkDefault, body)) return kNoValue;
  // No full window leaves nothing: the array of no elements fails with its "Number of elements" error.
  const ValueId result = call.store().NewArray(ValueType::Real, first_collected, static_cast<int>(collected.size()));
  if (result == kNoValue) return kNoValue;
  std::copy(collected.begin(), collected.end(), call.store().RealElements(result).begin());
  return result;
}

// StatNorm and StatPercent (Algorithms 3): a scan for the extremes or the sum, then the scaled elements.
ValueId Scaled(Call& call, int function) {
  const bool norm = function == fn::StatNorm;
  if (norm) {
    if (call.size() != 3 || !call.arg(0).array || call.arg(1).array || call.arg(2).array) {
      return call.Fail(msg::SyntaxStatNorm);
    }
  } else if (call.size() != 1) {
    return call.FailCount(1);
  }
  const bool a_array = call.arg(0).array;
  double low = *call.Reals(0, 0);
  double high = low;
  double sum = 0;
  auto scan = [&](int first, int n) {
    const double* x = call.Reals(0, first);
    if (norm) {
      for (int i = 0; i < n; ++i) {
        if (std::isgreater(x[i], high)) {
          high = x[i];
        } else if (std::isless(x[i], low)) {
          low = x[i];
        }
      }
      return true;
    }
    MathFaults::ClearFlags();
    for (int i = 0; i < n; ++i) sum += x[a_array ? i : 0];
    return call.faults().CheckFloatFlags();
  };
  if (!call.Chunks(kChunkDefault, scan)) return kNoValue;
  double scale = 1;
  double offset = 0;
  if (norm) {
    const double wanted_low = call.arg(1).number;
    const double wanted_high = call.arg(2).number;
    MathFaults::ClearFlags();
    if (high != low) scale = (wanted_high - wanted_low) / (high - low);
    if (!call.faults().CheckFloatFlags()) return kNoValue;
    offset = wanted_low;
  } else if (sum == 0) {
    sum = 1;
  }
  if (!call.BeginResult(ValueType::Real)) return kNoValue;
  auto fill = [&](int first, int n) {
    const double* x = call.Reals(0, first);
    double* out = call.OutReals(first);
    MathFaults::ClearFlags();
    if (norm) {
      Map(a_array, x, out, n, [low, scale, offset](double v) { return (v - low) * scale + offset; });
    } else {
      Map(a_array, x, out, n, [sum](double v) { return v / sum; });
    }
    return call.faults().CheckFloatFlags();
  };
  if (!call.Chunks(kChunkDefault, fill)) return kNoValue;
  return call.FinishResult();
}

// StatRegress (Algorithms 4): the least-squares line through (i, x_i), with the index moments in closed form.
ValueId Regression(Call& call) {
  if (call.size() != 1 || !call.arg(0).array) return call.Fail(msg::SyntaxStatRegress);
  if (!call.BeginResult(ValueType::Real)) return kNoValue;
  const double l = call.low();
  const double m = call.high();
  const double n = call.count();
  if (call.count() == 1) {
    *call.OutReals(0) = *call.Reals(0, 0);
    return call.FinishResult();
  }
  double sy = 0;
  double sxy = 0;
  auto moments = [&](int first, int count) {
    const double* x = call.Reals(0, first);
    MathFaults::ClearFlags();
    for (int i = 0; i < count; ++i) {
      sy += x[i];
      sxy += (l + first + i) * x[i];
    }
    return call.faults().CheckFloatFlags();
  };
  if (!call.Chunks(kChunkDefault, moments)) return kNoValue;
  MathFaults::ClearFlags();
  const double sx = (l + m) * n / 2;
  const double sxx = (m * (2 * m + 1) * (m + 1) - l * (2 * l - 1) * (l - 1)) / 6;
  const double d = n * sxx - sx * sx;
  const double slope = (n * sxy - sy * sx) / d;
  const double intercept = (sy * sxx - sxy * sx) / d;
  if (!call.faults().CheckFloatFlags()) return kNoValue;
  double value = slope * l + intercept;
  auto line = [&](int first, int count) {
    double* out = call.OutReals(first);
    for (int i = 0; i < count; ++i) {
      out[i] = value;
      value += slope;
    }
    return true;
  };
  if (!call.Chunks(kChunkDefault, line)) return kNoValue;
  return call.FinishResult();
}

// ---- Date functions ----

// AddToDate (2..7 operands) and AddToTime (2..4): Algorithms 4 of the calendar.
ValueId AddToDateOrTime(Call& call, bool time_only) {
  const int most = time_only ? 4 : 7;
  const MessageCode syntax = time_only ? msg::SyntaxAddToTime : msg::SyntaxAddToDate;
  if (call.size() < 2 || call.size() > most || call.arg(0).type != ValueType::DateTime ||
      !call.AllOfType(1, ValueType::Real)) {
    return call.Fail(syntax);
  }
  if (!call.BeginResult(ValueType::DateTime)) return kNoValue;
  // The amounts in field order (years .. seconds); a missing one is a scalar 0.
  static constexpr double kNone = 0;
  const int field_offset = time_only ? 3 : 0;
  auto body = [&](int first, int n) {
    const double* amounts[6] = {&kNone, &kNone, &kNone, &kNone, &kNone, &kNone};
    bool arrays[6] = {false, false, false, false, false, false};
    for (int k = 1; k < call.size(); ++k) {
      amounts[field_offset + k - 1] = call.Reals(k, first);
      arrays[field_offset + k - 1] = call.arg(k).array;
    }
    const DateTime* dates = call.Dates(0, first);
    const bool dates_array = call.arg(0).array;
    DateTime* out = call.OutDates(first);
    for (int i = 0; i < n; ++i) {
      std::int64_t field[6];
      for (int f = 0; f < 6; ++f) field[f] = DateAmount(amounts[f][arrays[f] ? i : 0]);
      out[i] = AddToDateTime(dates[dates_array ? i : 0], field[0], field[1], field[2], field[3], field[4], field[5]);
    }
    return true;
  };
  if (!call.Chunks(kChunkSlow, body)) return kNoValue;
  return call.FinishResult();
}

ValueId DateInfo(Call& call) {
  if (call.size() != 1 || call.arg(0).type != ValueType::DateTime || call.arg(0).array) {
    return call.Fail(msg::SyntaxDateInfo);
  }
  const DateTime value = call.arg(0).date;
  const CalendarFields f = SplitDateTime(value);
  const double elements[kDateInfoElements] = {static_cast<double>(f.year),    static_cast<double>(f.month),
                                              static_cast<double>(f.day),     static_cast<double>(f.day_of_year),
                                              static_cast<double>(value.day), static_cast<double>(f.weekday),
                                              static_cast<double>(f.hours),   static_cast<double>(f.minutes),
                                              static_cast<double>(f.seconds), static_cast<double>(value.seconds)};
  const ValueId result = call.store().NewArray(ValueType::Real, 1, kDateInfoElements);
  if (result == kNoValue) return kNoValue;
  std::copy(std::begin(elements), std::end(elements), call.store().RealElements(result).begin());
  return result;
}

// DateToNum, DayOfWeek and NumToDate: one element at a time, in the date-time chunk size.
ValueId DateNumbers(Call& call, int function) {
  bool time_number = false;
  switch (function) {
    case fn::DateToNum:
      if (call.size() < 1 || call.size() > 2 || call.arg(0).type != ValueType::DateTime) {
        return call.Fail(msg::SyntaxDateToNum);
      }
      if (call.size() == 2) {
        const Arg& which = call.arg(1);
        if (which.type != ValueType::Real || which.array ||
            (which.number != kDateNumSelector && which.number != kTimeNumSelector)) {
          return call.Fail(msg::SyntaxDateToNum);
        }
        time_number = which.number == kTimeNumSelector;
      }
      break;
    case fn::DayOfWeek:
      if (call.size() != 1 || call.arg(0).type != ValueType::DateTime) return call.Fail(msg::SyntaxDayOfWeek);
      break;
    default:  // fn::NumToDate
      if (call.size() < 1 || call.size() > 2 || !call.AllOfType(0, ValueType::Real)) {
        return call.Fail(msg::SyntaxNumToDate);
      }
      break;
  }
  const bool to_date = function == fn::NumToDate;
  if (!call.BeginResult(to_date ? ValueType::DateTime : ValueType::Real)) return kNoValue;
  const bool a_array = call.arg(0).array;
  const bool b_array = call.size() == 2 && call.arg(1).array;
  auto body = [&](int first, int n) {
    if (to_date) {
      static constexpr double kNoSeconds = 0;
      const double* days = call.Reals(0, first);
      const double* seconds = call.size() == 2 ? call.Reals(1, first) : &kNoSeconds;
      DateTime* out = call.OutDates(first);
      for (int i = 0; i < n; ++i) {
        out[i].day = LimitedTruncation(days[a_array ? i : 0], kFirstDay, kLastDay);
        out[i].seconds = LimitedTruncation(seconds[b_array ? i : 0], 0, kLastSecond);
      }
      return true;
    }
    const DateTime* dates = call.Dates(0, first);
    double* out = call.OutReals(first);
    for (int i = 0; i < n; ++i) {
      const DateTime d = dates[a_array ? i : 0];
      if (function == fn::DayOfWeek) {
        // The remainder keeps the sign of day - 2, so a time span (day 0) gives -1.
        out[i] = static_cast<double>((static_cast<std::int64_t>(d.day) - 2) % 7 + 1);
      } else {
        out[i] = time_number ? d.seconds : d.day;
      }
    }
    return true;
  };
  if (!call.Chunks(kChunkDateTime, body)) return kNoValue;
  return call.FinishResult();
}

}  // namespace

ValueId ElementFunctionSet::Apply(int function, std::span<const ValueId> operands) {
  Call call(store_, diagnostics_, poll_, faults_, operands);
  if (!call.Examine()) return kNoValue;
  const bool date_function = function >= fn::AddToDate && function <= fn::QDate;
  if (!date_function && function >= fn::Abs && !call.AllOfType(0, ValueType::Real)) {
    return call.Fail(msg::UnableOperateOnStringDate);
  }
  switch (function) {
    case fn::AddToDate:
    case fn::AddToTime:
      return AddToDateOrTime(call, function == fn::AddToTime);
    case fn::DateInfo:
      return DateInfo(call);
    case fn::DateToNum:
    case fn::DayOfWeek:
    case fn::NumToDate:
      return DateNumbers(call, function);
    case fn::QDate:
      if (call.size() != 0) return call.FailCount(0);
      return store_.NewDateTime(clock_ != nullptr ? CurrentDateTime(clock_->Now()) : CurrentDateTime());
    case fn::Max:
    case fn::Min:
      return MaxMin(call, function == fn::Max);
    case fn::RunTot:
    case fn::StatSwitch:
    case fn::ZeroFill:
      return Sequential(call, function);
    case fn::StatMovAvg:
    case fn::StatMovMax:
    case fn::StatMovMin:
    case fn::StatMovTot:
      return MovingStatistic(call, function);
    case fn::StatNorm:
    case fn::StatPercent:
      return Scaled(call, function);
    case fn::StatRegress:
      return Regression(call);
    case fn::Abs:
    case fn::Acos:
    case fn::Asin:
    case fn::Atn:
    case fn::Atan2:
    case fn::Bool:
    case fn::Ceil:
    case fn::Cos:
    case fn::Exp:
    case fn::Exp10:
    case fn::Floor:
    case fn::Log:
    case fn::Log10:
    case fn::Mask:
    case fn::Round:
    case fn::Sgn:
    case fn::Sin:
    case fn::Sqr:
    case fn::Sqrt:
    case fn::Tan:
      return MapElements(call, function);
    default:
      return call.Fail(msg::NotValidFunction);
  }
}

}  // namespace tessarin
