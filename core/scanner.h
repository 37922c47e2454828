// The source scanner: fetches the current line of the source that the top call frame executes, and scans
// it token by token. Each line is scanned once per version of its source: its text and tokens are kept in the
// source's line cache and replayed on the next execution, exactly as a scan would find them.
// The scanner never looks a name up in the symbol table on its own; LookupToken does that on request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "language_limits.h"
#include "source.h"
#include "value_store.h"

namespace tessarin {

// Token codes.
namespace tok {
inline constexpr int kOpenParen = 1;
inline constexpr int kCloseParen = 2;
inline constexpr int kComma = 3;
inline constexpr int kSemicolon = 4;
inline constexpr int kPeriod = 5;
inline constexpr int kOpenBracket = 6;
inline constexpr int kCloseBracket = 7;
inline constexpr int kColon = 8;
inline constexpr int kHash = 9;
inline constexpr int kDotDot = 10;
inline constexpr int kOpenBrace = 11;
inline constexpr int kCloseBrace = 12;
inline constexpr int kSystemValue = 13;  // inside the name table only
inline constexpr int kEndOfLine = 14;
inline constexpr int kInteger = 15;      // integer constant or named constant
inline constexpr int kReal = 16;
inline constexpr int kString = 17;
inline constexpr int kName = 18;
inline constexpr int kFunction = 19;
inline constexpr int kProcedure = 20;
inline constexpr int kSetProc = 21;
inline constexpr int kNot = 22;
inline constexpr int kIn = 23;
inline constexpr int kMm = 24;
inline constexpr int kPxl = 25;
inline constexpr int kPct = 26;
inline constexpr int kPower = 27;
inline constexpr int kMultiply = 28;
inline constexpr int kDivide = 29;
inline constexpr int kBackslash = 30;
inline constexpr int kMod = 31;
inline constexpr int kPlus = 32;
inline constexpr int kMinus = 33;
inline constexpr int kNotEqual = 34;
inline constexpr int kEqual = 35;
inline constexpr int kGreater = 36;
inline constexpr int kGreaterEqual = 37;
inline constexpr int kLess = 38;
inline constexpr int kLessEqual = 39;
inline constexpr int kAnd = 40;
inline constexpr int kOr = 41;
inline constexpr int kXor = 42;
inline constexpr int kEqv = 43;
inline constexpr int kImp = 44;
inline constexpr int kRealType = 50;
inline constexpr int kLong = 51;
inline constexpr int kDword = 52;
inline constexpr int kIntegerType = 53;
inline constexpr int kWord = 54;
inline constexpr int kChar = 55;
inline constexpr int kByte = 56;
inline constexpr int kPointer = 57;
inline constexpr int kStructure = 58;
inline constexpr int kEnd = 64;
inline constexpr int kIf = 65;
inline constexpr int kElse = 66;
inline constexpr int kElseIf = 67;
inline constexpr int kWhile = 68;
inline constexpr int kSelect = 69;
inline constexpr int kCase = 70;
inline constexpr int kLoop = 71;
inline constexpr int kFor = 72;
inline constexpr int kNext = 73;
inline constexpr int kFunc = 74;
inline constexpr int kProc = 75;
inline constexpr int kEndOfSource = 76;  // also the program level's block kind ("PROGRAM")
inline constexpr int kBeep = 80;
inline constexpr int kClear = 81;
inline constexpr int kExecute = 82;
inline constexpr int kExit = 83;
inline constexpr int kExport = 84;
inline constexpr int kExternal = 85;
inline constexpr int kIdle = 86;
inline constexpr int kInput = 87;
inline constexpr int kLflush = 88;
inline constexpr int kLocal = 89;
inline constexpr int kLprint = 90;
inline constexpr int kLrowprint = 91;
inline constexpr int kPrint = 92;
inline constexpr int kRandomize = 93;
inline constexpr int kReset = 94;
inline constexpr int kReturn = 95;
inline constexpr int kRowprint = 96;
inline constexpr int kRun = 97;
inline constexpr int kShell = 98;
inline constexpr int kStop = 99;
inline constexpr int kAs = 112;
inline constexpr int kAlias = 113;
inline constexpr int kCustomControls = 114;
inline constexpr int kIs = 115;
inline constexpr int kMacro = 116;       // also the macro level's block kind
inline constexpr int kProgram = 117;
inline constexpr int kQOptParam = 118;
inline constexpr int kQNOptParams = 119;
inline constexpr int kQOptMod = 120;
inline constexpr int kQNOptMods = 121;
inline constexpr int kQVar = 122;
inline constexpr int kStep = 123;
inline constexpr int kSystem = 124;
inline constexpr int kThen = 125;
inline constexpr int kTo = 126;
inline constexpr int kUsing = 127;
inline constexpr int kBad = 255;         // a character that is not allowed, or a string without its closing quote
}  // namespace tok

// A place in a complete cached line, to go back to without fetching the line again (see Scanner::Resume).
struct ReplayMark {
  CachedLine* line = nullptr;
  const Source* source = nullptr;
  std::uint64_t version = 0;
  std::uint32_t index = 0;
};

// Where a frame reads: its source and its two offsets.
struct LineCursor {
  Source* source = nullptr;
  std::uint32_t length = 0;      // characters of the text that may be read
  std::uint32_t next_line = 0;   // start of the next line to read
  std::uint32_t line_start = 0;  // start of the line being executed
};

// System values the scanner turns into integer constants.
struct ScreenMetrics {
  int horizontal_pixels_per_inch = 96;
  int vertical_pixels_per_inch = 96;
};

// The value of a string constant's token text: the text between the quotes, with every "" reduced to " when the
// scan found doubled quotes.
std::string StringConstantValue(std::string_view text, bool doubled_quotes);

class Scanner final : public LineTextReader {
 public:
  Scanner(ValueStore& store, Diagnostics& diagnostics);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  void set_cursor(LineCursor* cursor) { cursor_ = cursor; }
  LineCursor* cursor() const { return cursor_; }
  void set_screen_metrics(ScreenMetrics metrics) { metrics_ = metrics; }

  // Scans the next token; at the end of the line, first fetches the next line (token 76 at the end of the
  // source). Returns the token code; after "Line too long." the token is 76 and an error is pending.
  int NextToken() {
    // The next token of a complete cached line, replayed in place, mostly.
    // The cached line is read only once the source is known to be the one it was made from, unchanged.
    if (cached_ != nullptr && cur_.token != tok::kEndOfLine && cur_.token != tok::kEndOfSource && cursor_ != nullptr &&
        cursor_->source == cached_source_ && cached_source_->version() == cached_version_ && cached_->complete) {
      const std::size_t i = replay_index_;
      if (i < cached_->tokens.size()) {
        const CachedToken& next = cached_->tokens[i];
        if (next.scan_from == position_ && !next.system_value) {
          cur_ = next;
          current_index_ = i;
          replay_index_ = i + 1;
          position_ = cur_.end;
          symbol_ = kNoValue;
          return cur_.token;
        }
      }
    }
    return NextTokenScanned();
  }
  // Skips to the first token of the next non-empty line; false at the end of the source.
  bool NextStatement();
  // Reads the line at cursor->line_start again and positions the scanner at the token starting at offset.
  bool Reposition(std::uint32_t line_start, int token_offset);
  // The current token as a mark for Resume (no line when the token was not replayed from a complete line).
  ReplayMark Mark() const;
  // Repositions as Reposition does; when the mark still names that token of the unchanged line, straight from
  // the cache.
  bool Resume(const ReplayMark& mark, std::uint32_t line_start, int token_offset);
  // Fetches the line at the cursor's next-line offset and scans its first token.
  bool FetchLine();
  // Fetches `line`, a line of the cursor's source's cache, as FetchLine would fetch it from there.
  bool PlaceAt(CachedLine& line);
  // The machine has run cached lines of the cursor's source by itself, the last of them `line`: goes on as
  // NextStatement does after it (the next line fetched is linked to it).
  bool NextStatementAfter(CachedLine& line);
  // Ignores the rest of the current line: the token becomes end of line. A cached line still being recorded
  // is scanned to its end first, so that its next execution replays it.
  void SkipRestOfLine();
  // Sets the scanner to end of source with an empty line (interpreter reset).
  void Reset();

  // Looks a name token up in the symbol table (find only, or find else create global). A user procedure or
  // function becomes token 20 or 19. Returns the descriptor (kNoValue when not found or on failure).
  ValueId LookupToken(bool create);
  ValueId DeclareToken(int level);

  int token() const { return cur_.token; }
  std::string_view token_text() const { return line_.substr(cur_.start, cur_.length); }
  std::string TokenName() const;  // at most 16 characters of a name token
  int token_start() const { return cur_.start; }
  int token_length() const { return cur_.length; }
  bool looked_up() const { return !cur_.name; }
  ValueId symbol() const { return symbol_; }
  std::uint16_t hash() const { return cur_.hash; }
  std::int32_t integer_value() const { return cur_.integer_value; }
  double real_value() const { return cur_.real_value; }
  int builtin_number() const { return cur_.builtin_code; }
  int builtin_parameters() const { return cur_.builtin_info & 0x0F; }
  // The value of a string constant: the text between the quotes with every "" reduced to ".
  std::string StringValue() const;

  // The cached line whose tokens are being replayed, and the index of the current token in it; null / npos when
  // the current token was scanned afresh.
  CachedLine* cached_line() const { return current_index_ != kNoTokenIndex ? cached_ : nullptr; }
  std::size_t token_index() const { return current_index_; }
  static constexpr std::size_t kNoTokenIndex = static_cast<std::size_t>(-1);
  // Makes the cached line's token `index` the current one, as if the tokens before it had been scanned. A
  // complete line of the unchanged source is placed at the token straight from its record.
  void JumpToToken(std::size_t index) {
    if (cached_->complete && cursor_ != nullptr && cursor_->source != nullptr &&
        cursor_->source->version() == cached_version_) {
      const CachedToken& next = cached_->tokens[index];
      if (!next.system_value) {
        cur_ = next;
        current_index_ = index;
        replay_index_ = index + 1;
        position_ = cur_.end;
        symbol_ = kNoValue;
        return;
      }
    }
    JumpToTokenScanned(index);
  }

  std::string_view line() const { return line_; }
  // "**** unable to get source ****" / "**** EOF ****" / the line, for reports.
  std::string CurrentLine() const;
  bool line_available() const { return line_valid_; }
  // 1-based line number of the line starting at offset (a position past the end counts as the line after the last).
  static int LineNumber(std::string_view text, std::uint32_t offset, bool encrypted);

  // A readable dump of the tokens of one line, for tests and debugging: "18:x 35:= 15:1".
  static std::string DumpTokens(std::string_view line, ValueStore& store, Diagnostics& diagnostics);

 private:
  int NextTokenScanned();
  void JumpToTokenScanned(std::size_t index);
  void ScanToken();
  void ScanFresh();
  bool Replay();
  void TakeToken(std::size_t index);
  // Makes `line`, a line of `source`'s cache, the line being scanned (no token taken yet).
  void UseCachedLine(CachedLine& line, Source& source) {
    line_ = line.text;
    if (viewed_ != &source) ViewSource(source);
    line_valid_ = true;
    cursor_->line_start = line.start;
    cursor_->next_line = line.next_line;
    cached_ = &line;
    cached_version_ = source.version();
    cached_source_ = &source;
    replay_index_ = 0;
  }
  // The source whose cached lines' text the scanner reads in place from now on.
  void ViewSource(Source& source);
  void Record(int scan_from);
  // The line to scan becomes the text read into own_.
  void UseOwnText() { line_ = own_; }
  void LineTextGoing(const Source& source) override;

  ValueStore& store_;
  Diagnostics& diagnostics_;
  LineCursor* cursor_ = nullptr;
  ScreenMetrics metrics_;

  // The line being scanned: a cached line's text, read in place, or own_, the text read from the source. A cached
  // line's text lives exactly as long as its source's version: the source tells the scanner before it goes
  // (viewed_ is the source it will tell), and the line's text is then copied into own_.
  std::string_view line_;
  std::string own_;
  Source* viewed_ = nullptr;
  bool line_valid_ = false;
  int position_ = 0;  // next character to scan
  // The current token: its code, place and values, in the form the line cache keeps (name: still to be looked up).
  CachedToken cur_ = InitialToken();
  static constexpr CachedToken InitialToken() {
    CachedToken t;
    t.token = tok::kEndOfSource;
    return t;
  }
  ValueId symbol_ = kNoValue;

  // The cached line being executed (null when the line is not cached), the source version it belongs to, and
  // the index of the token the next scan is expected to replay.
  CachedLine* cached_ = nullptr;
  std::uint64_t cached_version_ = 0;
  const Source* cached_source_ = nullptr;
  std::size_t replay_index_ = 0;
  std::size_t current_index_ = kNoTokenIndex;
};

}  // namespace tessarin
