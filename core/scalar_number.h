// A real scalar as the scalar shortcuts see it: an integer-held real or a double.
#pragma once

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

}  // namespace tessarin
