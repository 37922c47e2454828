// The random generator behind RANDOMIZE and Rnd: one 32-bit state, global to the environment, advanced by a
// linear congruence. The state survives RESET and the start of a program; only RANDOMIZE changes it.
#pragma once

#include <cstdint>

namespace tessarin {

class RandomGenerator {
 public:
  static constexpr int kLargestDraw = 0x7FFF;

  // The seed is a 16-bit integer read without its sign: the high half of the state becomes 0.
  void Seed(std::int16_t seed) { state_ = static_cast<std::uint16_t>(seed); }

  // An integer from 0 to 32767. Unsigned arithmetic makes the reduction mod 2^32 exact.
  int Draw() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

  // A real in [0, 1], both ends included.
  double DrawReal() { return Draw() * (1.0 / kLargestDraw); }

  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_ = 1;
};

}  // namespace tessarin
