// The text rules of program windows and Logs, free of any widget: the find and replace texts with their escapes,
// finding in a window's text (case-blind letters, whole names), line numbers for Where, and the classes of the
// scanner's tokens that the editor colours. Texts here are the system's single-byte text with CR LF line ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

inline constexpr std::size_t kFindFieldLimit = 100;     // characters the find and replace fields hold
inline constexpr std::size_t kFindPatternLimit = 124;   // the find text after its escapes
inline constexpr std::size_t kReplacementLimit = 226;   // the replacement after its escapes

// The find settings, one set for all windows for as long as the environment runs.
enum class FindScope { EntireFile, FromInsertionPoint, WithinSelection };
struct FindSettings {
  std::string find_text;
  std::string replace_text;
  FindScope scope = FindScope::EntireFile;
  bool case_sensitive = false;
  bool by_word = false;
  bool confirm_each = false;
};

// "\n" stands for CR LF, "\t" for a tab, a backslash before any other character for that character; a backslash
// at the very end ends the text. The result is cut to `limit` characters.
std::string UnescapeSearchText(std::string_view text, std::size_t limit);

// A name character as the scanner classes it: letters, digits, '_' and the letters of the upper half.
bool IsNameCharacter(unsigned char c);

struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The first match of the pattern that starts at or after `from` and ends at or before `limit`. Without
// case_sensitive only letters are matched without regard to case (A-Z, a-z and the accented letters of code
// page 1252), so '-' never matches CR. With by_word a match that begins with a name character must not follow
// one, and one that ends with a name character must not precede one.
std::optional<TextRange> FindInText(std::string_view text, std::string_view pattern, std::size_t from,
                                    std::size_t limit, bool case_sensitive, bool by_word);

// 1-based line of a position (CR LF ends a line); and the position where line n starts (lines past the last go
// to the last line's start).
int LineOfPosition(std::string_view text, std::size_t position);
std::size_t LineStartPosition(std::string_view text, int line);
// The text of the line that holds the position, without its line end.
TextRange LineRangeAt(std::string_view text, std::size_t position);

// How the editor colours a stretch of a line: by the class of the scanner's token there.
enum class TokenClass { Plain, Keyword, Builtin, Number, String, Comment, Constant };
struct ColouredStretch {
  std::size_t start = 0;
  std::size_t length = 0;
  TokenClass token_class = TokenClass::Plain;
};
// The stretches of one line of program text (no line end inside) that are not plain.
std::vector<ColouredStretch> ColourLine(std::string_view line);

}  // namespace tessarin
