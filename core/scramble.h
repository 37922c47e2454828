// The source-encryption scramble shared by private names and encrypted sources.
// The key is a setting whose default is this built-in value, so that encrypted files stay readable everywhere.
#pragma once

#include <cstdint>

namespace tessarin {

inline constexpr std::uint8_t kDefaultScrambleKey = 0x9B;

// XOR with a key that has the high bit set: the result is never NUL, a blank or a plain name character, and
// two characters that are equal without regard to case stay equal without regard to case.
constexpr char ScrambleChar(char c, std::uint8_t key = kDefaultScrambleKey) {
  return static_cast<char>(static_cast<std::uint8_t>(c) ^ key);
}
constexpr char UnscrambleChar(char c, std::uint8_t key = kDefaultScrambleKey) { return ScrambleChar(c, key); }

// The marker that starts every private name.
inline constexpr char kPrivateNameMarker = '-';

}  // namespace tessarin
