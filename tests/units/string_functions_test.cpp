// The string and statistics built-ins where a program cannot easily reach: the case rule of _CaseSensitive, the
// century split of StrToDate, an unavailable clipboard, the number reader, the rank rule, sorts of many elements
// (checked against an independent ordering) and their break poll; and SPrint, SetFormat and QFormat where the
// result is best read from the value store (bytes a Log would not show, lengths, the format lists themselves).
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

  ValueStore& store() { return session.interpreter().store(); }
  ValueId Global(const char* name) { return store().LookupName(name, -1, ValueStore::Lookup::FindOnly); }
  // The text of a global alpha scalar left by the last run; a marker when there is none.
  std::string TextOf(const char* name) {
    const ValueId id = Global(name);
    if (id == kNoValue || !store().desc(id).defined() || store().type(id) != ValueType::Alpha) return "<no text>";
    return std::string(store().Text(id));
  }
  const std::vector<std::string>& RealList() { return *session.formats().ListOf(ValueType::Real); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

TEST_F(StringSession, CaseSensitiveZeroFoldsBit20InInStrSubStrAndStatSort) {
  const std::string program =
      "t = StatSort({\"b\", \"A\", \"a\", \"B\"})\n"
      "PRINT InStr(\"Hello\", \"L\"), SubStr$(\"aXbx\", \"x\", \"-\"), t[1] + t[2] + t[3] + t[4]\n";
  EXPECT_EQ(Printed(program), std::vector<std::string>{"     0.0000\taXb-\tABab"});
  session.interpreter().system().case_sensitive = 0;
  // Ties keep their index order, so the folded sort is fully determined.
  EXPECT_EQ(Printed(program), std::vector<std::string>{"     3.0000\ta-b-\tAabB"});
  // Bit 0x20 is cleared in every byte, not only in letters: '@' (0x40) and '`' (0x60) meet.
  EXPECT_EQ(Printed("PRINT InStr(\"x`\", \"@\")\n"), std::vector<std::string>{"     2.0000"});
}

TEST_F(StringSession, StrToDateFollowsTheCenturySplit) {
  const std::string program =
      "PRINT StrToDate(\"1/1/49\") = StrToDate(\"1/1/2049\"), StrToDate(\"1/1/50\") = StrToDate(\"1/1/1950\")\n";
  EXPECT_EQ(Printed(program), std::vector<std::string>{"     1.0000\t     1.0000"});
  session.interpreter().system().century_split = 40;
  EXPECT_EQ(Printed(program), std::vector<std::string>{"     0.0000\t     1.0000"});
}

TEST_F(StringSession, AnUnavailableClipboardGivesEmptyTextAndZero) {
  session.clipboard().set_available(false);
  EXPECT_EQ(Printed("PRINT ClipSet(\"x\"), \"[\" + ClipGet() + \"]\"\n"), std::vector<std::string>{"     0.0000\t[]"});
  session.clipboard().set_available(true);
  EXPECT_EQ(Printed("PRINT ClipSet(\"x\"), \"[\" + ClipGet() + \"]\"\n"), std::vector<std::string>{"     1.0000\t[x]"});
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
  EXPECT_EQ(Printed(program), std::vector<std::string>{"     0.0000\t     1.0000\t  5000.0000"});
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

TEST_F(StringSession, SPrintWritesANulByteAsCharacter127) {
  ASSERT_TRUE(session.RunProgramText("t.tsn", "s = SPrint(\"[&]\", \"a\" + Chr$(0) + \"b\")\n")) << LastError();
  EXPECT_EQ(TextOf("s"), std::string("[a") + '\x7f' + "b]");
}

TEST_F(StringSession, SPrintLaysOutATimeSpanWithItsWholeDaysAsHours) {
  // No program can make a day-0 value of more than a day's seconds, so it is put in place before the run.
  store().SetDateTime(store().LookupName("span", -1, ValueStore::Lookup::Global), DateTime{0, 90000});
  ASSERT_TRUE(session.RunProgramText("t.tsn", "s = SPrint(\"D(h1:m1)\", span)\nt = SPrint(\"D(M2/D2/Y2 h2)\", span)\n"))
      << LastError();
  EXPECT_EQ(TextOf("s"), "25:00");
  EXPECT_EQ(TextOf("t"), "1/1/1900 25");
}

TEST_F(StringSession, SPrintGrowsItsBlockUpToTheStringLimit) {
  // Around the first block's size and its steps, and the longest string there is.
  for (int length : {1, 1023, 1024, 1025, 2049, 32766, 32767}) {
    const std::string program = "s = SPrint(\"&\", String$(" + std::to_string(length) + ", \"x\"))\n";
    ASSERT_TRUE(session.RunProgramText("t.tsn", program)) << length << ": " << LastError();
    EXPECT_EQ(TextOf("s"), std::string(static_cast<std::size_t>(length), 'x')) << length;
  }
  // Trailing text counts as well: one character past the limit is refused and the result is not made.
  EXPECT_TRUE(session.RunProgramText("t.tsn", "s = SPrint(\"&.\", String$(32766, \"x\"))\n")) << LastError();
  EXPECT_EQ(TextOf("s").size(), 32767u);
  EXPECT_FALSE(session.RunProgramText("t.tsn", "u = SPrint(\"&..\", String$(32766, \"x\"))\n"));
  EXPECT_EQ(LastError(), "Some data was lost during formatting.");
  EXPECT_EQ(TextOf("u"), "<no text>");
}

TEST_F(StringSession, AStopBetweenSPrintItemsEndsTheRun) {
  const std::string program = "s = SPrint(\"#\", 1, 2, 3, 4, 5, 6, 7, 8, 9)\n";
  ASSERT_TRUE(session.RunProgramText("t.tsn", program)) << LastError();
  EXPECT_EQ(TextOf("s"), "123456789");
  session.interpreter().store().DeleteSymbol(Global("s"), false);
  // The one statement takes fewer polls than the budget, its items more.
  session.set_poll_budget(4);
  EXPECT_FALSE(session.RunProgramText("t.tsn", program));
  EXPECT_EQ(TextOf("s"), "<no text>");
}

TEST_F(StringSession, SetFormatFindsAnEqualTextFromIndex1OnOrAppendsIt) {
  const std::size_t reals = RealList().size();
  const std::size_t alphas = session.formats().ListOf(ValueType::Alpha)->size();
  // Element 0 is never matched, so the default's text is found at 1; an integer-held real uses the real list; the
  // same text for a second variable is found, not added again.
  struct Case {
    const char* variable;
    const char* format;
    int index;  // -1: appended as the list's new last element
  } cases[] = {
      {"r", "######.####", 1}, {"r", "P(0)", 2}, {"i", "##.####^^^^^", 15}, {"r", "#.#", -1}, {"i", "#.#", -1},
      {"r", "#.#x", -1},       {"s", "&", 1},    {"d", "D(h1:m1:s1)", 2},
  };
  std::string program = "r = 1.5\ni = 1\ns = \"a\"\nd = StrToDate(\"3/7/91\")\n";
  for (const Case& c : cases) {
    std::string one = program + "SetFormat(" + c.variable + ", \"" + c.format + "\")\n";
    ASSERT_TRUE(session.RunProgramText("t.tsn", one)) << c.format << ": " << LastError();
    const ValueId id = Global(c.variable);
    const ValueType type = store().type(id);
    const std::vector<std::string>& list = *session.formats().ListOf(type);
    const int expected = c.index >= 0 ? c.index : static_cast<int>(list.size()) - 1;
    EXPECT_EQ(store().format_ref(id), expected) << c.format;
    EXPECT_EQ(list[static_cast<std::size_t>(store().format_ref(id))], c.format);
  }
  EXPECT_EQ(RealList().size(), reals + 2);  // "#.#" once, "#.#x"
  EXPECT_EQ(session.formats().ListOf(ValueType::Alpha)->size(), alphas);
  // Two variables with the same text share the element.
  ASSERT_TRUE(session.RunProgramText("t.tsn", "a = 1\nb = 2\nSetFormat(a, \"#.#\")\nSetFormat(b, \"#.#\")\n"));
  EXPECT_EQ(store().format_ref(Global("a")), store().format_ref(Global("b")));
  EXPECT_EQ(RealList().size(), reals + 2);
}

TEST_F(StringSession, SetFormatOfAFullListRaises1774AndKeepsTheVariablesFormat) {
  int added = 0;
  while (session.formats().AddFormat(ValueType::Real, "#x" + std::to_string(added)) >= 0) ++added;
  const std::size_t full = RealList().size();
  ASSERT_TRUE(session.RunProgramText("t.tsn", "x = 1\nSetFormat(x, \"P(0)\")\n")) << LastError();
  EXPECT_EQ(store().format_ref(Global("x")), 2);  // a text already there is still found
  EXPECT_FALSE(session.RunProgramText("t.tsn", "SetFormat(x, \"#.new\")\n"));
  EXPECT_EQ(LastError(), "Not enough memory to add format to predefined list.");
  EXPECT_EQ(store().format_ref(Global("x")), 2);
  EXPECT_EQ(RealList().size(), full);
}

TEST_F(StringSession, AVariablesFormatThatCannotBeUsedGivesWayToTheDefault) {
  // A format too long for a value's own format (255 characters at most) is kept in the list, but QFormat and SPrint
  // use the type's default instead; so they do for an index beyond the list.
  const std::string long_format = "#" + std::string(255, 'x');
  ASSERT_TRUE(
      session.RunProgramText("t.tsn", "x = 2\nSetFormat(x, \"" + long_format + "\")\nq = QFormat(x)\ns = SPrint(x)\n"))
      << LastError();
  EXPECT_EQ(RealList()[store().format_ref(Global("x"))], long_format);
  EXPECT_EQ(TextOf("q"), "######.####");
  EXPECT_EQ(TextOf("s"), "     2.0000");
  // Text after the last element of a value's own format is never written, so the literal text leads here.
  const std::string fits = std::string(254, 'x') + "#";
  ASSERT_TRUE(session.RunProgramText("t.tsn", "SetFormat(x, \"" + fits + "\")\nq = QFormat(x)\ns = SPrint(x)\n"));
  EXPECT_EQ(TextOf("q"), fits);
  EXPECT_EQ(TextOf("s"), std::string(254, 'x') + "2");
  store().set_format_ref(Global("x"), 9999);
  ASSERT_TRUE(session.RunProgramText("t.tsn", "q = QFormat(x)\n")) << LastError();
  EXPECT_EQ(TextOf("q"), "######.####");
}

TEST_F(StringSession, SetFormatStoresTheFormatOnlyUpToItsFirstNul) {
  ASSERT_TRUE(session.RunProgramText("t.tsn", "x = 2\nSetFormat(x, \"#.#\" + Chr$(0) + \"tail\")\ns = SPrint(x)\n"))
      << LastError();
  EXPECT_EQ(RealList()[store().format_ref(Global("x"))], "#.#");
  EXPECT_EQ(TextOf("s"), "2.0");
}

}  // namespace
}  // namespace tessarin
