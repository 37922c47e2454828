// The string and statistics built-ins where a program cannot easily reach: the case rule of _CaseSensitive, the
// century split of StrToDate, an unavailable clipboard, the number reader, the rank rule, and sorts of many
// elements (checked against an independent ordering) and their break poll.
#include "string_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"
#include "statistics.h"

namespace tessarin {
namespace {

class StringSession : public ::testing::Test {
 protected:
  StringSession() : session(print_log, error_log, boxes) {}

  // Runs the program and gives its printed lines; the run must succeed.
  std::vector<std::string> Printed(const std::string& text) {
    print_log.lines.clear();
    EXPECT_TRUE(session.RunProgramText("t.tsn", text)) << LastError();
    return print_log.lines;
  }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

TEST_F(StringSession, CaseSensitiveZeroFoldsBit20InInStrSubStrAndStatSort) {
  const std::string program =
      "t = StatSort({\"b\", \"A\", \"a\", \"B\"})\n"
      "PRINT InStr(\"Hello\", \"L\"), SubStr$(\"aXbx\", \"x\", \"-\"), t[1] + t[2] + t[3] + t[4]\n";
  EXPECT_EQ(Printed(program), std::vector<std::string>{"0\taXb-\tABab"});
  session.interpreter().system().case_sensitive = 0;
  // Ties keep their index order, so the folded sort is fully determined.
  EXPECT_EQ(Printed(program), std::vector<std::string>{"3\ta-b-\tAabB"});
  // Bit 0x20 is cleared in every byte, not only in letters: '@' (0x40) and '`' (0x60) meet.
  EXPECT_EQ(Printed("PRINT InStr(\"x`\", \"@\")\n"), std::vector<std::string>{"2"});
}

TEST_F(StringSession, StrToDateFollowsTheCenturySplit) {
  const std::string program =
      "PRINT StrToDate(\"1/1/49\") = StrToDate(\"1/1/2049\"), StrToDate(\"1/1/50\") = StrToDate(\"1/1/1950\")\n";
  EXPECT_EQ(Printed(program), std::vector<std::string>{"1\t1"});
  session.interpreter().system().century_split = 40;
  EXPECT_EQ(Printed(program), std::vector<std::string>{"0\t1"});
}

TEST_F(StringSession, AnUnavailableClipboardGivesEmptyTextAndZero) {
  session.clipboard().set_available(false);
  EXPECT_EQ(Printed("PRINT ClipSet(\"x\"), \"[\" + ClipGet() + \"]\"\n"), std::vector<std::string>{"0\t[]"});
  session.clipboard().set_available(true);
  EXPECT_EQ(Printed("PRINT ClipSet(\"x\"), \"[\" + ClipGet() + \"]\"\n"), std::vector<std::string>{"1\t[x]"});
}

TEST(ReadNumber, AcceptsOnlyANumberBetweenBlanks) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"  12.5  ", 12.5}, {"12,5", std::nullopt}, {"1e3", 1000.0},        {"-.5", -0.5},        {"+7", 7.0},
      {"5.", 5.0},        {".", std::nullopt},    {"1..2", std::nullopt}, {"1e", std::nullopt}, {"\t-2E+2\n", -200.0},
      {"", std::nullopt}, {"12 x", std::nullopt}, {"1e-999", 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(ReadNumber("1e999"), std::numeric_limits<double>::infinity());
  // Only 256 characters after the leading blanks are read: a number longer than that is not one.
  EXPECT_EQ(ReadNumber(std::string(255, '1') + " "), std::stod(std::string(255, '1')));
  EXPECT_EQ(ReadNumber(std::string(300, '1')), std::stod(std::string(256, '1')));
}

TEST(FindText, FindsFromThePositionWithEitherCaseRule) {
  EXPECT_EQ(FindText("abcabc", "bc", 2, true), 4u);
  EXPECT_EQ(FindText("abcABC", "BC", 0, true), 4u);
  EXPECT_EQ(FindText("abcABC", "BC", 0, false), 1u);
  EXPECT_EQ(FindText("abc", "abcd", 0, false), std::string_view::npos);
  EXPECT_EQ(FindText("abc", "", 3, true), 3u);
}

TEST(RanksOfSorted, ARunOfKEqualValuesGetsItsFirstPositionPlusOneOverK) {
  EXPECT_EQ(RanksOfSorted(std::vector<double>{10, 20, 20, 30}), (std::vector<double>{1, 2.5, 2.5, 4}));
  const std::vector<double> three = RanksOfSorted(std::vector<double>{1, 2, 7, 7, 7});
  EXPECT_EQ(three[0], 1.0);
  EXPECT_EQ(three[1], 2.0);
  for (int i = 2; i < 5; ++i) EXPECT_DOUBLE_EQ(three[i], 3.0 + 1.0 / 3.0);
}

// A pseudo-random sequence with many repeated keys, built in the program itself.
const char* kManyKeys =
    "n = 5000\n"
    "x = 0\n"
    "FOR i = 1 TO n\n"
    "  x = (x * 37 + 11) MOD 997\n"
    "  v[i] = x\n"
    "NEXT\n";

TEST_F(StringSession, StatSortOfManyElementsIsOrderedAndKeepsTheData) {
  std::string program = std::string(kManyKeys) +
                        "s = StatSort(v)\n"
                        "bad = 0\n"
                        "FOR i = 2 TO n\n"
                        "  IF s[i - 1] > s[i] THEN\n    bad = bad + 1\n  END IF\n"
                        "NEXT\n"
                        "PRINT bad, Sum(s) = Sum(v), EndValid(s)\n";
  EXPECT_EQ(Printed(program), std::vector<std::string>{"0\t1\t5000"});
}

TEST_F(StringSession, AStopDuringASortEndsTheRun) {
  // One statement makes 8000 elements, so the sort's own polls are what run out of budget.
  const std::string program = "v = StatUnpack({8000}, {1})\ns = StatSort(v)\nPRINT \"sorted\"\n";
  EXPECT_EQ(Printed(program), std::vector<std::string>{"sorted"});
  session.set_poll_budget(5);
  print_log.lines.clear();
  EXPECT_FALSE(session.RunProgramText("t.tsn", program));
  EXPECT_TRUE(print_log.lines.empty());
}

}  // namespace
}  // namespace tessarin
