// A window onto the calendar for calendar_crosscheck.py, which compares what it prints with an independent
// calendar. Modes:
//   days     every day number 2..73050: day year month day-of-month day-of-year weekday, and the day number
//            MakeDateTime gives back for those fields
//   seconds  every second of the day: seconds hours minutes seconds, and the seconds MakeDateTime gives back
//   query    one request a line on standard input, one answer a line:
//              make Y M D h m s           -> day seconds
//              add DAY SEC Y M D h m s    -> day seconds (AddToDateTime)
//              split DAY SEC              -> year month day day-of-year weekday hours minutes seconds
//              parse SPLIT TEXT           -> ok day seconds (TEXT is the rest of the line after one blank)
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "calendar.h"

namespace {

using tessarin::DateTime;

void PrintDays() {
  for (std::int32_t day = tessarin::kFirstDay; day <= tessarin::kLastDay; ++day) {
    tessarin::CalendarFields f = tessarin::SplitDateTime({day, 0});
    DateTime back = tessarin::MakeDateTime(f.year, f.month, f.day, 0, 0, 0);
    std::printf("%d %d %d %d %d %d %d\n", day, f.year, f.month, f.day, f.day_of_year, f.weekday, back.day);
  }
}

void PrintSeconds() {
  for (std::int32_t second = 0; second <= tessarin::kLastSecond; ++second) {
    tessarin::CalendarFields f = tessarin::SplitDateTime({40000, second});
    DateTime back = tessarin::MakeDateTime(2009, 7, 6, f.hours, f.minutes, f.seconds);
    std::printf("%d %d %d %d %d\n", second, f.hours, f.minutes, f.seconds, back.seconds);
  }
}

int AnswerQueries() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "make") {
      int y, m, d, h, mi, s;
      in >> y >> m >> d >> h >> mi >> s;
      DateTime v = tessarin::MakeDateTime(y, m, d, h, mi, s);
      std::printf("%d %d\n", v.day, v.seconds);
    } else if (verb == "add") {
      std::int32_t day, sec;
      std::int64_t y, m, d, h, mi, s;
      in >> day >> sec >> y >> m >> d >> h >> mi >> s;
      DateTime v = tessarin::AddToDateTime({day, sec}, y, m, d, h, mi, s);
      std::printf("%d %d\n", v.day, v.seconds);
    } else if (verb == "split") {
      std::int32_t day, sec;
      in >> day >> sec;
      tessarin::CalendarFields f = tessarin::SplitDateTime({day, sec});
      std::printf("%d %d %d %d %d %d %d %d\n", f.year, f.month, f.day, f.day_of_year, f.weekday, f.hours, f.minutes,
                  f.seconds);
    } else if (verb == "parse") {
      int split;
      in >> split;
      std::string rest;
      std::getline(in, rest);
      if (!rest.empty()) rest.erase(0, 1);
      DateTime v{-1, -1};
      bool ok = tessarin::ParseDateTime(rest, split, &v);
      std::printf("%d %d %d\n", ok ? 1 : 0, v.day, v.seconds);
    } else {
      std::fprintf(stderr, "unknown request: %s\n", line.c_str());
      return 2;
    }
    if (!in) {
      std::fprintf(stderr, "malformed request: %s\n", line.c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "days") {
    PrintDays();
  } else if (mode == "seconds") {
    PrintSeconds();
  } else if (mode == "query") {
    return AnswerQueries();
  } else {
    std::fprintf(stderr, "usage: calendar_dump days|seconds|query\n");
    return 2;
  }
  return 0;
}
