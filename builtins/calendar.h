// The calendar: date-time values as day numbers (day 2 is 1 January 1900, day 73050 is 31 December 2099) and
// seconds of the day, made from and split into calendar fields, clamped into range, shifted by calendar amounts
// and read from text. Every part that handles dates uses these operations; nothing here touches the value store
// or the system values (callers pass _CenturySplit in).
#pragma once

#include <chrono>

#include <cstdint>
#include <string_view>

#include "language_limits.h"
#include "value_store.h"

namespace tessarin {

// kFirstDay (1 January 1900) and kLastDay (31 December 2099) are language limits.
inline constexpr std::int32_t kTimeSpanDay = 0;     // a duration, not a date
inline constexpr std::int32_t kLastSecond = 86399;  // 23:59:59
inline constexpr int kDefaultCenturySplit = 50;     // _CenturySplit at start-up

struct CalendarFields {
  int year = 1900;      // 1900..2099
  int month = 1;        // 1..12
  int day = 1;          // day of the month, 1..31
  int day_of_year = 1;  // on a 366-day calendar in every year (28 February is day 59, 1 March day 61)
  int weekday = 1;      // 1 Monday .. 7 Sunday
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};

// A leap year on this calendar: (year - 1900) divisible by 4 and not 0, so 1900 is common and 2000 leap.
bool IsLeapYear(int year);
// The length of a month (1..12) of the given year.
int MonthLength(int year, int month);

// The date-time of the given fields, normalised and clamped: days past a month's end, months past 12 and
// negative values carry over into the larger fields (1991-02-31 is 3 March 1991), then the result is clamped
// into 1 January 1900 00:00:00 .. 31 December 2099 23:59:59. Never gives a time span.
DateTime MakeDateTime(int year, int month, int day, int hours, int minutes, int seconds);
// Forces a value into range: a day below 2 gives (2, 0), above 73050 gives (73050, 86399), else the seconds
// are limited to 0..86399. True when the value already was in range (a time span is not).
bool ClampDateTime(DateTime* value);
// The calendar fields of a date-time; the value is clamped first (so a time span splits as 1 January 1900).
CalendarFields SplitDateTime(DateTime value);
// Reads a date-time from text: a date (d-Mon-y, m/d/y or yymmdd) and/or a time (h:mm[:ss][AM|PM] or hhmm),
// separated by blanks. On failure returns false and sets *value to (0, 0), the value StrToDate gives.
// century_split is _CenturySplit (0..100): two-digit years below it are 20xx, the others 19xx.
bool ParseDateTime(std::string_view text, int century_split, DateTime* value);
// The local date and time from the system clock, in whole seconds.
DateTime CurrentDateTime();
// The local date-time of a given moment (the host's clock).
DateTime CurrentDateTime(std::chrono::system_clock::time_point moment);
// The date-time of a directory entry's packed date (bits 9-15 years since 1980, 5-8 month, 0-4 day) and time
// (bits 11-15 hours, 5-10 minutes, 0-4 seconds / 2).
DateTime FileTimeToDateTime(std::uint16_t packed_date, std::uint16_t packed_time);

// AddToDate and AddToTime for one element: the value is split (clamped), each amount is added to its field and
// the result made as MakeDateTime does. The sums are computed exactly however large the amounts, never wrapped
// to 16 bits; a result off the calendar is clamped.
DateTime AddToDateTime(DateTime value, std::int64_t years, std::int64_t months, std::int64_t days, std::int64_t hours,
                       std::int64_t minutes, std::int64_t seconds);
// A real amount of AddToDate/AddToTime as a whole number: rounded half away from zero; NaN counts as 0 and
// magnitudes beyond 2^62 are held at +-2^62 (far past the calendar's ends either way).
std::int64_t DateAmount(double amount);

}  // namespace tessarin
