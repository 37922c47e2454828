// Conversions between code page 1252 and UTF-8.
#include "text_encoding.h"

#include <array>
#include <cstdint>

namespace tessarin {

namespace {

// Code points of the bytes 0x80..0x9F in code page 1252 (0 = not assigned; shown as U+FFFD).
constexpr std::array<std::uint16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, so cp must be below 0x10000; the callers pass a table entry, 0xFFFD
// or a byte. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at i; returns its length, or 0 when it is malformed.
int DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t* cp) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length; a continuation byte, or 0xF8 and above, gives 0 and
  // counts as malformed.
  int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + static_cast<std::size_t>(length) > s.size()) return 0;
  std::uint32_t value = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < length; ++k) {
    auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((c >> 6) != 0x2) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  static constexpr std::uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses values written longer than needed, surrogates and values past the Unicode range. C0 80
  // decodes to 0, below the two-byte minimum of 0x80.
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = 0;
    int length = DecodeUtf8(bytes, i, &cp);
    if (length == 0) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string PathText(std::string_view name) {
  return IsValidUtf8(name) ? Utf8ToCp1252(name) : std::string(name);
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::uint32_t cp = 0;
    int length = DecodeUtf8(utf8, i, &cp);
    if (length == 0) {
      out += '?';
      // Moving on by one byte lets decoding pick up again at the next valid sequence, so a stray
      // byte costs one '?' and no text after it.
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(length);
    // In these two ranges the code point and the code page 1252 byte are the same number.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    for (std::size_t k = 0; k < kHighControls.size(); ++k) {
      // cp is at least 0x80 here, so the 0 entries for unassigned bytes cannot match.
      if (kHighControls[k] == cp) mapped = static_cast<char>(0x80 + k);
    }
    out += mapped;
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b < 0xA0) {
      std::uint16_t cp = kHighControls[b - 0x80];
      // An unassigned byte does not survive a round trip: U+FFFD is not in the table and comes
      // back as '?'.
      AppendUtf8(out, cp ? cp : 0xFFFD);
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string DecodeProgramFile(std::string_view bytes) {
  // The byte order mark has to go first; it is valid UTF-8 and would otherwise turn into a '?' at
  // the start of the program.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return Utf8ToCp1252(bytes);
  return std::string(bytes);
}

}  // namespace tessarin
