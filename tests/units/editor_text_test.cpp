// The text rules of program windows: escapes in find texts, finding with and without case and by word, lines
// for Where, and the token classes that colour a line.
#include "editor_text.h"

#include <gtest/gtest.h>

#include <set>

#include "commands.h"

namespace tessarin {
namespace {

// In the table each doubled backslash is one character of input, so the cases cover a backslash
// before a known letter, before itself, before an unknown letter (the letter alone stays) and at
// the very end, where it is dropped. A line break expands to CR LF, matching the line ends of the
// window text it is searched in.
TEST(EditorTextTest, EscapesInFindTexts) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a\\tb", "a\tb"}, {"x\\", "x"}, {"one\\ntwo", "one\r\ntwo"}, {"\\\\", "\\"}, {"\\q", "q"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeSearchText(c.text, kFindPatternLimit), c.expected) << c.text;
  // An overlong text is cut to the limit instead of being refused.
  EXPECT_EQ(UnescapeSearchText(std::string(200, 'z'), kFindPatternLimit).size(), kFindPatternLimit);
}

// Ranges are byte offsets with the end excluded. The first line fills 0 to 10 and its CR LF 11 and
// 12, so "count" on the second line is 13 to 18. Changing the text shifts every expected range
// after the change. With a limit of 17 that match ends one byte too late, and by word the one
// inside "counter" does not count either.
TEST(EditorTextTest, FindsWithCaseAndByWord) {
  const std::string text = "counter = 1\r\ncount=1\r\nCOUNT\r\na-b";
  struct Case {
    const char* pattern;
    std::size_t from;
    bool case_sensitive;
    bool by_word;
    // Holds nullopt where no match is expected, as when case rules out COUNT and the search
    // already starts past the lower-case word.
    std::optional<TextRange> expected;
  } cases[] = {
      {"count", 0, false, false, TextRange{0, 5}},
      {"count", 0, false, true, TextRange{13, 18}},     // not inside counter
      {"count", 14, false, true, TextRange{22, 27}},    // COUNT, case-blind
      {"count", 14, true, true, std::nullopt},
      {"=1", 0, false, false, TextRange{18, 20}},
      {"\r", 0, false, false, TextRange{11, 12}},
      {"-", 0, false, false, TextRange{30, 31}},        // folding letters only: '-' never matches CR
      {"\r\n", 0, false, false, TextRange{11, 13}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindInText(text, c.pattern, c.from, text.size(), c.case_sensitive, c.by_word), c.expected)
        << c.pattern << " from " << c.from;
  }
  // The limit ends the search: a match must end at or before it.
  EXPECT_FALSE(FindInText(text, "count", 1, 17, false, true));
  // Accented letters fold too.
  EXPECT_EQ(FindInText("\xC9T\xC9", "\xE9t\xE9", 0, 3, false, false), (TextRange{0, 3}));
}

TEST(EditorTextTest, LinesForWhere) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "last";
  EXPECT_EQ(LineOfPosition(text, 0), 1);
  EXPECT_EQ(LineOfPosition(text, text.size()), 21);
  EXPECT_EQ(text.substr(LineStartPosition(text, 3), 6), "line 3");
  EXPECT_EQ(text.substr(LineStartPosition(text, 9999)), "last");  // past the end: the last line
  // Starting two characters into the line shows that the range reaches back to the line's start;
  // it stops before the CR LF.
  TextRange third = LineRangeAt(text, LineStartPosition(text, 3) + 2);
  EXPECT_EQ(text.substr(third.start, third.end - third.start), "line 3");
}

// The whole list is compared, so order counts and so do omissions: x, the operator, the brackets
// and the comma must yield no stretch. A string keeps its quotes, and a comment runs from its
// apostrophe to the end of the line.
TEST(EditorTextTest, ColoursTokensByTheirClass) {
  const std::string line = "IF x > 1.5 THEN PRINT Len(\"ab\"), _Close ' note";
  std::vector<std::pair<std::string, TokenClass>> seen;
  // A stretch carries a start and a length, unlike TextRange with its start and end.
  for (const ColouredStretch& s : ColourLine(line)) seen.emplace_back(line.substr(s.start, s.length), s.token_class);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, TokenClass>>{{"IF", TokenClass::Keyword},
                                                                   {"1.5", TokenClass::Number},
                                                                   {"THEN", TokenClass::Keyword},
                                                                   {"PRINT", TokenClass::Keyword},
                                                                   {"Len", TokenClass::Builtin},
                                                                   {"\"ab\"", TokenClass::String},
                                                                   {"_Close", TokenClass::Constant},
                                                                   {"' note", TokenClass::Comment}}));
}

TEST(CommandTableTest, KeysAndEnabledStatesFollowTheRunState) {
  // Every number appears once; the product's accelerators that reuse editing keys are the frame's.
  std::set<int> numbers;
  for (const CommandEntry& e : CommandTable()) EXPECT_TRUE(numbers.insert(e.number).second) << e.number;
  // The result is dereferenced unchecked, so a command missing from the table would crash here,
  // not fail an expectation.
  EXPECT_EQ(FindCommand(command::kFindAgain)->keys[0], "Ctrl+A");
  EXPECT_EQ(FindCommand(command::kInstant)->keys[0], "Ctrl+Z");
  EXPECT_EQ(FindCommand(command::kStop)->keys[0], "Ctrl+C");
  EXPECT_EQ(FindCommand(command::kExecute)->keys[0], "Ctrl+X");
  EXPECT_EQ(FindCommand(command::kShowVariables)->keys[0], "Ctrl+V");

  CommandSituation idle;
  idle.active = ActiveKind::ProgramWindow;
  idle.text_empty = false;
  idle.modified = true;
  idle.instant_range_empty = false;
  // Copied after the fields above are set, so the two situations differ in the running flag alone
  // and any difference in the table below comes from it.
  CommandSituation running = idle;
  running.running = true;
  struct Case {
    int number;
    bool idle_enabled;
    bool running_enabled;
  } cases[] = {
      {command::kGo, true, false},       {command::kStop, true, true},    {command::kNew, true, false},
      {command::kSave, true, false},     {command::kFind, true, false},   {command::kClearAll, true, false},
      {command::kResetProgram, false, false}, {command::kShowVariables, true, true}, {command::kExit, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandEnabled(c.number, idle), c.idle_enabled) << c.number;
    EXPECT_EQ(CommandEnabled(c.number, running), c.running_enabled) << c.number;
  }
  CommandSituation no_window;
  // Go is enabled in the idle situation, so the refusal comes from the fields left at their
  // defaults here.
  EXPECT_FALSE(CommandEnabled(command::kGo, no_window));
  EXPECT_FALSE(CommandEnabled(command::kFindAgain, idle));  // no find text yet
}

}  // namespace
}  // namespace tessarin
