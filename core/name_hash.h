// The name hash shared by the built-in name table and the symbol table, and the case-blind name compare.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessarin {

// Hash of a name: letters hash without regard to case; a NUL or a space ends the name.
// The built-in table uses the low 10 bits, the symbol table the low 8 bits.
constexpr std::uint16_t NameHash(std::string_view name) {
  std::uint16_t h = 0;
  for (char ch : name) {
    auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(ch) & 0xDF);
    if (c == 0) break;
    h = static_cast<std::uint16_t>(((h << 1) | (h >> 15)) - c);
  }
  std::uint8_t high = static_cast<std::uint8_t>(h >> 8);
  std::uint8_t low = static_cast<std::uint8_t>(h & 0xFF);
  return static_cast<std::uint16_t>(high * 256 + (high ^ low));
}

// Names compare equal when they have the same length and every pair of characters is equal after
// clearing bit 0x20.
constexpr bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((static_cast<std::uint8_t>(a[i]) & 0xDF) != (static_cast<std::uint8_t>(b[i]) & 0xDF)) return false;
  }
  return true;
}

}  // namespace tessarin
