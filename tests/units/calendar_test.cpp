// Unit tests of the calendar: its ends and leap-year boundaries, the 366-day day of the year, MakeDateTime's
// carrying and clamping, every form ParseDateTime reads (and the texts it must refuse), and AddToDateTime's
// month ends and wide sums. calendar_crosscheck.py compares every day of the calendar with an independent one.
#include "calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <tuple>

namespace tessarin {
namespace {

struct Ymd {
  int year, month, day;
};
struct Hms {
  int hours, minutes, seconds;
};

// Comparing dates as text makes a failure print something like "1991-03-03 00:00:00" instead of
// raw numbers. Weekday and day of the year are left out, so tests that care about them compare
// those fields directly.
std::string Describe(const CalendarFields& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hours, f.minutes,
                f.seconds);
  return text;
}

// The two zeros fill fields that the other overload doesn't print, so they cannot affect a
// comparison.
std::string Describe(Ymd d, Hms t) {
  return Describe(CalendarFields{d.year, d.month, d.day, 0, 0, t.hours, t.minutes, t.seconds});
}

// Day numbers and weekdays here come from the calendar's definition: day 2 is Monday 1 January 1900 and the
// numbering matches the spreadsheet serial numbers from 1 March 1900 on.
TEST(CalendarTest, DaysAroundTheEndsAndLeapDays) {
  // Weekdays run from 1 for Monday to 7 for Sunday. The day of the year keeps number 60 for 29
  // February even in common years: in 1900, 28 February is 59 and 1 March is 61, so 31 December is
  // 366 in 1991 too.
  struct Case {
    Ymd date;
    int day_number;
    int weekday;
    int day_of_year;
  };
  const Case cases[] = {
      {{1900, 1, 1}, 2, 1, 1},       {{1900, 2, 28}, 60, 3, 59},    {{1900, 3, 1}, 61, 4, 61},
      {{1900, 12, 31}, 366, 1, 366}, {{1904, 2, 28}, 1520, 7, 59},  {{1904, 2, 29}, 1521, 1, 60},
      {{1904, 3, 1}, 1522, 2, 61},   {{1991, 1, 1}, 33239, 2, 1},   {{1991, 12, 31}, 33603, 2, 366},
      {{2000, 2, 28}, 36584, 1, 59}, {{2000, 2, 29}, 36585, 2, 60}, {{2000, 3, 1}, 36586, 3, 61},
      {{2099, 2, 28}, 72744, 6, 59}, {{2099, 3, 1}, 72745, 7, 61},  {{2099, 12, 31}, 73050, 4, 366},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.date, {0, 0, 0}));
    // Both directions are checked against the same row, so an error that MakeDateTime and
    // SplitDateTime share cannot cancel itself out.
    DateTime made = MakeDateTime(c.date.year, c.date.month, c.date.day, 0, 0, 0);
    EXPECT_EQ(made, (DateTime{c.day_number, 0}));
    CalendarFields f = SplitDateTime({c.day_number, 0});
    EXPECT_EQ(std::tie(f.year, f.month, f.day), std::tie(c.date.year, c.date.month, c.date.day));
    EXPECT_EQ(f.weekday, c.weekday);
    EXPECT_EQ(f.day_of_year, c.day_of_year);
  }
}

// The years cover the century rule: 1900 is divisible by 100 but not by 400 and is common, while
// 2000 is a leap year.
TEST(CalendarTest, LeapYearsAndMonthLengths) {
  struct Case {
    int year;
    bool leap;
  };
  for (Case c : {Case{1900, false}, Case{1901, false}, Case{1904, true}, Case{1996, true}, Case{2000, true},
                 Case{2001, false}, Case{2096, true}, Case{2099, false}}) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(IsLeapYear(c.year), c.leap);
    EXPECT_EQ(MonthLength(c.year, 2), c.leap ? 29 : 28);
  }
  const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) EXPECT_EQ(MonthLength(1991, month), lengths[month - 1]) << month;
  // A month outside 1 to 12 has length 0, and neighbours of the valid range must not read beyond a
  // table of twelve.
  EXPECT_EQ(MonthLength(1991, 0), 0);
  EXPECT_EQ(MonthLength(1991, 13), 0);
}

// For example 45296 is 12 * 3600 + 34 * 60 + 56, which gives 12:34:56.
TEST(CalendarTest, SplitGivesTheTimeOfDay) {
  struct Case {
    std::int32_t seconds;
    Hms time;
  };
  for (Case c : {Case{0, {0, 0, 0}}, Case{59, {0, 0, 59}}, Case{3600, {1, 0, 0}}, Case{45296, {12, 34, 56}},
                 Case{86399, {23, 59, 59}}}) {
    CalendarFields f = SplitDateTime({40000, c.seconds});
    EXPECT_EQ(std::tie(f.hours, f.minutes, f.seconds), std::tie(c.time.hours, c.time.minutes, c.time.seconds))
        << c.seconds;
  }
}

// The day decides first. A day below 2 or above 73050 replaces the whole value with the calendar's
// first or last second, and the given seconds are lost. With a valid day the seconds alone are
// forced into 0 to 86399; they are never carried, so {100, 86400} stays on day 100.
TEST(CalendarTest, ClampForcesValuesIntoRange) {
  struct Case {
    DateTime given, clamped;
    bool in_range;
  };
  const Case cases[] = {
      {{2, 0}, {2, 0}, true},
      {{73050, 86399}, {73050, 86399}, true},
      {{40000, 12345}, {40000, 12345}, true},
      {{0, 5000}, {2, 0}, false},  // a time span is no date
      {{1, 86399}, {2, 0}, false},
      {{INT32_MIN, INT32_MIN}, {2, 0}, false},
      {{73051, 0}, {73050, 86399}, false},
      {{INT32_MAX, 0}, {73050, 86399}, false},
      {{100, -1}, {100, 0}, false},
      {{100, 86400}, {100, 86399}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.given.day << " " << c.given.seconds);
    // ClampDateTime changes its argument in place, so it works on a copy and c.given stays intact
    // for the split below.
    DateTime value = c.given;
    // The result tells whether the value was already in range, not whether clamping worked.
    EXPECT_EQ(ClampDateTime(&value), c.in_range);
    EXPECT_EQ(value, c.clamped);
    // Splitting clamps the same way.
    CalendarFields f = SplitDateTime(c.given);
    // Splitting and rebuilding must land on the clamped value, which shows that SplitDateTime
    // accepts input out of range without a prior clamp.
    EXPECT_EQ(MakeDateTime(f.year, f.month, f.day, f.hours, f.minutes, f.seconds), c.clamped);
  }
}

// Months are carried into years first, then days run on through real month lengths. Month 14 of
// 1991 is February 1992, month 0 is December 1990, and 31 February 1991 is three days past the
// 28th, so 3 March.
TEST(CalendarTest, MakeCarriesFieldsOutOfRange) {
  struct Case {
    int fields[6];
    Ymd date;
    Hms time;
  };
  // In the row with three times 32767, the hours give 1365 days and 7 hours, the minutes 22 days,
  // 18 hours and 7 minutes, and the seconds 9:06:07. That makes 1388 days and 10:13:07 after 1
  // January 1991, which is 20 October 1994.
  const Case cases[] = {
      {{1991, 2, 31, 0, 0, 0}, {1991, 3, 3}, {0, 0, 0}},
      {{1991, 14, 1, 0, 0, 0}, {1992, 2, 1}, {0, 0, 0}},
      {{1991, 1, 1, 0, 0, -1}, {1990, 12, 31}, {23, 59, 59}},
      {{1991, 3, 1, 0, 0, -86400}, {1991, 2, 28}, {0, 0, 0}},
      {{1991, 3, 1, 0, 0, -86401}, {1991, 2, 27}, {23, 59, 59}},
      {{1991, 0, 15, 0, 0, 0}, {1990, 12, 15}, {0, 0, 0}},
      {{1991, -11, 15, 0, 0, 0}, {1990, 1, 15}, {0, 0, 0}},
      {{1991, -12, 15, 0, 0, 0}, {1989, 12, 15}, {0, 0, 0}},
      {{1991, 25, 1, 0, 0, 0}, {1993, 1, 1}, {0, 0, 0}},
      {{1991, 3, 0, 0, 0, 0}, {1991, 2, 28}, {0, 0, 0}},
      {{2000, 3, 0, 0, 0, 0}, {2000, 2, 29}, {0, 0, 0}},
      {{1900, 2, 29, 0, 0, 0}, {1900, 3, 1}, {0, 0, 0}},
      {{2000, 2, 30, 0, 0, 0}, {2000, 3, 1}, {0, 0, 0}},
      {{1991, 1, 366, 0, 0, 0}, {1992, 1, 1}, {0, 0, 0}},
      {{1992, 1, 367, 0, 0, 0}, {1993, 1, 1}, {0, 0, 0}},
      {{1991, 1, 1, 24, 0, 0}, {1991, 1, 2}, {0, 0, 0}},
      {{1991, 1, 1, 0, 1440, 0}, {1991, 1, 2}, {0, 0, 0}},
      {{1991, 1, 1, 0, 0, 32767}, {1991, 1, 1}, {9, 6, 7}},
      {{1991, 1, 2, -1, 30, 0}, {1991, 1, 1}, {23, 30, 0}},
      {{1991, 1, 1, 32767, 32767, 32767}, {1994, 10, 20}, {10, 13, 7}},
      // Years before 1900 carry forward through their own leap years: 1896 is one, 1897 to 1899 are not.
      {{1897, 1, 1097, 0, 0, 0}, {1900, 1, 2}, {0, 0, 0}},
      {{1896, 1, 1463, 0, 0, 0}, {1900, 1, 2}, {0, 0, 0}},
      {{1899, 12, 32, 0, 0, 0}, {1900, 1, 1}, {0, 0, 0}},
      {{1899, 13, 1, 0, 0, 0}, {1900, 1, 1}, {0, 0, 0}},
      {{1899, 12, 31, 24, 0, 0}, {1900, 1, 1}, {0, 0, 0}},
      {{2100, 1, 0, 23, 59, 59}, {2099, 12, 31}, {23, 59, 59}},
      {{2100, 1, 1, 0, 0, -1}, {2099, 12, 31}, {23, 59, 59}},
  };
  for (const Case& c : cases) {
    const int* f = c.fields;
    SCOPED_TRACE(testing::Message() << f[0] << "," << f[1] << "," << f[2] << "," << f[3] << "," << f[4] << "," << f[5]);
    DateTime made = MakeDateTime(f[0], f[1], f[2], f[3], f[4], f[5]);
    EXPECT_EQ(Describe(SplitDateTime(made)), Describe(c.date, c.time));
    // Clamping must find nothing to change, so a carried result is a valid value as it stands.
    EXPECT_TRUE(ClampDateTime(&made));
  }
}

// Clamping comes after carrying. 23:59:60 on the last day first becomes 1 January 2100 and then
// falls back to the last second, and 23:59:59 on 31 December 1899 becomes midnight of the first
// day, with its time dropped.
TEST(CalendarTest, MakeClampsToTheCalendarsEnds) {
  const DateTime first{2, 0};
  const DateTime last{73050, 86399};
  struct Case {
    int fields[6];
    DateTime clamped;
  };
  // With the extreme int values a product such as hours times 3600 no longer fits 32 bits, so
  // these rows fail if the sums are not made in a wider type.
  const int big = std::numeric_limits<int>::max();
  const int small = std::numeric_limits<int>::min();
  // The smallest int as seconds need not clamp: it is 24856 days back plus 74752 seconds, or
  // 20:45:52, and day 33239 less 24856 is still inside the calendar.
  const Case cases[] = {
      {{1900, 1, 1, 0, 0, 0}, first},
      {{2099, 12, 31, 23, 59, 59}, last},
      {{1900, 1, 1, 0, 0, -1}, first},
      {{1899, 12, 31, 0, 0, 0}, first},
      {{1899, 12, 31, 23, 59, 59}, first},
      {{2099, 12, 31, 23, 59, 60}, last},
      {{2100, 1, 1, 0, 0, 0}, last},
      {{-32768, -32768, -32768, -32768, -32768, -32768}, first},
      {{32767, 32767, 32767, 32767, 32767, 32767}, last},
      {{1991, 1, small, 0, 0, 0}, first},
      {{1991, 1, 1, 0, 0, small}, MakeDateTime(1991, 1, 1 - 24856, 20, 45, 52)},
      {{1991, 1, 1, big, big, big}, last},
      {{big, big, big, big, big, big}, last},
      {{small, small, small, small, small, small}, first},
  };
  for (const Case& c : cases) {
    const int* f = c.fields;
    SCOPED_TRACE(testing::Message() << f[0] << "," << f[1] << "," << f[2] << "," << f[3] << "," << f[4] << "," << f[5]);
    EXPECT_EQ(MakeDateTime(f[0], f[1], f[2], f[3], f[4], f[5]), c.clamped);
  }
}

// ParseDateTime reads a copy of the text in a block of exactly its length, so reading past the end is caught by
// the address sanitizer.
bool ParseExact(const std::string& text, int century_split, DateTime* value) {
  // The block has no terminating null, so a parser that relies on one reads outside it. For an
  // empty text, make_unique still returns a pointer that is not null, and the copy has length
  // zero.
  auto block = std::make_unique<char[]>(text.size());
  std::memcpy(block.get(), text.data(), text.size());
  return ParseDateTime(std::string_view(block.get(), text.size()), century_split, value);
}

// A time alone falls on 1 January 1900 and a date alone gets midnight. Unseparated runs are told
// apart by length: six digits are year, month and day, four are hours and minutes.
TEST(CalendarTest, ParseReadsEveryForm) {
  struct Case {
    const char* text;
    // Two-digit years below the split belong to the 2000s and the others to the 1900s. With 50,
    // "49" is 2049 and "50" is 1950; a split of 0 puts "00" in 1900, and 100 puts "99" in 2099.
    int century_split;
    Ymd date;
    Hms time;
  };
  // On the twelve-hour clock 12 counts as zero before PM adds twelve, so 12:30am is 0:30 and 12:00
  // PM stays 12:00. An AM or PM mark also ends the time, so a date may follow it without a blank,
  // as in "10:30PM3/7/91".
  const Case cases[] = {
      {"10:30", 50, {1900, 1, 1}, {10, 30, 0}},
      {"3/7/91", 50, {1991, 3, 7}, {0, 0, 0}},
      {"7-Mar-91", 50, {1991, 3, 7}, {0, 0, 0}},
      {"910307", 50, {1991, 3, 7}, {0, 0, 0}},
      {"7-March-1991", 50, {1991, 3, 7}, {0, 0, 0}},
      {"07-mAR-1991", 50, {1991, 3, 7}, {0, 0, 0}},
      {"31-Decimal-2099", 50, {2099, 12, 31}, {0, 0, 0}},  // only the first three letters count
      {"7-Mar- 91", 50, {1991, 3, 7}, {0, 0, 0}},
      {"12/31/2099", 50, {2099, 12, 31}, {0, 0, 0}},
      {"1/1/1900", 50, {1900, 1, 1}, {0, 0, 0}},
      {"2/29/2000", 50, {2000, 2, 29}, {0, 0, 0}},
      {"2/29/04", 50, {2004, 2, 29}, {0, 0, 0}},
      {"2/ 28/ 1991", 50, {1991, 2, 28}, {0, 0, 0}},
      {"1/1/0091", 50, {1991, 1, 1}, {0, 0, 0}},  // a year below 100 however it is written
      {"1/1/5", 50, {2005, 1, 1}, {0, 0, 0}},
      {"1/1/49", 50, {2049, 1, 1}, {0, 0, 0}},
      {"1/1/50", 50, {1950, 1, 1}, {0, 0, 0}},
      {"1/1/00", 0, {1900, 1, 1}, {0, 0, 0}},
      {"1/1/99", 100, {2099, 1, 1}, {0, 0, 0}},
      {"1/1/99", 99, {1999, 1, 1}, {0, 0, 0}},
      {"000101", 50, {2000, 1, 1}, {0, 0, 0}},
      {"991231", 50, {1999, 12, 31}, {0, 0, 0}},
      {"0:00", 50, {1900, 1, 1}, {0, 0, 0}},
      {"23:59:59", 50, {1900, 1, 1}, {23, 59, 59}},
      {"9:5:7", 50, {1900, 1, 1}, {9, 5, 7}},
      {"10: 30: 15", 50, {1900, 1, 1}, {10, 30, 15}},
      {"12:00 AM", 50, {1900, 1, 1}, {0, 0, 0}},
      {"12:30am", 50, {1900, 1, 1}, {0, 30, 0}},
      {"12:00 pM", 50, {1900, 1, 1}, {12, 0, 0}},
      {"1:15:20 PM", 50, {1900, 1, 1}, {13, 15, 20}},
      {"11:59 PM", 50, {1900, 1, 1}, {23, 59, 0}},
      {"1030", 50, {1900, 1, 1}, {10, 30, 0}},
      {"2359", 50, {1900, 1, 1}, {23, 59, 0}},
      {"3/7/91 10:30", 50, {1991, 3, 7}, {10, 30, 0}},
      {"10:30 3/7/91", 50, {1991, 3, 7}, {10, 30, 0}},
      {"10:30PM3/7/91", 50, {1991, 3, 7}, {22, 30, 0}},
      {"910307 1030", 50, {1991, 3, 7}, {10, 30, 0}},
      {"1030 7-Mar-91", 50, {1991, 3, 7}, {10, 30, 0}},
      {"  \t3/7/91\t ", 50, {1991, 3, 7}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" split " << c.century_split);
    // Left without a value on purpose of the flow here: a successful parse has to fill both
    // members, which the comparisons below read.
    DateTime value;
    ASSERT_TRUE(ParseExact(c.text, c.century_split, &value));
    EXPECT_EQ(Describe(SplitDateTime(value)), Describe(c.date, c.time));
    EXPECT_EQ(value, MakeDateTime(c.date.year, c.date.month, c.date.day, c.time.hours, c.time.minutes, c.time.seconds));
  }
}

TEST(CalendarTest, ParseRefusesWhatItCannotRead) {
  // Three hundred digits overflow any integer type if they are summed up without a limit, so the
  // parser must refuse the run by its length.
  const std::string long_run(300, '1');
  // Ranges depend on the form: "0:30 AM" and "13:00 PM" are refused because an hour with AM or PM
  // must lie in 1 to 12, although 0:30 and 13:00 alone are in range.
  const std::string cases[] = {
      // nothing, or nothing but blanks
      "", " ", "\t \t",
      // fields out of range
      "31/12/91", "0/1/91", "13/1/91", "1/0/91", "1/32/91", "2/29/1900", "2/29/1991", "2/30/2000", "4/31/1991",
      "1/1/1899", "1/1/2100", "1/1/100", "1/1/999", "32-Jan-91", "0-Jan-91", "29-Feb-1900", "24:00", "23:60",
      "23:59:60", "2400", "2360", "0:30 AM", "13:00 PM", "00:15 pm", "911301", "910230", "910000",
      // month names that are not
      "1-Ma-91", "1-Xyz-91", "1--91", "1- Mar-91",
      // trailing text
      "3/7/91x", "10:30x", "10:30 P", "10:30 M", "10:30 AMX", "1030.", "910307-", "3/7/91 /", "10:30:15:20",
      // truncated text
      "3", "3/", "3/7", "3/7/", "7-", "7-Mar", "7-Mar-", "10", "10:", "10:30:", "9103", "91030",
      // runs of the wrong length
      "123", "12345", "1234567", "123/1/91", "1/123/91", "1/1/12345", "100:30", "10:300", "10:30:150", long_run,
      "1/1/" + long_run, "1:" + long_run,
      // a second date or time, and pieces run together
      "3/7/91 3/7/91", "910307 3/7/91", "3/7/91 910307", "10:30 10:30", "1030 10:30", "10:30 1030", "1030 1030",
      "3/7/9110:30", "10:303/7/91",
      // a leading sign or letter
      "-3/7/91", "a3/7/91", "+10:30"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::Message() << '"' << text << '"');
    // Starts from a value that is not zero, so that the check below proves a failed parse writes
    // {0, 0} rather than leaving the old contents.
    DateTime value{12345, 678};
    EXPECT_FALSE(ParseExact(text, kDefaultCenturySplit, &value));
    EXPECT_EQ(value, (DateTime{0, 0}));
  }
}

// A text that is only part of a larger buffer is read only as far as its own end.
TEST(CalendarTest, ParseStopsAtTheEndOfItsText) {
  // Each prefix length ends the text at a different place. Seven characters give "7-Mar-1", the
  // year 2001 with split 50; eight give "7-Mar-19", the year 2019; ten give all of 1991.
  const std::string buffer = "7-Mar-1991 10:30:15 PM";
  struct Case {
    std::size_t length;
    bool ok;
    DateTime value;
  };
  const Case cases[] = {
      {5, false, {0, 0}},  // "7-Mar": the '-' after it is not part of the text
      {7, true, MakeDateTime(2001, 3, 7, 0, 0, 0)},
      {8, true, MakeDateTime(2019, 3, 7, 0, 0, 0)},
      {10, true, MakeDateTime(1991, 3, 7, 0, 0, 0)},
      {14, false, {0, 0}},
      {16, true, MakeDateTime(1991, 3, 7, 10, 30, 0)},
      {19, true, MakeDateTime(1991, 3, 7, 10, 30, 15)},
      {21, false, {0, 0}},  // "... P"
      {22, true, MakeDateTime(1991, 3, 7, 22, 30, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(buffer.substr(0, c.length));
    DateTime value;
    // The view points into the longer buffer, where reading on is legal memory access. A parser
    // that looks past its end shows up through a wrong result here, not through the sanitizer.
    EXPECT_EQ(ParseDateTime(std::string_view(buffer).substr(0, c.length), 50, &value), c.ok);
    EXPECT_EQ(value, c.value);
    // The same prefix in a block of its own lets the sanitizer watch the end as well.
    EXPECT_EQ(ParseExact(buffer.substr(0, c.length), 50, &value), c.ok);
  }
}

// The amounts are added to the split fields and then carried as in MakeDateTime, so the day is not
// cut to the end of the month. 31 January 1991 plus one month is 31 February, which runs on to 3
// March; in 2000 it is 2 March.
TEST(CalendarTest, AddFollowsMonthEndsAndCarries) {
  struct Case {
    Ymd date;
    Hms time;
    // The order is years, months, days, hours, minutes, seconds, as AddToDateTime takes them.
    std::int64_t amounts[6];
    Ymd want_date;
    Hms want_time;
  };
  // Amounts are summed before any clamping: 100000 years and -1200000 months cancel exactly and
  // give the start back, though the years alone would leave the calendar. Likewise 4294967296
  // seconds is 2 to the power of 32 and would vanish in 32 bits.
  const Case cases[] = {
      {{1991, 1, 31}, {0, 0, 0}, {0, 1, 0, 0, 0, 0}, {1991, 3, 3}, {0, 0, 0}},
      {{2000, 1, 31}, {0, 0, 0}, {0, 1, 0, 0, 0, 0}, {2000, 3, 2}, {0, 0, 0}},
      {{1991, 3, 31}, {0, 0, 0}, {0, -1, 0, 0, 0, 0}, {1991, 3, 3}, {0, 0, 0}},
      {{1991, 12, 31}, {0, 0, 0}, {0, 2, 0, 0, 0, 0}, {1992, 3, 2}, {0, 0, 0}},
      {{1991, 5, 31}, {0, 0, 0}, {0, 1, 0, 0, 0, 0}, {1991, 7, 1}, {0, 0, 0}},
      {{2000, 2, 29}, {0, 0, 0}, {1, 0, 0, 0, 0, 0}, {2001, 3, 1}, {0, 0, 0}},
      {{2000, 2, 29}, {0, 0, 0}, {4, 0, 0, 0, 0, 0}, {2004, 2, 29}, {0, 0, 0}},
      {{1991, 11, 15}, {0, 0, 0}, {0, 14, 0, 0, 0, 0}, {1993, 1, 15}, {0, 0, 0}},
      {{1991, 1, 15}, {0, 0, 0}, {0, -13, 0, 0, 0, 0}, {1989, 12, 15}, {0, 0, 0}},
      {{1991, 3, 1}, {0, 0, 0}, {0, 0, -1, 0, 0, 0}, {1991, 2, 28}, {0, 0, 0}},
      {{1991, 12, 31}, {23, 59, 59}, {0, 0, 0, 0, 0, 1}, {1992, 1, 1}, {0, 0, 0}},
      {{1991, 1, 1}, {0, 0, 0}, {0, 0, 0, 0, 0, -1}, {1990, 12, 31}, {23, 59, 59}},
      {{1991, 1, 1}, {12, 0, 0}, {0, 0, 0, 36, 0, 0}, {1991, 1, 3}, {0, 0, 0}},
      {{1991, 1, 1}, {0, 0, 0}, {0, 0, 0, 0, 525600, 0}, {1992, 1, 1}, {0, 0, 0}},
      // Sums far beyond 16 bits are exact: 65536 years would wrap back to the same year in 16 bits.
      {{1991, 1, 1}, {0, 0, 0}, {65536, 0, 0, 0, 0, 0}, {2099, 12, 31}, {23, 59, 59}},
      {{1991, 1, 1}, {0, 0, 0}, {-65536, 0, 0, 0, 0, 0}, {1900, 1, 1}, {0, 0, 0}},
      {{1991, 1, 1}, {0, 0, 0}, {0, 0, 40000, 0, 0, 0}, {2099, 12, 31}, {23, 59, 59}},
      {{1991, 1, 1}, {0, 0, 0}, {0, 0, 0, 0, 0, 65536}, {1991, 1, 1}, {18, 12, 16}},
      {{1991, 1, 1}, {0, 0, 0}, {0, 0, 0, 0, 0, 4294967296}, {2099, 12, 31}, {23, 59, 59}},
      {{1991, 1, 1}, {0, 0, 0}, {100000, -1200000, 0, 0, 0, 0}, {1991, 1, 1}, {0, 0, 0}},
      {{1991, 1, 1}, {0, 0, 0}, {0, 0, 1, -24, 0, 0}, {1991, 1, 1}, {0, 0, 0}},
      {{1991, 1, 1},
       {0, 0, 0},
       {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
       {2099, 12, 31},
       {23, 59, 59}},
      {{1991, 1, 1},
       {0, 0, 0},
       {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN},
       {1900, 1, 1},
       {0, 0, 0}},
      {{1991, 1, 1}, {0, 0, 0}, {INT64_MAX, 0, 0, 0, 0, INT64_MIN}, {2099, 12, 31}, {23, 59, 59}},
      // At the calendar's ends the result is clamped.
      {{1900, 1, 1}, {0, 0, 0}, {0, 0, 0, 0, 0, -1}, {1900, 1, 1}, {0, 0, 0}},
      {{2099, 12, 31}, {23, 59, 59}, {0, 0, 0, 0, 0, 1}, {2099, 12, 31}, {23, 59, 59}},
      {{2099, 12, 31}, {0, 0, 0}, {0, 1, 0, 0, 0, 0}, {2099, 12, 31}, {23, 59, 59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.date, c.time));
    const std::int64_t* a = c.amounts;
    // A second trace is needed because many rows share the start 1 January 1991, so the date alone
    // wouldn't identify the failing one.
    SCOPED_TRACE(testing::Message() << a[0] << "," << a[1] << "," << a[2] << "," << a[3] << "," << a[4] << "," << a[5]);
    DateTime start = MakeDateTime(c.date.year, c.date.month, c.date.day, c.time.hours, c.time.minutes, c.time.seconds);
    DateTime sum = AddToDateTime(start, a[0], a[1], a[2], a[3], a[4], a[5]);
    EXPECT_EQ(Describe(SplitDateTime(sum)), Describe(c.want_date, c.want_time));
  }
}

TEST(CalendarTest, AddStartsFromTheClampedValue) {
  // A time span or an out-of-range value is split as the clamped date.
  EXPECT_EQ(AddToDateTime({0, 5000}, 0, 0, 0, 0, 0, 0), (DateTime{2, 0}));
  // Day 0 is first raised to {2, 0}, and the day is added to that. Adding first would give day 1,
  // which clamps to 2 rather than 3.
  EXPECT_EQ(AddToDateTime({0, 5000}, 0, 0, 1, 0, 0, 0), (DateTime{3, 0}));
  // The 90000 seconds are cut to 86399, not carried, and the one second added then reaches
  // midnight of day 101.
  EXPECT_EQ(AddToDateTime({100, 90000}, 0, 0, 0, 0, 0, 1), (DateTime{101, 0}));
  // The start becomes {73050, 86399}, so one day less keeps the last second of the day.
  EXPECT_EQ(AddToDateTime({80000, 0}, 0, 0, -1, 0, 0, 0), (DateTime{73049, 86399}));
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, unlike rounding to even.
TEST(CalendarTest, DateAmountsRoundHalfAwayFromZero) {
  // Amounts too large for the range stop at plus or minus 2 to the power of 62. Converting such a
  // double, an infinity or NaN straight to an integer is undefined, so DateAmount has to settle
  // these cases beforehand; NaN gives 0.
  const std::int64_t limit = std::int64_t{1} << 62;
  struct Case {
    double amount;
    std::int64_t whole;
  };
  const Case cases[] = {
      {0.0, 0},
      {0.49, 0},
      {0.5, 1},
      {-0.5, -1},
      {2.5, 3},
      {-2.5, -3},
      {1e15 + 0.5, 1000000000000001},
      {65536.0, 65536},
      {1e300, limit},
      {-1e300, -limit},
      {INFINITY, limit},
      {-INFINITY, -limit},
      {NAN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DateAmount(c.amount), c.whole) << c.amount;
}

// The date packs years since 1980 above bit 9, the month in bits 5 to 8 and the day below. The
// time packs hours above bit 11, minutes from bit 5 and units of two seconds, so 7 means 14
// seconds and odd seconds cannot occur.
TEST(CalendarTest, FileTimesUnpackIntoDates) {
  struct Case {
    std::uint16_t packed_date, packed_time;
    Ymd date;
    Hms time;
  };
  // Fields out of range go through the usual carrying. All zero bits mean month 0 and day 0 of
  // 1980, hence 30 November 1979 before clamping would apply; all one bits mean the year 2107 and
  // end at the last second.
  const Case cases[] = {
      {(11 << 9) | (3 << 5) | 7, (10 << 11) | (30 << 5) | 7, {1991, 3, 7}, {10, 30, 14}},
      {(20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, {2000, 2, 29}, {23, 59, 58}},
      {(119 << 9) | (12 << 5) | 31, 0, {2099, 12, 31}, {0, 0, 0}},
      {0, 0, {1979, 11, 30}, {0, 0, 0}},  // month 0 and day 0 carry back
      {0xFFFF, 0xFFFF, {2099, 12, 31}, {23, 59, 59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.date, c.time));
    EXPECT_EQ(Describe(SplitDateTime(FileTimeToDateTime(c.packed_date, c.packed_time))), Describe(c.date, c.time));
  }
}

TEST(CalendarTest, CurrentDateTimeIsTheLocalClock) {
  // Builds the expected value from the C library's local time, independently of CurrentDateTime.
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  auto local_now = [](std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return MakeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec);
  };
  // The clock may tick between calls, so an exact comparison could fail by chance. Reading it
  // before and after instead gives bounds the result must lie between.
  auto before = local_now(std::time(nullptr));
  DateTime now = CurrentDateTime();
  auto after = local_now(std::time(nullptr));
  // Joins day and seconds into one number that can be ordered. It needs 64 bits, since day 73050
  // times 86400 is about 6.3 billion.
  auto order = [](DateTime v) { return std::int64_t{v.day} * 86400 + v.seconds; };
  EXPECT_LE(order(before), order(now));
  EXPECT_LE(order(now), order(after));
  EXPECT_TRUE(ClampDateTime(&now));
}

}  // namespace
}  // namespace tessarin
