// Checked conversions between doubles and the integer widths the language uses.
// No double is ever converted to an integer type before its range has been checked: out-of-range and NaN
// values are refused here, never left to undefined behaviour.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace tessarin {

// Rounds half away from zero (the rule for date-time day offsets and integer arguments).
inline double RoundHalfAway(double x) { return std::round(x); }

// x converted to a 32-bit integer when it is a whole number in range (no rounding).
inline std::optional<std::int32_t> ExactInt32(double x) {
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return std::nullopt;
  auto i = static_cast<std::int32_t>(x);
  if (static_cast<double>(i) != x) return std::nullopt;
  return i;
}

// x rounded half away from zero, when the result lies in lo..hi.
inline std::optional<long> RoundedInRange(double x, long lo, long hi) {
  double r = RoundHalfAway(x);
  if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi))) return std::nullopt;
  return static_cast<long>(r);
}

// x truncated toward zero, when the result lies in lo..hi.
inline std::optional<long> TruncatedInRange(double x, long lo, long hi) {
  double t = std::trunc(x);
  if (!(t >= static_cast<double>(lo) && t <= static_cast<double>(hi))) return std::nullopt;
  return static_cast<long>(t);
}

// The shortest decimal text that reads back as x; whole numbers below 1e15 are written without exponent.
inline std::string ShortestText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  if (x == 0.0) return "0";
  if (std::trunc(x) == x && std::fabs(x) < 1e15) return std::to_string(static_cast<long long>(x));
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, result.ptr);
}

inline bool FitsInt16(std::int64_t v) { return v >= -32768 && v <= 32767; }
inline bool FitsInt32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace tessarin
