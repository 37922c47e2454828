// Finding a text in a text, with the language's two case rules.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessarin {

// Where `find` occurs in `text` at or after `from` (0-based), compared exactly or with bit 0x20 cleared in both
// bytes; npos when it does not. An empty find is found at `from`.
inline std::size_t FindText(std::string_view text, std::string_view find, std::size_t from, bool case_sensitive) {
  if (from > text.size()) return std::string_view::npos;
  if (find.empty()) return from;
  if (case_sensitive) return text.find(find, from);
  const auto folded = [](char c) { return static_cast<char>(static_cast<unsigned char>(c) & ~0x20u); };
  for (std::size_t at = from; at + find.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < find.size() && folded(text[at + k]) == folded(find[k])) ++k;
    if (k == find.size()) return at;
  }
  return std::string_view::npos;
}

}  // namespace tessarin
