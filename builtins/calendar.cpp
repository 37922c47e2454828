// The calendar core: making, clamping, splitting, shifting and reading date-times.
// All carrying is done in a 128-bit integer so that no sum of fields can overflow or wrap, whatever the callers
// pass; only the final day number is clamped to the calendar's range.
#include "calendar.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace tessarin {
namespace {

// Wide enough for any sum of six 64-bit amounts scaled by 3600 or 366.
using Wide = __int128;

constexpr int kSecondsPerDay = 86400;
// Month lengths with a 29-day February: both MakeDateTime and SplitDateTime walk this table and then correct
// common years by one day after February, which is what gives the 366-day day-of-year.
constexpr int kLongMonths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::string_view kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};

Wide FloorDiv(Wide a, Wide b) {
  Wide q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// y is the year minus 1900. Leap on this calendar: divisible by 4 and not 0 (so 1900 is common).
bool IsLeapOffset(Wide y) { return y != 0 && y % 4 == 0; }

DateTime ClampWide(Wide days, std::int32_t seconds) {
  if (days < kFirstDay) return {kFirstDay, 0};
  if (days > kLastDay) return {kLastDay, kLastSecond};
  return {static_cast<std::int32_t>(days), seconds};
}

DateTime MakeWide(Wide year, Wide month, Wide day, Wide hours, Wide minutes, Wide seconds) {
  Wide t = (hours * 60 + minutes) * 60 + seconds;
  Wide days = FloorDiv(t, kSecondsPerDay);
  t -= days * kSecondsPerDay;

  Wide k = month - 1;
  Wide year_carry = FloorDiv(k, 12);
  k -= 12 * year_carry;
  Wide y = year - 1900 + year_carry;

  days += 365 * y;
  // The leap days between 1 January 1900 and 1 January 1900 + y. After 1900 these are the years 1904 ..
  // 1900 + y - 1; before it, the leap years 1900 + y .. 1899 count against the sum. (Truncating (y - 1) / 4
  // for a negative y, as the forward formula would, miscounts years such as 1897 by a day.)
  if (y > 0) {
    days += (y - 1) / 4;
  } else {
    days -= FloorDiv(-y, 4);
  }
  if (!IsLeapOffset(y) && k > 1) days -= 1;
  for (int m = 0; m < k; ++m) days += kLongMonths[m];
  days += day + 1;
  return ClampWide(days, static_cast<std::int32_t>(t));
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A cursor over the text of ParseDateTime; it never reads past the end (Peek gives NUL there).
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return position_ >= text_.size(); }
  char Peek(std::size_t ahead = 0) const { return position_ + ahead < text_.size() ? text_[position_ + ahead] : '\0'; }
  void Advance(std::size_t count = 1) { position_ += count; }
  // Characters up to the blank (control characters and the blank itself) are skipped before every run.
  void SkipBlanks() {
    while (!AtEnd() && static_cast<unsigned char>(text_[position_]) <= ' ') ++position_;
  }
  // Reads a run of digits and returns its length; *value holds the run's number when the length is at most 9
  // (longer runs are never a valid piece, so their value does not matter).
  int DigitRun(int* value) {
    int length = 0;
    *value = 0;
    while (!AtEnd() && text_[position_] >= '0' && text_[position_] <= '9') {
      if (length < 9) *value = *value * 10 + (text_[position_] - '0');
      ++length;
      ++position_;
    }
    return length;
  }
  // Blanks, then a run of min..max digits; false otherwise.
  bool Field(int min_digits, int max_digits, int* value) {
    SkipBlanks();
    int length = DigitRun(value);
    return length >= min_digits && length <= max_digits;
  }
  // The text from here up to the next `sought` (not included), consuming it and the separator.
  bool TextUpTo(char sought, std::string_view* piece) {
    std::size_t end = text_.find(sought, position_);
    if (end == std::string_view::npos) return false;
    *piece = text_.substr(position_, end - position_);
    position_ = end + 1;
    return true;
  }
  std::size_t position() const { return position_; }
  void set_position(std::size_t position) { position_ = position; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// The month (1..12) whose name begins with the first three letters of `name`, any case; 0 when none does.
int MonthFromName(std::string_view name) {
  if (name.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    bool same = true;
    for (int i = 0; i < 3; ++i) same = same && Upper(name[i]) == Upper(kMonthNames[m][i]);
    if (same) return m + 1;
  }
  return 0;
}

}  // namespace

bool IsLeapYear(int year) { return IsLeapOffset(static_cast<Wide>(year) - 1900); }

int MonthLength(int year, int month) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && !IsLeapYear(year)) return 28;
  return kLongMonths[month - 1];
}

DateTime MakeDateTime(int year, int month, int day, int hours, int minutes, int seconds) {
  return MakeWide(year, month, day, hours, minutes, seconds);
}

bool ClampDateTime(DateTime* value) {
  if (value->day < kFirstDay) {
    *value = {kFirstDay, 0};
    return false;
  }
  if (value->day > kLastDay) {
    *value = {kLastDay, kLastSecond};
    return false;
  }
  if (value->seconds < 0) {
    value->seconds = 0;
    return false;
  }
  if (value->seconds > kLastSecond) {
    value->seconds = kLastSecond;
    return false;
  }
  return true;
}

CalendarFields SplitDateTime(DateTime value) {
  ClampDateTime(&value);
  CalendarFields fields;
  int p = value.day - kFirstDay;
  fields.weekday = p % 7 + 1;
  // p / 366 never overshoots the year, so at most a few whole years are left to step over.
  int y = p / 366;
  p -= 365 * y;
  if (y != 0) p -= (y - 1) / 4;
  for (int length = IsLeapOffset(y) ? 366 : 365; p >= length; length = IsLeapOffset(y) ? 366 : 365) {
    p -= length;
    ++y;
  }
  fields.year = 1900 + y;
  if (!IsLeapOffset(y) && p > 58) ++p;
  fields.day_of_year = p + 1;
  int m = 0;
  while (p >= kLongMonths[m]) p -= kLongMonths[m++];
  fields.month = m + 1;
  fields.day = p + 1;
  fields.hours = value.seconds / 3600;
  fields.minutes = value.seconds / 60 % 60;
  fields.seconds = value.seconds % 60;
  return fields;
}

bool ParseDateTime(std::string_view text, int century_split, DateTime* value) {
  *value = {0, 0};
  CalendarFields fields;  // the defaults: 1 January 1900, 00:00:00
  bool have_date = false;
  bool have_time = false;
  bool twelve_hour = false;
  bool afternoon = false;
  TextReader reader(text);
  for (;;) {
    reader.SkipBlanks();
    if (reader.AtEnd()) break;
    int number = 0;
    int length = reader.DigitRun(&number);
    if (length == 0) return false;
    char next = reader.Peek();
    if (length <= 2 && next == '-') {  // d-Mon-y
      if (have_date) return false;
      reader.Advance();
      fields.day = number;
      std::string_view name;
      if (!reader.TextUpTo('-', &name)) return false;
      fields.month = MonthFromName(name);
      if (fields.month == 0) return false;
      if (!reader.Field(1, 4, &fields.year)) return false;
      have_date = true;
    } else if (length <= 2 && next == '/') {  // m/d/y
      if (have_date) return false;
      reader.Advance();
      fields.month = number;
      if (!reader.Field(1, 2, &fields.day) || reader.Peek() != '/') return false;
      reader.Advance();
      if (!reader.Field(1, 4, &fields.year)) return false;
      have_date = true;
    } else if (length <= 2 && next == ':') {  // h:mm[:ss][AM|PM]
      if (have_time) return false;
      reader.Advance();
      fields.hours = number;
      if (!reader.Field(1, 2, &fields.minutes)) return false;
      if (reader.Peek() == ':') {
        reader.Advance();
        if (!reader.Field(1, 2, &fields.seconds)) return false;
      }
      std::size_t before_marker = reader.position();
      reader.SkipBlanks();
      char marker = Upper(reader.Peek());
      if ((marker == 'A' || marker == 'P') && Upper(reader.Peek(1)) == 'M') {
        reader.Advance(2);
        twelve_hour = true;
        afternoon = marker == 'P';
      } else {
        reader.set_position(before_marker);
      }
      have_time = true;
    } else if (length == 4) {  // hhmm
      if (have_time) return false;
      fields.hours = number / 100;
      fields.minutes = number % 100;
      have_time = true;
    } else if (length == 6) {  // yymmdd
      if (have_date) return false;
      fields.year = number / 10000;
      fields.month = number / 100 % 100;
      fields.day = number % 100;
      have_date = true;
    } else {
      return false;
    }
  }
  if (!have_date && !have_time) return false;

  if (have_date) {
    if (fields.year < 100) {
      fields.year += fields.year < century_split ? 2000 : 1900;
    } else if (fields.year < 1900 || fields.year > 2099) {
      return false;
    }
    if (fields.month < 1 || fields.month > 12) return false;
    if (fields.day < 1 || fields.day > MonthLength(fields.year, fields.month)) return false;
  }
  if (have_time) {
    if (twelve_hour) {
      if (fields.hours < 1 || fields.hours > 12) return false;
      if (fields.hours == 12) fields.hours = 0;
      if (afternoon) fields.hours += 12;
    } else if (fields.hours > 23) {
      return false;
    }
    if (fields.minutes > 59 || fields.seconds > 59) return false;
  }
  *value = MakeDateTime(fields.year, fields.month, fields.day, fields.hours, fields.minutes, fields.seconds);
  return true;
}

DateTime CurrentDateTime() { return CurrentDateTime(std::chrono::system_clock::now()); }

DateTime CurrentDateTime(std::chrono::system_clock::time_point moment) {
  auto now = std::chrono::floor<std::chrono::seconds>(moment);
  std::time_t seconds = static_cast<std::time_t>(now.time_since_epoch().count());
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {kFirstDay, 0};
  // A leap second (tm_sec 60) carries into the next minute like any other overflow.
  return MakeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

DateTime FileTimeToDateTime(std::uint16_t packed_date, std::uint16_t packed_time) {
  return MakeDateTime(1980 + (packed_date >> 9), (packed_date >> 5) & 0x0F, packed_date & 0x1F, packed_time >> 11,
                      (packed_time >> 5) & 0x3F, 2 * (packed_time & 0x1F));
}

DateTime AddToDateTime(DateTime value, std::int64_t years, std::int64_t months, std::int64_t days, std::int64_t hours,
                       std::int64_t minutes, std::int64_t seconds) {
  CalendarFields f = SplitDateTime(value);
  return MakeWide(Wide{f.year} + years, Wide{f.month} + months, Wide{f.day} + days, Wide{f.hours} + hours,
                  Wide{f.minutes} + minutes, Wide{f.seconds} + seconds);
}

std::int64_t DateAmount(double amount) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (std::isnan(amount)) return 0;
  double rounded = std::round(amount);
  if (rounded >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (rounded <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(rounded);
}

}  // namespace tessarin
