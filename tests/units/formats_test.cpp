// Unit tests of the format language: every element kind laid out into exact text (rounding, widths, fill and
// currency characters, overflow, negative numbers, exponents, fractions, alpha and date-time elements), the
// predefined lists and their defaults, the sink's limits, and the messages of bad formats.
#include "formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calendar.h"
#include "message_table.h"

namespace tessarin {
namespace {

// Stands in for the program's error reporting and keeps each raised message as text, joined by " |
// ". A test that compares the texts with one message therefore also proves that no second one was
// raised.
class RecordingDiagnostics : public Diagnostics {
 public:
  // Looks the text up by the code's distance from kFirstMessageCode and puts the first argument in
  // place of each "%d"; the second argument is not used. It returns false, as ReportStop does.
  bool Raise(MessageCode code, MessageArg first, MessageArg second) override {
    std::string_view format = MessageSlotText(code - kFirstMessageCode);
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
        text += std::to_string(first.number());
        ++i;
      } else {
        text += format[i];
      }
    }
    if (!texts.empty()) texts += " | ";
    texts += text;
    ++raised;
    return false;
  }
  // Warnings leave no trace here, so a test using this class cannot notice one.
  void Warn(MessageCode, MessageArg, MessageArg) override {}
  bool ReportStop(bool) override {
    stopped = true;
    return false;
  }
  // Once something was raised this stays true for the object's life, because ClearErrorPending
  // does nothing. Checks that must start without a pending error need an object of their own.
  bool ErrorPending() const override { return raised > 0 || stopped; }
  void ClearErrorPending() override {}
  bool ProgramRunning() const override { return true; }

  std::string texts;
  int raised = 0;
  bool stopped = false;
};

// Roomy enough that the layouts checked with it are not cut. The longest, in the fixed-point
// fallback test, has 191 characters.
constexpr std::size_t kBuffer = 512;

// Formats one real through a fixed buffer with no diagnostics, so a faulty result shows up only in
// the returned text.
std::string Real(double value, std::string_view format) { return FormatRealToBuffer(kBuffer, value, format); }

struct NumberCase {
  const char* format;
  double value;
  const char* expected;
};

// The cases share one EXPECT_EQ, so the format and value are added to the failure message to tell
// which row failed.
void ExpectCases(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) {
    EXPECT_EQ(Real(c.value, c.format), c.expected) << "format \"" << c.format << "\" value " << c.value;
  }
}

// The field is as wide as its element, counting the point, and a minus sign uses up one position:
// -1234.5 under the 11 characters of "######.####" is "-1234.5000" with one blank before it. An
// underscore makes the next character literal, while one at the very end stands for itself.
TEST(NumericElement, DigitsDecimalsAndPadding) {
  ExpectCases({
      {"######.####", 1234.5, "  1234.5000"},
      {"######.####", -1234.5, " -1234.5000"},
      {"######.####", 0.0, "     0.0000"},
      {"######.####", 0.00004, "     0.0000"},
      {"##", 0.0, " 0"},
      {"##.##", -0.5, "-0.50"},
      {"###.#", 999.94, "999.9"},
      {"#####", -42.0, "  -42"},
      {"#.#", 0.96, "1.0"},
      // A trailing point without decimal positions stays literal text.
      {"##.", 12.0, "12."},
      {"Total: ###.## EUR", 5.0, "Total:   5.00 EUR"},
      {"_#_&: ##", 7.0, "#&:  7"},
      {"d(##)_", 5.0, "d( 5)_"},
  });
}

// A doubled "$" floats next to the number and a single leading one stays in the first column: 5
// gives "   $5.00" under "$$###.##" but "$    5.00" under "$#####.##". A doubled "*" fills with
// asterisks instead of blanks; a single one is plain text. A minus sign goes between the currency
// sign and the digits.
TEST(NumericElement, PrefixesFillAndCurrency) {
  ExpectCases({
      {"$$###.##", 5.0, "   $5.00"},
      {"**$###.##", 5.0, "****$5.00"},
      {"$**##.##", 5.0, "$***5.00"},
      {"$#####.##", 5.0, "$    5.00"},
      {"**###", 42.0, "***42"},
      {"*####", 42.0, "*  42"},
      {"$$###.##", -5.0, "  $-5.00"},
      {"$$", 7.0, "$7"},
      {"$$########.##", 1234.5, "     $1234.50"},
  });
}

// The width is checked after rounding: 999.96 under "###.#" becomes 1000.0, six characters for
// five positions. The zero before the point needs room as well, so ".##" overflows even for 0.5.
// With an exponent the sign needs its own position, which "#^^^^" lacks and "##^^^^" has.
TEST(NumericElement, OverflowUnderAFormatStringFillsTheWidthWithAsterisks) {
  ExpectCases({
      {"#.##", 12.3, "****"},
      {".##", 0.5, "***"},
      {".##", 0.0, "***"},
      {"#.##", -0.5, "****"},
      {"###.#", 999.96, "*****"},
      {"$$##.##", 1234.0, "*******"},
      {"**$##", 1000.0, "*****"},
      {"$**#", 1000.0, "****"},
      {"#^^^^", -5.0, "*****"},
      {"##^^^^", -5.0, "-5E+00"},
  });
}

// These values sit so close to a power of ten that a digit count taken from a rounded logarithm
// could come out one too high and turn a fitting number into asterisks. 99.994 still rounds to
// 99.99, while 99.996 becomes 100.00 and really is too wide.
TEST(NumericElement, DigitCountsJustBelowAPowerOfTenAreExact) {
  ExpectCases({
      {"###############.#", 999999999999999.9, "999999999999999.9"},
      {"###############", 999999999999999.0, "999999999999999"},
      {"##.##", 99.994, "99.99"},
      {"##.##", 99.996, "*****"},
      {"#.###############", 9.999999999999998, "9.999999999999998"},
  });
}

// The carets give the width of the whole exponent part, "E" and sign included: three give "E-3",
// four "E+03", five "E+023". An exponent that does not fit turns only that part into asterisks and
// leaves the mantissa readable. A minus sign takes a mantissa digit, so 12340 is "12.34E+03" but
// -12340 is "-1.23E+04".
TEST(NumericElement, ExponentFields) {
  ExpectCases({
      {"##.##^^^^", 12340.0, "12.34E+03"},
      {"##.##^^^^", -12340.0, "-1.23E+04"},
      {"#.#^^^^", 1e150, "1.0****"},
      {"#.##^^^", 0.00123, "1.23E-3"},
      {"#.##^^^^^", 6.02e23, "6.02E+023"},
      // More than five carets: five are the field, the rest is literal; one or two are literal.
      {"##.##^^^^^^", 12340.0, "12.34E+003^"},
      {"#.##^^", 1.5, "1.50^^"},
      // A rounding that adds a digit moves into the exponent.
      {"##.##^^^^", 99.996, "10.00E+01"},
      {"#.#^^^^", 9.96, "1.0E+01"},
      {"##.##^^^^", 0.0, " 0.00E+00"},
      {"###^^^^", 1e-300, "100****"},
      {"#.#^^^", 5e-324, "4.9***"},
  });
}

// INT32_MIN has no positive counterpart in 32 bits, so negating it in that type to get its digits
// would overflow. Infinity and NaN replace the element whatever its width, and the literal text
// around it stays: "[Infinity]" is not cut to the six positions of "###.##".
TEST(NumericElement, IntegerHeldRealsAndNonFiniteValues) {
  EXPECT_EQ(FormatToBuffer(kBuffer, FormatItem::Integer(-42), "####"), " -42");
  EXPECT_EQ(FormatToBuffer(kBuffer, FormatItem::Integer(INT32_MIN), "P(0)"), "-2147483648");
  EXPECT_EQ(Real(std::numeric_limits<double>::infinity(), "[###.##]"), "[Infinity]");
  EXPECT_EQ(Real(-std::numeric_limits<double>::infinity(), "P(0)"), "-Infinity");
  EXPECT_EQ(Real(std::nan(""), "F8(W1 N1/D1)"), "NaN");
}

// The first field is 202 characters wide and comes out in a 14-character scientific form instead.
// The second, 150 + 1 + 40 = 191 characters, is still laid out in full: 149 blanks, "1." and 40
// zeros.
TEST(NumericElement, TooWideForFixedPointFallsBackToScientific) {
  std::string format = "#." + std::string(200, '#');
  EXPECT_EQ(Real(1.5, format), "  1.500000E+00");
  std::string wide = std::string(150, '#') + "." + std::string(40, '#');
  std::string expected = std::string(149, ' ') + "1." + std::string(40, '0');
  EXPECT_EQ(Real(1.0, wide), expected);
}

// P(n) rounds to a multiple of ten to the power n, and a negative n sets the number of decimals.
// The pair 2.5 to 3 and -2.5 to -3 rules out both rounding half to even and rounding half upwards.
// A result of zero loses its sign, as -0.4 shows. Two to the power 130 has exactly 40 digits and
// is written out; two to the power 133 has 41 and is not.
TEST(PrecisionElement, RoundsHalfAwayToAPowerOfTen) {
  ExpectCases({
      {"P(0)", 2.5, "3"},
      {"P(0)", -2.5, "-3"},
      {"P(-2)", 1.0, "1.00"},
      {"P(3)", 123456.0, "123000"},
      {"P(+1)", 15.0, "20"},
      {"P(2)", 50.0, "100"},
      {"P(2)", 49.99, "0"},
      {"P(0)", -0.4, "0"},
      {"P(-2)", 0.125, "0.13"},
      {"P(-1)", 999.96, "1000.0"},
      {"P(-3)", -0.0005, "-0.001"},
      {"x P(0) y", 7.0, "x 7 y"},
      // A text wider than 40 characters is written in scientific form.
      {"P(99)", 1e100, " 1.000000E+100"},
      {"P(0)", 0x1p130, "1361129467683753853853498429727072845824"},
      {"P(0)", 0x1p133, "  1.088904E+40"},
  });
}

// The value is rounded to the nearest multiple of one over the number after "F", and a full
// fraction carries into the whole part: 1.99 in eighths is 15.92, rounded to 16/8, so "2". N2/D2
// reduce the fraction where N1/D1 keep it, so 0.5 is "1/2" or "4/8". N3 pads with zeros to the
// denominator's digits, as in "3-00". Without a whole-number element the minus sign is not shown.
TEST(FractionElement, Layouts) {
  ExpectCases({
      {"F8(W3 N2/D2)", 2.375, "2 3/8"},
      {"F8(W3 N2/D2)", 2.0, "2"},
      {"F8(W3 N2/D2)", 0.375, "3/8"},
      {"F8(W3 N2/D2)", -0.375, "-3/8"},
      {"F8(W3 N2/D2)", -2.375, "-2 3/8"},
      {"F8(W3 N2/D2)", 0.0, "0"},
      {"F8(W3 N2/D2)", -0.01, "0"},
      {"F8(W3 N2/D2)", 1.99, "2"},
      {"F32(W1-N3)", 1.5, "1-16"},
      {"F32(W1-N3)", 3.0, "3-00"},
      {"F8(W2 N2/D2)", 0.5, "1/2"},
      {"F8(W1 N1/D1)", 0.5, "0 4/8"},
      {"F8(W2 N1/D1 in)", 0.125, "1/8 in"},
      {"F4(W1 N4N1/D1)", 2.0, "2 "},
      {"F4(W1 N4N1/D1)", 2.25, "2 1/4"},
      {"F100(N3)", 0.05, "05"},
      {"F1(W1)", -2.6, "-3"},
      {"F8(N2/D2)", -0.375, "3/8"},
      {"F8(_W1 W1)", 1.0, "W1 1"},
      {"F6(N2/D2)", 0.5, "1/2"},
      {"F6(N2/D2)", 0.34, "1/3"},
      {"F10000(N1/D1)", 0.00005, "1/10000"},
      {"Qty F4(W1 N1/D1) kg", 1.75, "Qty 1 3/4 kg"},
  });
}

// The width between backslashes counts both of them, so a pair with two blanks inside takes four
// characters. If the closing one is absent it is counted all the same: a backslash and "ab" also
// give four. "!" yields a blank for an empty text, "&" yields nothing. The expected text with the
// zero byte is split in two because "\x7fb" would be read as a single hex escape.
TEST(AlphaElement, WidthsAndPadding) {
  struct Case {
    const char* format;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"&", "abc", "abc"},
      {"&", "", ""},
      {"!", "abc", "a"},
      {"!", "", " "},
      {"\\  \\", "abcdef", "abcd"},
      {"\\  \\", "ab", "ab  "},
      {"\\\\", "abcdef", "ab"},
      {"\\ab", "abcdefgh", "abcd"},
      {"[&]", "x", "[x]"},
      {"Name: & !", "Ann", "Name: Ann "},
      {"&", std::string("a\0b", 3),
       "a\x7f"
       "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatToBuffer(kBuffer, FormatItem::Alpha(c.text), c.format), c.expected) << c.format;
  }
}

// Left-out time parts mean midnight, so the date-only cases need not name a time.
DateTime At(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0) {
  return MakeDateTime(year, month, day, hours, minutes, seconds);
}

// The two values built directly hold a day and a count of seconds. Hours beyond 24 are neither
// wrapped nor carried into the date: 90000 seconds give "25:00", and three days and an hour give
// 73 hours, still on 1/1/1900. The letters are case-sensitive, unknown codes such as "d1" and "D9"
// are copied as text, and a backslash or underscore makes the next character literal.
TEST(DateElement, Layouts) {
  struct Case {
    const char* format;
    DateTime value;
    const char* expected;
  };
  const Case cases[] = {
      {"D(M1/D1/Y1)", At(1991, 2, 22), "02/22/91"},
      {"D(D3 M4 Y2)", At(1991, 2, 22), "22nd February 1991"},
      {"D(h4:m1 h5)", At(1991, 2, 22, 0, 5), "12:05 AM"},
      {"D(h3 h2 h4 h5 s1)", At(1991, 2, 22, 13, 7, 9), "01 13 1 PM 09"},
      {"D(h1:m1:s1)", At(1991, 2, 22, 9, 3, 0), "09:03:00"},
      {"D(D1.M1.Y2 D4 D5 M3 M2 D2)", At(2001, 1, 5), "05.01.2001 Fri Friday Jan 1 5"},
      {"D(Y1)", At(2005, 6, 1), "05"},
      {"D(h1:m1)", DateTime{0, 90000}, "25:00"},
      {"D(h2 D2/M2/Y2)", DateTime{0, 3 * 86400 + 3600}, "73 1/1/1900"},
      {"D(\\D1 (D2))", At(1991, 2, 22), "D1 (22)"},
      {"D(_) D2)", At(1991, 2, 22), ") 22"},
      {"D(d1 x9 D9)", At(1991, 2, 22), "d1 x9 D9"},
      {"Due: D(D2/M2).", At(1991, 2, 22), "Due: 22/2."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateToBuffer(kBuffer, c.value, c.format), c.expected) << c.format;
  }
}

// 11, 12 and 13 take "th" although they end in 1, 2 and 3, while 21 to 23 and 31 follow their last
// digit again.
TEST(DateElement, OrdinalSuffixes) {
  const std::pair<int, const char*> days[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"},
                                              {12, "12th"}, {13, "13th"}, {20, "20th"}, {21, "21st"}, {22, "22nd"},
                                              {23, "23rd"}, {24, "24th"}, {30, "30th"}, {31, "31st"}};
  for (const auto& [day, expected] : days) {
    EXPECT_EQ(FormatDateToBuffer(kBuffer, At(1991, 1, day), "D(D3)"), expected) << day;
  }
}

// A hundred month names would make 900 characters. The buffer of 4096 could hold them, so the cut
// at 255 comes from the date layout itself.
TEST(DateElement, LayoutIsLimitedTo255Characters) {
  std::string layout;
  for (int i = 0; i < 100; ++i) layout += "M4";
  std::string text = FormatDateToBuffer(4096, At(1991, 9, 1), "D(" + layout + ")");
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 18), "SeptemberSeptember");
}

// Formats of bad syntax or of the wrong type, with the message each raises.
struct BadFormatCase {
  const char* format;
  ValueType type;
  const char* message;  // empty: the format suits the type
};

// Shared by two tests: one checks each format up front, the other formats a value with it, and
// both must give the same message. P(99999999999) does not fit in 32 bits and must still be
// reported as out of range, not wrap into a valid precision. In "D(M1_)" the underscore turns the
// closing parenthesis into text, which leaves the element open.
const BadFormatCase kFormatChecks[] = {
    {"abc", ValueType::Real, "Format string does not contain any formats for variables."},
    {"", ValueType::Alpha, "Format string does not contain any formats for variables."},
    {"_#_&", ValueType::Real, "Format string does not contain any formats for variables."},
    {"&", ValueType::Real, "Format does not match data type."},
    {"##", ValueType::Alpha, "Format does not match data type."},
    {"D(M1)", ValueType::Real, "Format does not match data type."},
    {"P(0)", ValueType::DateTime, "Format does not match data type."},
    {"D(M1", ValueType::DateTime, "Format has missing or unbalanced parentheses."},
    {"D((M1)", ValueType::DateTime, "Format has missing or unbalanced parentheses."},
    {"D(M1_)", ValueType::DateTime, "Format has missing or unbalanced parentheses."},
    {"P(3", ValueType::Real, "Format has missing or unbalanced parentheses."},
    {"P()", ValueType::Real, "Format has missing or unbalanced parentheses."},
    {"P(x)", ValueType::Real, "Format has missing or unbalanced parentheses."},
    {"P(100)", ValueType::Real, "Precision out of range -99..99."},
    {"P(-100)", ValueType::Real, "Precision out of range -99..99."},
    {"P(99999999999)", ValueType::Integer, "Precision out of range -99..99."},
    {"F0(W1)", ValueType::Real, "Denominator missing or out of range 1..10000."},
    {"F10001(W1)", ValueType::Real, "Denominator missing or out of range 1..10000."},
    {"F8W1", ValueType::Real, "Denominator missing or out of range 1..10000."},
    {"F8(W1", ValueType::Real, "Format has missing or unbalanced parentheses."},
    {"P(-99)", ValueType::Real, ""},
    {"P(99)", ValueType::Real, ""},
    {"F1(W1)", ValueType::Real, ""},
    {"F10000(N1)", ValueType::Real, ""},
    {"D(M1 (x))", ValueType::DateTime, ""},
    {"##", ValueType::Integer, ""},
    {"Fx &", ValueType::Alpha, ""},
    // Only the first element is checked.
    {"## P(100)", ValueType::Real, ""},
};

// Compares the result as well as the text: true must go with no message at all, false with exactly
// the one listed.
TEST(ValidateFormat, RaisesTheMessageOfTheFirstElement) {
  for (const BadFormatCase& c : kFormatChecks) {
    RecordingDiagnostics diagnostics;
    bool expected_ok = std::string_view(c.message).empty();
    EXPECT_EQ(ValidateFormat(c.format, c.type, diagnostics), expected_ok) << c.format;
    EXPECT_EQ(diagnostics.texts, c.message) << c.format;
  }
}

// A sink over the format with report errors on; each value raises at most once.
std::string FormatReporting(std::string_view format, const std::vector<FormatItem>& items,
                            RecordingDiagnostics& diagnostics, std::size_t capacity = kBuffer) {
  // The setup only points to the diagnostics, so the caller's object has to outlive the sink.
  // After the values, the literal text behind the last element is written and Finish is called
  // before the text is read.
  SinkSetup setup;
  setup.format = format;
  setup.report_errors = true;
  setup.diagnostics = &diagnostics;
  OutputSink sink(capacity, false, setup);
  for (const FormatItem& item : items) FormatValue(item, sink);
  WriteTrailingText(sink);
  sink.Finish();
  // Copied into a string because the sink is local and its buffer ends with this function.
  return std::string(sink.text());
}

// Rows without a message are skipped, and so is the Integer row, since the choice below builds
// only alpha, date and real items. The item has to match the row's type, or a type mismatch would
// be raised in place of the expected message.
TEST(FormatValue, BadFormatsRaiseWhenUsed) {
  for (const BadFormatCase& c : kFormatChecks) {
    if (std::string_view(c.message).empty() || c.type == ValueType::Integer) continue;
    FormatItem item = c.type == ValueType::Alpha      ? FormatItem::Alpha("x")
                      : c.type == ValueType::DateTime ? FormatItem::Date(At(1991, 2, 22))
                                                      : FormatItem::Real(1.0);
    RecordingDiagnostics diagnostics;
    FormatReporting(c.format, {item}, diagnostics);
    EXPECT_EQ(diagnostics.texts, c.message) << c.format;
  }
}

// After its last element the format starts again from its beginning, with the literal text
// included. "<#>" therefore gives "<1><2><3>", where each ">" before the last is written on the
// way to the next value and the final one by WriteTrailingText.
TEST(FormatValue, FormatStringIsUsedCyclically) {
  RecordingDiagnostics diagnostics;
  std::vector<FormatItem> items = {FormatItem::Real(1), FormatItem::Real(2), FormatItem::Real(3)};
  EXPECT_EQ(FormatReporting("<#>", items, diagnostics), "<1><2><3>");
  items = {FormatItem::Alpha("Ann"), FormatItem::Real(31), FormatItem::Alpha("Bob"), FormatItem::Real(4)};
  EXPECT_EQ(FormatReporting("& is ## years. ", items, diagnostics), "Ann is 31 years. Bob is  4 years. ");
  EXPECT_EQ(diagnostics.texts, "");
}

// The mismatched element is used up together with its value. The third value then meets the second
// "#" and comes out normally.
TEST(FormatValue, WithoutReportingAFaultyItemShowsFormatAndTheNextGoesOn) {
  SinkSetup setup;
  setup.format = "# & #";
  OutputSink sink(kBuffer, false, setup);
  EXPECT_TRUE(FormatValue(FormatItem::Real(1), sink));
  EXPECT_FALSE(FormatValue(FormatItem::Real(2), sink));
  EXPECT_TRUE(FormatValue(FormatItem::Real(3), sink));
  EXPECT_EQ(sink.text(), "1 ?Format? 3");
}

// With reporting on, the first fault stops the sink: the third value fails although "#" would suit
// it, and no second message is raised.
TEST(FormatValue, WithReportingTheFirstFaultIsRaisedOnce) {
  RecordingDiagnostics diagnostics;
  SinkSetup setup;
  setup.format = "# & #";
  setup.report_errors = true;
  setup.diagnostics = &diagnostics;
  OutputSink sink(kBuffer, false, setup);
  EXPECT_TRUE(FormatValue(FormatItem::Real(1), sink));
  EXPECT_FALSE(FormatValue(FormatItem::Real(2), sink));
  EXPECT_FALSE(FormatValue(FormatItem::Real(3), sink));
  EXPECT_EQ(diagnostics.texts, "Format does not match data type.");
  EXPECT_EQ(sink.status(), SinkStatus::Reported);
}

// With no format string, each item uses the format index it carries, and index 0 stands for the
// default. The added formats must therefore get indexes above 0. Compare 12.3 under "#.##": as an
// own format it gives "12.30", as a format string it gives asterisks.
TEST(FormatValue, OwnFormatsComeFromThePredefinedLists) {
  FormatLists lists;
  int narrow = lists.AddFormat(ValueType::Real, "#.##");
  int exponent = lists.AddFormat(ValueType::Real, "#.#^^^^");
  ASSERT_GT(narrow, 0);
  ASSERT_GT(exponent, narrow);
  struct Case {
    FormatItem item;
    const char* expected;
  };
  const Case cases[] = {
      {FormatItem::Real(1234.5), "  1234.5000"},
      {FormatItem::Integer(7), "     7.0000"},
      {FormatItem::Alpha("abc"), "abc"},
      {FormatItem::Date(At(1991, 2, 22)), "02/22/91"},
      {FormatItem::Date(At(1991, 2, 22, 17, 4, 5), 2), "17:04:05"},
      {FormatItem::Real(2.375, 3), "2 3/8"},
      {FormatItem::Real(1.5, 4), "1-16"},
      {FormatItem::Real(12345.678, 15), "12.3457E+003"},
      {FormatItem::Real(1234.5, 9), "$******1234.50"},
      // An own format that is too narrow shows the number without padding instead of asterisks.
      {FormatItem::Real(12.3, narrow), "12.30"},
      {FormatItem::Real(-5, exponent), "-5.0E+00"},
      // A format index that does not exist falls back to the default.
      {FormatItem::Real(1, 999), "     1.0000"},
  };
  for (const Case& c : cases) {
    SinkSetup setup;
    setup.lists = &lists;
    OutputSink sink(kBuffer, false, setup);
    EXPECT_TRUE(FormatValue(c.item, sink)) << c.expected;
    EXPECT_EQ(sink.text(), c.expected);
  }
}

// Procedures have no format list, so there is no default to fall back on and the value fails with
// a message of its own.
TEST(FormatValue, MissingDefaultFormatIsReported) {
  RecordingDiagnostics diagnostics;
  FormatLists lists;
  SinkSetup setup;
  setup.lists = &lists;
  setup.report_errors = true;
  setup.diagnostics = &diagnostics;
  OutputSink sink(kBuffer, false, setup);
  FormatItem item;
  item.type = ValueType::Procedure;
  EXPECT_FALSE(FormatValue(item, sink));
  EXPECT_EQ(diagnostics.texts, "Unable to get default format for item.");
}

// Blanking lasts for one value, which is why it is set again before the second and the third shows
// normally. A blanked number keeps its five positions; "&" has no fixed width, so the hidden text
// leaves nothing between the brackets.
TEST(FormatValue, BlankValuesKeepTheirWidth) {
  SinkSetup setup;
  setup.format = "[###.#] [&] [!]";
  OutputSink sink(kBuffer, false, setup);
  sink.set_blank(true);
  FormatValue(FormatItem::Real(42), sink);
  sink.set_blank(true);
  FormatValue(FormatItem::Alpha("hidden"), sink);
  FormatValue(FormatItem::Alpha("shown"), sink);
  WriteTrailingText(sink);
  sink.Finish();
  EXPECT_EQ(sink.text(), "[     ] [] [s]");
}

// The capacity includes the terminator: 7 holds all six digits, 6 loses the last one and 5 keeps
// "1234". A capacity of 0 has no room even for the terminator and gives an empty text.
TEST(OutputSink, FixedBufferLosesDataAndStaysTerminated) {
  EXPECT_EQ(Real(123456, "######").size(), 6u);
  EXPECT_EQ(FormatRealToBuffer(5, 123456, "######"), "1234");
  EXPECT_EQ(FormatRealToBuffer(7, 123456, "######"), "123456");
  EXPECT_EQ(FormatRealToBuffer(6, 123456, "######"), "12345");
  EXPECT_EQ(FormatRealToBuffer(0, 1, "#"), "");

  RecordingDiagnostics diagnostics;
  EXPECT_EQ(FormatReporting("######", {FormatItem::Real(123456)}, diagnostics, 6), "12345");
  EXPECT_EQ(diagnostics.texts, "Some data was lost during formatting.");
}

// Both sinks start with a capacity of 10, so passing the first case requires growth. 32767
// characters fit exactly; of 40000 the first 32767 are kept, and the value fails with the message
// about lost data. The diagnostics are shared, so they must still be empty after the first sink.
TEST(OutputSink, GrowingBlockStopsAt32767Characters) {
  RecordingDiagnostics diagnostics;
  SinkSetup setup;
  setup.format = "&";
  setup.report_errors = true;
  setup.diagnostics = &diagnostics;
  std::string fits(32767, 'x');
  OutputSink roomy(10, true, setup);
  EXPECT_TRUE(FormatValue(FormatItem::Alpha(fits), roomy));
  EXPECT_EQ(roomy.text(), fits);
  EXPECT_EQ(diagnostics.texts, "");

  std::string longer(40000, 'y');
  OutputSink full(10, true, setup);
  EXPECT_FALSE(FormatValue(FormatItem::Alpha(longer), full));
  EXPECT_EQ(full.text().size(), 32767u);
  EXPECT_EQ(diagnostics.texts, "Some data was lost during formatting.");
}

// Takes a text whole or not at all: one that would pass the limit is refused as LogFull and leaves
// nothing behind. The separate calls are kept too, so a test can see how the sink splits its
// output.
class RecordingWriter : public SinkWriter {
 public:
  SinkStatus Write(std::string_view text) override {
    if (written.size() + text.size() > limit) return SinkStatus::LogFull;
    written += text;
    calls.emplace_back(text);
    return SinkStatus::Ok;
  }
  std::string written;
  std::vector<std::string> calls;
  std::size_t limit = 1000;
};

// Without a buffer, text reaches the writer as it is produced. In the second part the limit of 3
// is already passed by the five characters of "Sum: ", so the value fails before any digit is
// written.
TEST(OutputSink, DirectSinkPassesTextToItsWriter) {
  RecordingWriter writer;
  SinkSetup setup;
  setup.format = "Sum: ##.## EUR";
  OutputSink sink(writer, setup);
  EXPECT_TRUE(FormatValue(FormatItem::Real(3.5), sink));
  WriteTrailingText(sink);
  EXPECT_EQ(writer.written, "Sum:  3.50 EUR");
  // Literal text and the number go to the writer whole; the fill goes character by character.
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"Sum: ", " ", "3.50", " EUR"}));

  RecordingDiagnostics diagnostics;
  RecordingWriter small;
  small.limit = 3;
  setup.report_errors = true;
  setup.diagnostics = &diagnostics;
  OutputSink full(small, setup);
  EXPECT_FALSE(FormatValue(FormatItem::Real(3.5), full));
  EXPECT_EQ(diagnostics.texts, "Unable to continue printing - the Log is full.");
}

// Integers show the same default as reals, while procedures have no list and get an empty text.
// The real list holds 16 formats, which makes 15 its last valid index.
TEST(FormatLists, StartWithTheDefaults) {
  FormatLists lists;
  EXPECT_EQ(lists.DefaultOf(ValueType::Alpha), "&");
  EXPECT_EQ(lists.DefaultOf(ValueType::Real), "######.####");
  EXPECT_EQ(lists.DefaultOf(ValueType::Integer), "######.####");
  EXPECT_EQ(lists.DefaultOf(ValueType::DateTime), "D(M1/D1/Y1)");
  EXPECT_EQ(lists.DefaultOf(ValueType::Procedure), "");
  EXPECT_EQ(lists.ListOf(ValueType::Alpha)->size(), 2u);
  EXPECT_EQ(lists.ListOf(ValueType::DateTime)->size(), 3u);
  ASSERT_EQ(lists.ListOf(ValueType::Real)->size(), 16u);
  EXPECT_EQ(lists.FormatOf(ValueType::Real, 15), "##.####^^^^^");
  // Every predefined format suits its type.
  for (ValueType type : {ValueType::Alpha, ValueType::Real, ValueType::DateTime}) {
    for (const std::string& format : *lists.ListOf(type)) {
      EXPECT_EQ(CheckFormat(format, type), SinkStatus::Ok) << format;
    }
  }
}

// Integer and Real share one list, so the same text gets the same index through either type. The
// default is not matched: "&" is found at 1 although element 0 reads the same. Texts are compared
// over their full length, so "&" followed by a zero byte counts as new. Rebuild drops what was
// added and returns to 16 formats.
TEST(FormatLists, AddFormatKeepsOneCopyOfEachText) {
  FormatLists lists;
  int first = lists.AddFormat(ValueType::Real, "##.#");
  EXPECT_EQ(first, 16);
  EXPECT_EQ(lists.AddFormat(ValueType::Integer, "##.#"), first);
  EXPECT_EQ(lists.AddFormat(ValueType::Real, "P(0)"), 2);
  EXPECT_EQ(lists.AddFormat(ValueType::Alpha, "&"), 1);
  EXPECT_EQ(lists.AddFormat(ValueType::Alpha, std::string("&\0", 2)), 2);
  EXPECT_EQ(lists.AddFormat(ValueType::Procedure, "&"), -1);
  // A format too long for a value's own format falls back to element 0.
  int wide = lists.AddFormat(ValueType::Real, std::string(300, '#'));
  EXPECT_EQ(lists.FormatOf(ValueType::Real, wide), "######.####");
  lists.Rebuild();
  EXPECT_EQ(lists.ListOf(ValueType::Real)->size(), 16u);
}

// The loop starts at 2 because the alpha list already holds elements 0 and 1, so each new text
// lands at its own number. A full list refuses a new text with -1 but still finds one it has, here
// "&5" at 5.
TEST(FormatLists, AListStopsGrowingAtTheArrayLimit) {
  FormatLists lists;
  int last = 0;
  for (int i = 2; i < kMaxElements; ++i) last = lists.AddFormat(ValueType::Alpha, "&" + std::to_string(i));
  EXPECT_EQ(last, kMaxElements - 1);
  EXPECT_EQ(lists.AddFormat(ValueType::Alpha, "&new"), -1);
  EXPECT_EQ(lists.AddFormat(ValueType::Alpha, "&5"), 5);
}

// A refused format leaves the old default in place, and one of 256 characters is refused even
// though its syntax is good. Unlike Rebuild, ResetDefaults restores only the defaults: the added
// "P(0)" keeps its index, so values that refer to it stay valid.
TEST(FormatLists, SetDefaultValidatesAndResetRestores) {
  FormatLists lists;
  RecordingDiagnostics diagnostics;
  EXPECT_FALSE(lists.SetDefault(ValueType::Real, "&", diagnostics));
  EXPECT_EQ(diagnostics.texts, "Format does not match data type.");
  EXPECT_EQ(lists.DefaultOf(ValueType::Real), "######.####");

  RecordingDiagnostics long_format;
  EXPECT_FALSE(lists.SetDefault(ValueType::Real, std::string(256, '#'), long_format));
  EXPECT_EQ(long_format.texts, "Unable to set default format.");

  RecordingDiagnostics quiet;
  EXPECT_TRUE(lists.SetDefault(ValueType::Real, "#.##", quiet));
  EXPECT_TRUE(lists.SetDefault(ValueType::DateTime, "D(Y2)", quiet));
  EXPECT_EQ(quiet.texts, "");
  SinkSetup setup;
  setup.lists = &lists;
  OutputSink sink(kBuffer, false, setup);
  FormatValue(FormatItem::Real(2), sink);
  EXPECT_EQ(sink.text(), "2.00");

  int added = lists.AddFormat(ValueType::Real, "P(0)");
  lists.ResetDefaults();
  EXPECT_EQ(lists.DefaultOf(ValueType::Real), "######.####");
  EXPECT_EQ(lists.DefaultOf(ValueType::DateTime), "D(M1/D1/Y1)");
  EXPECT_EQ(lists.FormatOf(ValueType::Real, added), "P(0)");
}

}  // namespace
}  // namespace tessarin
