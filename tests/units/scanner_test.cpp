// The scanner's tokens, compared as a readable dump, and its line handling.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scanner.h"
#include "value_store.h"

namespace tessarin {
namespace {

// Collects the code of each raised error in order and drops the arguments, so a test can check
// which error came and that no other did. Warnings leave no trace, so an empty list of codes says
// nothing about them.
class RecordingDiagnostics final : public Diagnostics {
 public:
  bool Raise(MessageCode code, MessageArg, MessageArg) override {
    codes.push_back(code);
    pending = true;
    return false;
  }
  void Warn(MessageCode, MessageArg, MessageArg) override {}
  bool ReportStop(bool) override { return false; }
  bool ErrorPending() const override { return pending; }
  // Clears only the flag. The list of codes keeps the error, so a test still sees one that was
  // raised and then cleared.
  void ClearErrorPending() override { pending = false; }
  bool ProgramRunning() const override { return true; }
  std::vector<MessageCode> codes;
  bool pending = false;
};

// One source line and the dump expected for it. An entry is a token number, followed by ':' and a
// text or value, by '#' and a number, or by nothing.
struct DumpCase {
  const char* line;
  const char* dump;
};

TEST(Scanner, TokenDumps) {
  // The less obvious rows: in 1E no digit follows the exponent letter, so E becomes a token of its
  // own; in 1..3 the two dots stay one token, 10, instead of ending the number; a doubled quote
  // inside a string gives one quote; a string left open comes out as 255 with its opening quote;
  // the byte A0 separates tokens as a blank does; and a name such as _center dumps as its value,
  // -16.
  const DumpCase cases[] = {
      {"x = 1", "18:x 35:= 15:1 14"},
      {"123456789 12345678901", "15:123456789 16:12345678901 14"},
      {"1E5 1e+5 1E", "16:100000 16:100000 15:1 18:E 14"},
      {".5 5. 1.5E-3", "16:0.5 16:5 16:0.0015 14"},
      {"x[1..3]", "18:x 6 16:1 10 15:3 7 14"},
      {"\"a\"\"b\" \"\"", "17:a\"b 17: 14"},
      {"\"open", "255:\"open 14"},
      {"a <= b <> c >= d < e > f", "18:a 39:<= 18:b 34:<> 18:c 37:>= 18:d 38:< 18:e 36:> 18:f 14"},
      {"print PRINT Print", "92:print 92:PRINT 92:Print 14"},
      {"_center _DEFAULT", "15:-16 15:-64 14"},
      {"Left$(s, 2)", "19#125 1 18:s 3 15:2 2 14"},
      {"FileClose 1", "20#100 15:1 14"},
      {"LogSetProc", "21#183 14"},
      {"x & y", "18:x 255:& 18:y 14"},
      {"x ' comment", "18:x 14"},
      {"REM comment", "14"},
      {"a.b:c;d,e#{}", "18:a 5 18:b 8 18:c 4 18:d 3 18:e 9 11 12 14"},
      {"x\xA0y", "18:x 18:y 14"},
      {"2^3*4/5\\6 MOD 7", "15:2 27:^ 15:3 28:* 15:4 29:/ 15:5 30:\\ 15:6 31:MOD 15:7 14"},
      {"_HPxlPerInch _CCStyle", "15:96 15:65536 14"},
  };
  for (const DumpCase& c : cases) {
    // A fresh recorder and store for each row keep a pending error or a stored name from reaching
    // the next one.
    RecordingDiagnostics diagnostics;
    ValueStore store(diagnostics);
    EXPECT_EQ(Scanner::DumpTokens(c.line, store, diagnostics), c.dump) << "line: " << c.line;
  }
}

TEST(Scanner, LinesAndStatements) {
  RecordingDiagnostics diagnostics;
  ValueStore store(diagnostics);
  Scanner scanner(store, diagnostics);
  // Six lines: a comment, an empty line, a REM line, then x, y and y2. The fifth ends in a bare
  // LF, the others in CR LF.
  Source source(SourceKind::ProgramFile, "t.tsn", "' comment\r\n\r\nREM x\r\nx = 1\r\n  y\ny2\r\n");
  LineCursor cursor{&source, static_cast<std::uint32_t>(source.text().size()), 0, 0};
  scanner.set_cursor(&cursor);
  // The first three lines hold no statement, so a single call passes over them and stops at x.
  ASSERT_TRUE(scanner.NextStatement());
  EXPECT_EQ(scanner.token_text(), "x");
  EXPECT_EQ(Scanner::LineNumber(source.text(), cursor.line_start, false), 4);
  // The rest of the line, "= 1", has not been read; the call still moves on to the next line.
  ASSERT_TRUE(scanner.NextStatement());
  EXPECT_EQ(scanner.token_text(), "y");
  // The start is an offset within the line, counted from 0, so the two leading blanks give 2.
  EXPECT_EQ(scanner.token_start(), 2);
  ASSERT_TRUE(scanner.NextStatement());  // a bare LF also ends a line
  EXPECT_EQ(scanner.token_text(), "y2");
  EXPECT_EQ(Scanner::LineNumber(source.text(), cursor.line_start, false), 6);
  // Running out of lines returns false as an error would; the token and the empty list of codes
  // tell the two apart.
  EXPECT_FALSE(scanner.NextStatement());
  EXPECT_EQ(scanner.token(), tok::kEndOfSource);
  EXPECT_TRUE(diagnostics.codes.empty());
}

TEST(Scanner, LineLengthLimit) {
  // The two lengths on either side of the limit. With CR LF the first text has 513 characters and
  // is still accepted, so the line end does not count.
  for (int length : {511, 512}) {
    RecordingDiagnostics diagnostics;
    ValueStore store(diagnostics);
    Scanner scanner(store, diagnostics);
    Source source(SourceKind::ProgramFile, "t.tsn", std::string(static_cast<std::size_t>(length), 'x') + "\r\n");
    LineCursor cursor{&source, static_cast<std::uint32_t>(source.text().size()), 0, 0};
    scanner.set_cursor(&cursor);
    bool ok = scanner.FetchLine();
    if (length == 511) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(diagnostics.codes.empty());
    } else {
      EXPECT_FALSE(ok);
      ASSERT_EQ(diagnostics.codes.size(), 1u);
      EXPECT_EQ(diagnostics.codes[0], msg::LineTooLong);
    }
  }
}

TEST(Scanner, NeverReadsPastAShortenedSource) {
  RecordingDiagnostics diagnostics;
  ValueStore store(diagnostics);
  Scanner scanner(store, diagnostics);
  Source source(SourceKind::ProgramFile, "t.tsn", "abc = 1\r\n");
  // A cursor left behind by a longer text: offsets past the end give the end of the source.
  LineCursor cursor{&source, 400, 300, 300};
  scanner.set_cursor(&cursor);
  EXPECT_FALSE(scanner.FetchLine());
  EXPECT_EQ(scanner.token(), tok::kEndOfSource);
  EXPECT_EQ(scanner.CurrentLine(), "**** EOF ****");
  // Offset 0 is inside the text again, but position 100 lies beyond the 7 characters of the line.
  // The call succeeds and leaves the scanner at the end of the line.
  EXPECT_TRUE(scanner.Reposition(0, 100));
  EXPECT_EQ(scanner.token(), tok::kEndOfLine);
}

// A cached line is read in place: when its text goes (replaced, or the source dropped) while the scanner stands
// on it, the scanner goes on with the line as it read it, as a stopped program's report shows it.
TEST(Scanner, KeepsItsLineWhenTheTextGoes) {
  enum class Going { kReplaced, kDropped, kScannerFirst };
  for (Going going : {Going::kReplaced, Going::kDropped, Going::kScannerFirst}) {
    RecordingDiagnostics diagnostics;
    ValueStore store(diagnostics);
    // Source and scanner are held by pointers so that either can be destroyed first, in the middle
    // of a pass.
    auto source = std::make_unique<Source>(SourceKind::ProgramFile, "t.tsn", "x = 1\nlonger_name = 22 + 333\n");
    LineCursor cursor{source.get(), static_cast<std::uint32_t>(source->text().size()), 0, 0};
    auto scanner = std::make_unique<Scanner>(store, diagnostics);
    scanner->set_cursor(&cursor);
    // The first reading caches the lines; the second replays the second line from its cache.
    for (int pass = 0; pass < 2; ++pass) {
      cursor.next_line = 0;
      ASSERT_TRUE(scanner->NextStatement());
      ASSERT_TRUE(scanner->NextStatement());
      ASSERT_EQ(scanner->token_text(), "longer_name");
    }
    // Without a cached line the checks below would pass without testing a line read in place.
    ASSERT_NE(scanner->cached_line(), nullptr);
    switch (going) {
      // The new text shares no character with the old line except the line end, so a scanner still
      // reading from the source would show z's.
      case Going::kReplaced: source->ReplaceText(std::string(64, 'z') + "\n"); break;
      case Going::kDropped:
        source.reset();
        // The cursor holds a plain pointer, which has to be cleared by hand once the source is
        // gone.
        cursor.source = nullptr;
        break;
      case Going::kScannerFirst:
        scanner.reset();
        source->ReplaceText("y = 2\n");  // the source must not tell a scanner that is gone
        EXPECT_EQ(source->text(), "y = 2\n");
        // Goes on to the next value of the loop, because the checks after the switch need a living
        // scanner.
        continue;
    }
    EXPECT_EQ(scanner->line(), "longer_name = 22 + 333");
    EXPECT_EQ(scanner->token_text(), "longer_name");
    // These tokens had not been read when the text went, so they show that the whole line was kept
    // and not just the current token.
    EXPECT_EQ(scanner->NextToken(), tok::kEqual);
    EXPECT_EQ(scanner->NextToken(), tok::kInteger);
    EXPECT_EQ(scanner->integer_value(), 22);
    EXPECT_EQ(scanner->NextToken(), tok::kPlus);
    EXPECT_EQ(scanner->NextToken(), tok::kInteger);
    EXPECT_EQ(scanner->token_text(), "333");
    EXPECT_TRUE(diagnostics.codes.empty());
  }
}

}  // namespace
}  // namespace tessarin
