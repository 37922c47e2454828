// Finding and cutting texts as the string built-ins do (InStr, Left$, Right$, Mid$), so that the built-ins and the
// quick way share one rule. Positions are 1-based, as the language gives them; counts and positions are taken in 64
// bits, so no sum of 32-bit arguments can overflow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// InStr: the position of `find` at or after position `start` (none given: 1; limited to the text), 0 when it does
// not occur; an empty find gives the length plus one.
inline std::int64_t InStrPosition(std::string_view text, std::string_view find, std::optional<std::int64_t> start,
                                  bool case_sensitive) {
  if (find.empty()) return static_cast<std::int64_t>(text.size()) + 1;
  const std::int64_t from = std::clamp<std::int64_t>(start.value_or(1) - 1, 0, static_cast<std::int64_t>(text.size()));
  const std::size_t found = FindText(text, find, static_cast<std::size_t>(from), case_sensitive);
  return found == std::string_view::npos ? 0 : static_cast<std::int64_t>(found) + 1;
}

// Left$ and Right$: the first or last `count` characters (none below 0, the whole text beyond its length).
inline std::string_view LeftOfText(std::string_view text, std::int64_t count) {
  return text.substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(text.size()))));
}
inline std::string_view RightOfText(std::string_view text, std::int64_t count) {
  const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(text.size())));
  return text.substr(text.size() - n);
}

// Mid$: `count` characters (none given: the rest) from position `start`, a start before 1 counting as 1.
inline std::string_view MidOfText(std::string_view text, std::int64_t start, std::optional<std::int64_t> count) {
  const std::int64_t from = std::max<std::int64_t>(0, start - 1);
  std::int64_t end = count ? std::max<std::int64_t>(0, from + *count) : static_cast<std::int64_t>(text.size());
  end = std::min<std::int64_t>(end, static_cast<std::int64_t>(text.size()));
  if (end <= from) return {};
  return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from));
}

}  // namespace tessarin
