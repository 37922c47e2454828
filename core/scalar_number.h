// A real scalar as the scalar shortcuts see it: an integer-held real or a double.
#pragma once

#include <cmath>
#include <cstdint>

namespace tessarin {

// Plain data without initializers: the quick expressions keep a stack of them on every evaluation.
struct ScalarNumber {
  bool integer;
  std::int32_t i;
  double d;
  [[gnu::always_inline]] double value() const { return integer ? static_cast<double>(i) : d; }
  static constexpr ScalarNumber Integer(std::int32_t v) { return {true, v, 0}; }
  static constexpr ScalarNumber Real(double v) { return {false, 0, v}; }
};

// A register of compiled expression code: a number held as the general way holds it (integer-held or real), with
// a real that is a whole number below 2^53 in size (and not a negative zero) held as that whole number, so that
// sums, differences, products, remainders and comparisons of whole numbers stay on the integer path whichever
// way they are held. Every such real is exactly its double, so each result is the double the general way gets.
struct QuickRegister {
  enum Kind : std::uint8_t { kInteger = 0, kWhole = 1, kDouble = 2 };
  std::int64_t w;  // kInteger (within 32 bits), kWhole (below 2^53 in size)
  double d;        // kDouble
  Kind kind;
  [[gnu::always_inline]] double value() const { return kind == kDouble ? d : static_cast<double>(w); }
  [[gnu::always_inline]] ScalarNumber scalar() const {
    return kind == kInteger ? ScalarNumber::Integer(static_cast<std::int32_t>(w)) : ScalarNumber::Real(value());
  }
  [[gnu::always_inline]] static QuickRegister Of(ScalarNumber x) {
    return x.integer ? QuickRegister{x.i, 0, kInteger} : QuickRegister{0, x.d, kDouble};
  }
  // A real held as a whole number when it is one.
  static QuickRegister OfConstant(ScalarNumber x) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (!x.integer && x.d > -kExact && x.d < kExact && x.d == static_cast<double>(static_cast<std::int64_t>(x.d)) &&
        !(x.d == 0 && std::signbit(x.d)))
      return {static_cast<std::int64_t>(x.d), 0, kWhole};
    return Of(x);
  }
};

}  // namespace tessarin
