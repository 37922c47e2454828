// Finding, escapes, lines and token classes of program window texts.
#include "editor_text.h"

#include <algorithm>

#include "diagnostics.h"
#include "scanner.h"
#include "source.h"
#include "value_store.h"

namespace tessarin {

// Expands escapes in search texts, finds matches, converts between positions and lines, and splits
// a program line into stretches to colour. Searching works byte by byte, and one test for name
// characters decides both whole-word borders and where REM ends. These functions keep no state,
// except that ColourLine holds one value store and one diagnostics object between calls. It runs a
// scanner over a copy of the line, turns each token into a class, and then looks behind the last
// token for a comment.
std::string UnescapeSearchText(std::string_view text, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < limit; ++i) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) break;  // a backslash at the very end ends the text
    if (text[i] == 'n') {
      out += "\r\n";
    } else if (text[i] == 't') {
      out += '\t';
    } else {
      out += text[i];
    }
  }
  // Only the two-character CR LF can overshoot, by one: with limit 3, "ab\n" grows to four
  // characters and is cut to "ab" and a CR.
  if (out.size() > limit) out.resize(limit);
  return out;
}

namespace {

// Letters of code page 1252 and their other case; 0 for anything that is not a letter.
unsigned char OtherCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);  // Š Œ Ž
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
  if (c == 0x9F) return 0xFF;  // Ÿ ÿ
  if (c == 0xFF) return 0x9F;
  // 0xD7 and 0xF7 are the multiplication and division signs in the middle of the letter ranges.
  // 0xDF falls between the two ranges, so it has no other case here.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  return 0;
}

bool SameCharacter(unsigned char a, unsigned char b, bool case_sensitive) {
  if (a == b) return true;
  return !case_sensitive && OtherCase(a) == b;
}

}  // namespace

bool IsNameCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0xC0;
}

std::optional<TextRange> FindInText(std::string_view text, std::string_view pattern, std::size_t from,
                                    std::size_t limit, bool case_sensitive, bool by_word) {
  limit = std::min(limit, text.size());
  // Testing from against limit first keeps the unsigned subtraction from wrapping round to a huge
  // length.
  if (pattern.empty() || from > limit || limit - from < pattern.size()) return std::nullopt;
  // A border is checked only on a side where the pattern itself has a name character, so "(x" may
  // directly follow a letter.
  const bool word_start = by_word && IsNameCharacter(static_cast<unsigned char>(pattern.front()));
  const bool word_end = by_word && IsNameCharacter(static_cast<unsigned char>(pattern.back()));
  for (std::size_t at = from; at + pattern.size() <= limit; ++at) {
    std::size_t i = 0;
    while (i < pattern.size() && SameCharacter(static_cast<unsigned char>(text[at + i]),
                                               static_cast<unsigned char>(pattern[i]), case_sensitive)) {
      ++i;
    }
    if (i != pattern.size()) continue;
    // The neighbours are read from the whole text, not just from the searched range. Searching
    // "count" with limit 2 for "co" by word fails, because the 'u' at 2 continues the name.
    if (word_start && at > 0 && IsNameCharacter(static_cast<unsigned char>(text[at - 1]))) continue;
    const std::size_t end = at + pattern.size();
    if (word_end && end < text.size() && IsNameCharacter(static_cast<unsigned char>(text[end]))) continue;
    return TextRange{at, end};
  }
  return std::nullopt;
}

int LineOfPosition(std::string_view text, std::size_t position) {
  position = std::min(position, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
}

std::size_t LineStartPosition(std::string_view text, int line) {
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return start;
}

TextRange LineRangeAt(std::string_view text, std::size_t position) {
  position = std::min(position, text.size());
  std::size_t start = text.rfind('\n', position == 0 ? std::string_view::npos : position - 1);
  start = start == std::string_view::npos ? 0 : start + 1;
  if (position > 0 && position <= text.size() && text[position - 1] == '\n') start = position;
  // The search begins at the line's start, not at the position, so a position on the line end
  // still gives its own line: in "ab\r\ncd" position 3 gives 0 to 2.
  std::size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = text.size();
  return {start, end};
}

namespace {

// The scanner reports what it finds odd; colouring only wants the tokens.
class QuietDiagnostics final : public Diagnostics {
 public:
  bool Raise(MessageCode, MessageArg, MessageArg) override {
    // The message is dropped, but the flag stays set so that ColourLine's loop can stop at the
    // error.
    pending_ = true;
    return false;
  }
  void Warn(MessageCode, MessageArg, MessageArg) override {}
  bool ReportStop(bool) override { return false; }
  bool ErrorPending() const override { return pending_; }
  void ClearErrorPending() override { pending_ = false; }
  bool ProgramRunning() const override { return false; }

 private:
  bool pending_ = false;
};

TokenClass ClassOf(int token, std::string_view text) {
  switch (token) {
    case tok::kString:
      return TokenClass::String;
    case tok::kReal:
      return TokenClass::Number;
    case tok::kInteger:
      // A leading '_' in the token's text is all that tells a constant from a written number, as
      // both arrive as integer tokens.
      return !text.empty() && text.front() == '_' ? TokenClass::Constant : TokenClass::Number;
    case tok::kFunction:
    case tok::kProcedure:
    case tok::kSetProc:
      return TokenClass::Builtin;
    default:
      break;
  }
  // The letter test leaves tokens in this range that are spelled with signs as Plain.
  if (token >= tok::kNot && token != tok::kBad && !text.empty() &&
      ((text.front() >= 'A' && text.front() <= 'Z') || (text.front() >= 'a' && text.front() <= 'z'))) {
    return TokenClass::Keyword;
  }
  return TokenClass::Plain;
}

}  // namespace

std::vector<ColouredStretch> ColourLine(std::string_view line) {
  std::vector<ColouredStretch> stretches;
  if (line.empty() || line.size() > 511) return stretches;
  // One scanner for every line coloured (a value store is large to make); the windows all live on one thread.
  // The scanner itself is made afresh for each line, since it remembers the lines of the source it read.
  struct ColourStore {
    QuietDiagnostics diagnostics;
    ValueStore store{diagnostics};
  };
  static ColourStore colour;
  QuietDiagnostics& diagnostics = colour.diagnostics;
  // The diagnostics outlive the call, so an error left from an earlier line would otherwise end
  // the loop before the first token.
  diagnostics.ClearErrorPending();
  Source source(SourceKind::CommandText, "colour", std::string(line));
  LineCursor cursor{&source, static_cast<std::uint32_t>(source.text().size()), 0, 0};
  Scanner scanner(colour.store, diagnostics);
  scanner.set_cursor(&cursor);
  // End of the last token taken without an error; the comment search below starts here.
  std::size_t scanned_to = 0;
  if (scanner.FetchLine()) {
    // The bound ends the loop even if the scanner stops moving forward.
    for (int guard = 0; guard < 1024; ++guard) {
      const int token = scanner.token();
      // Checked before the token is used, so one that raised an error adds no stretch and leaves
      // scanned_to before it.
      if (token == tok::kEndOfLine || token == tok::kEndOfSource || diagnostics.ErrorPending()) break;
      const std::size_t start = static_cast<std::size_t>(scanner.token_start());
      const std::size_t length = static_cast<std::size_t>(scanner.token_length());
      const TokenClass token_class = ClassOf(token, scanner.token_text());
      if (token_class != TokenClass::Plain) stretches.push_back({start, length, token_class});
      scanned_to = start + length;
      scanner.NextToken();
    }
  }
  // What follows a quote or REM outside a string, to the end of the line, is a comment.
  std::size_t rest = line.find_first_not_of(" \t", scanned_to);
  // The length test comes first so that the three letters can be read. A name such as REMARK is
  // refused by the character after them, while "  rem x" gives start 2 and length 5.
  if (rest != std::string_view::npos && rest + 3 <= line.size() &&
      (line[rest] == 'R' || line[rest] == 'r') && (line[rest + 1] == 'E' || line[rest + 1] == 'e') &&
      (line[rest + 2] == 'M' || line[rest + 2] == 'm') &&
      (rest + 3 == line.size() || !IsNameCharacter(static_cast<unsigned char>(line[rest + 3])))) {
    stretches.push_back({rest, line.size() - rest, TokenClass::Comment});
    return stretches;
  }
  std::size_t quote = line.find('\'', scanned_to);
  if (quote != std::string_view::npos) {
    // Only blanks may stand between the last token and the quote; otherwise the quote lies in text
    // the scanner did not get through and starts no comment. In "x = 1 ' note" scanning ends at 5
    // and the quote is at 6, giving a stretch of length 6.
    bool blank_between = std::all_of(line.begin() + static_cast<std::ptrdiff_t>(scanned_to),
                                     line.begin() + static_cast<std::ptrdiff_t>(quote),
                                     [](char c) { return c == ' ' || c == '\t'; });
    if (blank_between) stretches.push_back({quote, line.size() - quote, TokenClass::Comment});
  }
  return stretches;
}

}  // namespace tessarin
