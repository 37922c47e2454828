// Unit tests of the element-wise built-in functions, called the way programs reach them: through the element
// engine of the operators with the function set plugged in, on a real value store with recording fakes for the
// diagnostics and the Stop poll. Results are compared as readable dumps ("real[2..4] 1.5 2.5 3.5"); failures as
// the texts of the messages raised. Every case also checks that no operand or partial result is left behind.
#include "element_functions.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "builtin_names.h"
#include "calendar.h"
#include "language_limits.h"
#include "message_table.h"
#include "operators.h"

namespace tessarin {
namespace {

namespace fn = builtin_function;

// Raise and ReportStop both record and return false. Pending state is derived from texts and stops
// alone, so after one failure ErrorPending stays true until Clear, which is why Call clears before
// it builds any operands.
class RecordingDiagnostics : public Diagnostics {
 public:
  bool Raise(MessageCode code, MessageArg first, MessageArg second) override {
    std::string text;
    // Code 0 carries its whole text in the first argument, which is copied as it is; a percent
    // sign in it is not read as a placeholder.
    if (code == 0) {
      text = std::string(first.text());
    } else {
      // Slots are counted from the first message code, so that code reads slot 0. A code below it,
      // other than 0, must not get here.
      std::string_view format = MessageSlotText(code - kFirstMessageCode);
      int argument = 0;
      for (std::size_t i = 0; i < format.size(); ++i) {
        // Either placeholder letter takes text or a number, since Render looks at the kind of the
        // argument. The length check lets a lone percent sign at the end be copied as text.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
          // The counter gives the first placeholder the first argument and each later one the
          // second, so a third placeholder would repeat the second argument. The extra step of i
          // then skips the letter.
          text += Render(argument++ == 0 ? first : second);
          ++i;
        } else {
          text += format[i];
        }
      }
    }
    // The separator makes a second message visible: a call that raises two errors cannot match an
    // expected text with one.
    if (!texts.empty()) texts += " | ";
    texts += text;
    return false;
  }
  void Warn(MessageCode, MessageArg, MessageArg) override {}
  bool ReportStop(bool was_aborted) override {
    ++stops;
    aborted = was_aborted;
    return false;
  }
  bool ErrorPending() const override { return !texts.empty() || stops > 0; }
  void ClearErrorPending() override { Clear(); }
  bool ProgramRunning() const override { return true; }

  void Clear() {
    texts.clear();
    stops = 0;
    aborted = false;
  }

  std::string texts;
  int stops = 0;
  bool aborted = false;

 private:
  static std::string Render(const MessageArg& arg) {
    if (arg.kind() == MessageArg::Kind::Text) return std::string(arg.text());
    if (arg.kind() == MessageArg::Kind::Number) return std::to_string(arg.number());
    return {};
  }
};

// Asks to stop from poll number stop_at onwards: with stop_at 2 the first poll answers false, the
// second and later ones true. Since polls keeps counting after that, a function that polled on
// after the stop would show a count above stop_at.
class CountingPoll : public StopPoll {
 public:
  bool StopRequested() override {
    ++polls;
    return stop_at > 0 && polls >= stop_at;
  }
  int polls = 0;
  int stop_at = 0;  // 0: never ask to stop
};

// Without a precision, to_chars writes the shortest text that reads back as the same double. Equal
// dumps therefore mean equal numbers, not merely close ones, and 64 characters are ample for that
// form.
std::string Number(double x) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

using Make = std::function<ValueId(ValueStore&)>;

// The builders only describe an operand; the value is created when the returned function runs on a
// store. The same case can therefore be called several times, each time with new slots, as the
// math fault test does.
Make I(std::int32_t v) {
  return [v](ValueStore& s) { return s.NewInteger(v); };
}
Make R(double v) {
  return [v](ValueStore& s) { return s.NewReal(v); };
}
Make A(std::string text) {
  return [text](ValueStore& s) { return s.NewAlpha(text); };
}
Make D(int day, int seconds) {
  return [day, seconds](ValueStore& s) { return s.NewDateTime({day, seconds}); };
}
// The elements are captured by copy because the builder outlives the braces it was written with.
// The store is given a start and an element count, not an end: RA(3, {1, 1, 1}) covers 3..5.
Make RA(int start, std::vector<double> values) {
  return [start, values](ValueStore& s) {
    ValueId id = s.NewArray(ValueType::Real, start, static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), s.RealElements(id).begin());
    return id;
  };
}
Make DA(int start, std::vector<DateTime> values) {
  return [start, values](ValueStore& s) {
    ValueId id = s.NewArray(ValueType::DateTime, start, static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), s.DateElements(id).begin());
    return id;
  };
}
// n elements over start.., element k being k + 1.
Make Series(int start, int n) {
  std::vector<double> values(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = i + 1;
  return RA(start, values);
}

// Writes the stored pair of day number and seconds of the day without converting it to a calendar
// date, so a wrong day shows as the number that is off.
std::string DateText(DateTime d) { return std::to_string(d.day) + "/" + std::to_string(d.seconds); }

// The expected text is either a Dump of the result or "error: " followed by the messages raised,
// so one table can mix successes and failures.
struct Case {
  int function;
  std::vector<Make> operands;
  std::string expected;
};

class ElementFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The function set has to be plugged in before the first Elementwise call. The slot count is
    // noted while no operand exists, so it is the level each Call must return to.
    ops.set_element_functions(&functions);
    baseline_ = store.used_slots();
  }

  std::string Dump(ValueId id) const {
    if (id == kNoValue) return "none";
    const ValueDesc& d = store.desc(id);
    // The defined check comes before any payload is read, so an undefined value is reported by
    // name and not as a leftover number.
    if (!d.defined()) return "undefined";
    std::string out;
    if (d.is_array()) {
      // Arrays other than Real are shown as dates, which holds because RA and DA build only these
      // two types. A new array type needs its own branch here and in the loop below.
      out = d.type == ValueType::Real ? "real" : "date";
      out += "[" + std::to_string(d.start_valid) + ".." + std::to_string(d.end_valid) + "]";
      // Elements are read from index 0 whatever start_valid is: in "real[2..4] 1.5 2.5 3.5" the
      // element at index 0 belongs to position 2.
      for (int i = 0; i < d.element_count(); ++i) {
        out += " ";
        out += d.type == ValueType::Real ? Number(store.RealElements(id)[i]) : DateText(store.DateElements(id)[i]);
      }
      return out;
    }
    switch (d.type) {
      case ValueType::Real:
        return "real " + Number(d.payload.real);
      case ValueType::Integer:
        return "int " + std::to_string(d.payload.integer);
      case ValueType::DateTime:
        return "date " + DateText(d.payload.date);
      default:
        return "type " + std::to_string(static_cast<int>(d.type));
    }
  }

  // The call's result as a dump, or "error: " and the messages; checks that nothing was left behind.
  std::string Call(int function, const std::vector<Make>& operands) {
    diagnostics.Clear();
    std::vector<ValueId> ids;
    for (const Make& make : operands) ids.push_back(make(store));
    // Operands made here are intermediates that the call itself has to release, whether it
    // succeeds or fails. Call frees nothing but the result, so a forgotten operand shows up in the
    // slot check.
    const ValueId result = ops.Elementwise(function, ids);
    // The dump is made before the result is freed, as its slot may not be read afterwards. A stop
    // records no text, so it comes out as "error: " with nothing behind it.
    std::string out = result == kNoValue ? "error: " + diagnostics.texts : Dump(result);
    if (result != kNoValue) store.FreeIfIntermediate(result);
    EXPECT_EQ(store.used_slots(), baseline_) << "slots left behind by function " << function;
    return out;
  }

  void RunTable(const std::vector<Case>& cases) {
    // EXPECT lets the table run on after a mismatch, and the index names the failing case, counted
    // from 0.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(Call(cases[i].function, cases[i].operands), cases[i].expected) << "case " << i;
    }
  }

  // Members are built in the order they are declared and destroyed in reverse. The store, faults,
  // ops and functions are constructed from objects above them, so moving one upwards would hand it
  // something not yet built.
  RecordingDiagnostics diagnostics;
  ValueStore store{diagnostics};
  SystemValues system;
  CountingPoll poll;
  MathFaults faults{diagnostics};
  Operators ops{store, diagnostics, system, poll, faults};
  ElementFunctionSet functions{store, diagnostics, poll, faults};

 private:
  int baseline_ = 0;
};

// Halves round away from zero, so 2.5 gives 3 and -0.5 gives -1. Mask keeps an element where the
// second operand is not zero, negative numbers included, and spreads a single value over the range
// of the array. An integer operand comes back as a real.
TEST_F(ElementFunctionsTest, RoundingSignAndSwitchFunctions) {
  RunTable({
      {fn::Round, {RA(1, {2.5, -2.5, 2.4999, -0.5, 0})}, "real[1..5] 3 -3 2 -1 0"},
      {fn::Ceil, {RA(1, {1.2, -1.2, 3})}, "real[1..3] 2 -1 3"},
      {fn::Floor, {RA(1, {1.2, -1.2, 3})}, "real[1..3] 1 -2 3"},
      {fn::Sgn, {RA(1, {4, 0, -0.1})}, "real[1..3] 1 0 -1"},
      {fn::Bool, {RA(1, {4, 0, -0.1})}, "real[1..3] 1 0 1"},
      {fn::Abs, {I(-4)}, "real 4"},
      {fn::Sqr, {R(3)}, "real 9"},
      {fn::Sqrt, {R(9)}, "real 3"},
      {fn::Mask, {RA(1, {5, 6, 7}), RA(1, {1, 0, -2})}, "real[1..3] 5 0 7"},
      {fn::Mask, {R(5), RA(2, {0, 1})}, "real[2..3] 0 5"},
      {fn::Exp10, {R(3)}, "real 1000"},
      {fn::Log10, {R(1000)}, "real 3"},
  });
}

// The order is the reverse of the C library's atan2, which takes y first. The point (0, 1) lies on
// the y axis and gives pi/2; (-1, 1) gives 3 pi/4.
TEST_F(ElementFunctionsTest, AtanTwoTakesThePointXThenY) {
  const double pi = std::numbers::pi;
  RunTable({
      {fn::Atan2, {R(0), R(1)}, "real " + Number(pi / 2)},
      {fn::Atan2, {R(1), R(0)}, "real 0"},
      {fn::Atan2, {R(-1), R(0)}, "real " + Number(pi)},
      {fn::Atan2, {RA(1, {0, -1}), R(1)}, "real[1..2] " + Number(pi / 2) + " " + Number(3 * pi / 4)},
  });
}

// Ranges 1..4 and 3..5 share 3..4, so Max compares 3 with 9 and 4 with 0, giving 9 and 4. Elements
// are matched by position in the range, not by their place in the list. Ranges 1..2 and 5..5 share
// nothing, which is an error.
TEST_F(ElementFunctionsTest, ArraysTakePartOverTheIntersectionOfTheirRanges) {
  RunTable({
      {fn::Mask, {RA(1, {1, 2, 3, 4}), RA(3, {1, 1, 1})}, "real[3..4] 3 4"},
      {fn::Max, {RA(1, {1, 2, 3, 4}), RA(3, {9, 0, 9})}, "real[3..4] 9 4"},
      {fn::Mask, {RA(1, {1, 2}), RA(5, {1})}, "error: The valid ranges do not intersect."},
  });
}

// A lone array is reduced to one number, while several operands are compared element by element
// with single values spread over the range. A comparison with NaN is false, so a NaN after the
// first element is passed over: {4, NaN, 1} has the minimum 1.
TEST_F(ElementFunctionsTest, MaxAndMin) {
  RunTable({
      {fn::Max, {RA(1, {3, 9, 2})}, "real 9"},
      {fn::Min, {RA(4, {3, 9, 2})}, "real 2"},
      {fn::Max, {RA(1, {3, 9, 2}), R(5)}, "real[1..3] 5 9 5"},
      {fn::Min, {RA(1, {3, 9, 2}), R(5), I(1)}, "real[1..3] 1 1 1"},
      {fn::Max, {R(2)}, "real 2"},
      {fn::Max, {R(2), I(7), R(-1)}, "real 7"},
      {fn::Max, {RA(1, {NAN, 4})}, "real nan"},  // the first element sets the value; NaN is never beaten
      {fn::Min, {RA(1, {4, NAN, 1})}, "real 1"},
      {fn::Max, {}, "error: Syntax: rg = Max(rg1 [, .. rg15])"},
  });
  // Sixteen operands are one more than the syntax allows and get the same usage message as none at
  // all.
  std::vector<Make> sixteen(16, R(1));
  EXPECT_EQ(Call(fn::Min, sixteen), "error: Syntax: rg = Min(rg1 [, .. rg15])");
  std::vector<Make> fifteen(15, R(1));
  // The smallest number sits in the last permitted place, so the result is right only if all
  // fifteen operands are read.
  fifteen[14] = R(-3);
  EXPECT_EQ(Call(fn::Min, fifteen), "real -3");
}

// ZeroFill repeats the last nonzero element, so a leading zero has nothing to repeat and stays 0.
// StatSwitch turns on at a nonzero first operand and holds that state until the second turns it
// off; at element 5 both are set and the result is 0.
TEST_F(ElementFunctionsTest, FunctionsThatCarryStateAlongTheElements) {
  RunTable({
      {fn::RunTot, {RA(1, {1, 2, 3})}, "real[1..3] 1 3 6"},
      {fn::RunTot, {R(4)}, "real 4"},
      {fn::ZeroFill, {RA(1, {0, 5, 0, 0, 7, 0})}, "real[1..6] 0 5 5 5 7 7"},
      {fn::StatSwitch, {RA(1, {0, 1, 0, 0, 1}), RA(1, {0, 0, 0, 1, 1})}, "real[1..5] 0 1 1 0 0"},
      {fn::StatSwitch, {RA(1, {0, 1, 0}), R(0)}, "real[1..3] 0 1 1"},
  });
}

// A window ends at its own element, so a count of 2 over 1..4 has its first result at 2, (1 + 2) /
// 2 = 1.5. With counts {1, 1, 4, 1, 2} the window at element 3 would begin at 0, so the results so
// far are dropped; 4 and 4 + 5 = 9 remain. A count of 3 on two elements leaves no result, which is
// an error.
TEST_F(ElementFunctionsTest, MovingStatistics) {
  RunTable({
      {fn::StatMovAvg, {RA(1, {1, 2, 3, 4}), R(2)}, "real[2..4] 1.5 2.5 3.5"},
      {fn::StatMovTot, {RA(1, {1, 2, 3, 4}), R(3)}, "real[3..4] 6 9"},
      {fn::StatMovMax, {RA(1, {1, 5, 3, 4}), R(2)}, "real[2..4] 5 5 4"},
      {fn::StatMovMin, {RA(1, {1, 5, 3, 4}), R(2)}, "real[2..4] 1 3 3"},
      // Counts round half away from zero and are at least 1.
      {fn::StatMovTot, {RA(1, {1, 2, 3}), R(1.5)}, "real[2..3] 3 5"},
      {fn::StatMovTot, {RA(1, {1, 2, 3}), R(-4)}, "real[1..3] 1 2 3"},
      // A window reaching before the data drops what was collected: only 4.. remain.
      {fn::StatMovTot, {RA(1, {1, 2, 3, 4, 5}), RA(1, {1, 1, 4, 1, 2})}, "real[4..5] 4 9"},
      {fn::StatMovAvg, {RA(1, {1, 2}), R(3)}, "error: Number of elements is out of range 1..8189."},
      {fn::StatMovAvg, {R(1), R(3)}, "error: Syntax: rv = StatMovAvg(rvData, rgCounts)"},
      {fn::StatMovMax, {R(1), R(3)}, "error: Syntax: rv = StatMovMax(rvData, rgCounts)"},
      {fn::StatMovMin, {R(1), R(3)}, "error: Syntax: rv = StatMovMin(rvData, rgCounts)"},
      {fn::StatMovTot, {R(1), R(3)}, "error: Syntax: rv = StatMovTot(rvData, rgCounts)"},
  });
}

// StatNorm maps the least element to the lower bound and the greatest to the upper: 4 in {6, 2, 4}
// over 10..20 gives 10 + 10 * (4 - 2) / (6 - 2) = 15. Equal elements have no spread to divide by
// and all get the lower bound. StatPercent divides by the sum, and returns the data unchanged when
// the sum is zero.
TEST_F(ElementFunctionsTest, NormalisingAndPercentages) {
  RunTable({
      {fn::StatNorm, {RA(1, {2, 4, 6}), R(0), R(1)}, "real[1..3] 0 0.5 1"},
      {fn::StatNorm, {RA(1, {3, 3}), R(0), R(1)}, "real[1..2] 0 0"},
      {fn::StatNorm, {RA(1, {6, 2, 4}), I(10), I(20)}, "real[1..3] 20 10 15"},
      {fn::StatNorm, {R(2), R(0), R(1)}, "error: Syntax: rv = StatNorm(rvData, rsMin, rsMax)"},
      {fn::StatNorm, {RA(1, {1, 2}), RA(1, {0, 0}), R(1)}, "error: Syntax: rv = StatNorm(rvData, rsMin, rsMax)"},
      {fn::StatPercent, {RA(1, {1, 3})}, "real[1..2] 0.25 0.75"},
      {fn::StatPercent, {RA(1, {1, -1})}, "real[1..2] 1 -1"},
  });
}

// The result holds the fitted value at each position, so data already on a line comes back
// unchanged. A single element has no slope and returns itself.
TEST_F(ElementFunctionsTest, RegressionLine) {
  RunTable({
      {fn::StatRegress, {RA(1, {2, 4, 6})}, "real[1..3] 2 4 6"},
      {fn::StatRegress, {RA(5, {1, 1, 1, 1})}, "real[5..8] 1 1 1 1"},
      {fn::StatRegress, {RA(3, {7})}, "real[3..3] 7"},
      {fn::StatRegress, {R(2)}, "error: Syntax: rv = StatRegress(rv)"},
  });
  // A line with an offset over a range that does not start at 1: y = 3i - 10 over 4..7.
  EXPECT_EQ(Call(fn::StatRegress, {RA(4, {2, 5, 8, 11})}), "real[4..7] 2 5 8 11");
}

TEST_F(ElementFunctionsTest, DateFunctions) {
  // One month after January 31 is a February 31 that does not exist; 1991 has 28 days in February,
  // so the three days left over lead to March 3.
  const DateTime jan31 = MakeDateTime(1991, 1, 31, 0, 0, 0);
  const DateTime mar3 = MakeDateTime(1991, 3, 3, 0, 0, 0);
  const DateTime mar1 = MakeDateTime(1991, 3, 1, 12, 30, 15);
  // Results are kept within days 2..73050 and seconds 0..86399: taking a second from 2/0 changes
  // nothing, and 1e300 years ends at 73050/86399. Amounts to add are rounded, so 1.5 hours become
  // 2 and give 7200 seconds, while NumToDate cuts 100.9 down to day 100. A NaN day becomes day 2.
  RunTable({
      {fn::AddToDate, {D(jan31.day, 0), R(0), R(1)}, "date " + DateText(mar3)},
      {fn::AddToDate,
       {D(jan31.day, 0), R(0), R(0), RA(1, {1, 2})},
       "date[1..2] " + DateText({jan31.day + 1, 0}) + " " + DateText({jan31.day + 2, 0})},
      {fn::AddToTime, {D(2, 0), R(0), R(0), R(-1)}, "date 2/0"},
      {fn::AddToTime, {D(2, 0), R(1.5), R(0), R(0)}, "date 2/7200"},
      {fn::AddToDate, {D(2, 0), R(1e300)}, "date 73050/86399"},
      {fn::DayOfWeek, {DA(1, {{2, 0}, {33239, 0}, {0, 5}})}, "real[1..3] 1 2 -1"},
      {fn::DateToNum, {D(mar1.day, mar1.seconds)}, "real " + std::to_string(mar1.day)},
      {fn::DateToNum, {D(mar1.day, mar1.seconds), I(1)}, "real " + std::to_string(mar1.seconds)},
      {fn::NumToDate, {RA(1, {1, 100.9, 1e9, NAN}), R(90000)}, "date[1..4] 2/86399 100/86399 73050/86399 2/86399"},
      {fn::NumToDate, {R(500), R(-3.5)}, "date 500/0"},
      {fn::NumToDate, {R(500)}, "date 500/0"},
      {fn::DateInfo,
       {D(mar1.day, mar1.seconds)},
       "real[1..10] 1991 3 1 61 " + std::to_string(mar1.day) + " " + std::to_string(SplitDateTime(mar1).weekday) +
           " 12 30 15 " + std::to_string(mar1.seconds)},
  });
}

// A wrong type, shape or operand count gets the usage text of the function called. AddToDate needs
// at least one amount, AddToTime takes at most three, and the string "1" is not converted to a
// number. The selector of DateToNum must be a single value, and 2 is refused.
TEST_F(ElementFunctionsTest, DateFunctionShapeErrors) {
  RunTable({
      {fn::AddToDate,
       {R(1), R(1)},
       "error: Syntax: dg = AddToDate(dg, rgY [,rgM [, rgD [, rgHr [,rgMin [, rgSec]]]]])"},
      {fn::AddToDate, {D(2, 0)}, "error: Syntax: dg = AddToDate(dg, rgY [,rgM [, rgD [, rgHr [,rgMin [, rgSec]]]]])"},
      {fn::AddToTime, {D(2, 0), R(1), R(1), R(1), R(1)}, "error: Syntax: dg = AddToTime(dg, rgHr [,rgMin [, rgSec]])"},
      {fn::AddToTime, {D(2, 0), A("1")}, "error: Syntax: dg = AddToTime(dg, rgHr [,rgMin [, rgSec]])"},
      {fn::DateInfo, {DA(1, {{2, 0}})}, "error: Syntax: rv = DateInfo(ds)"},
      {fn::DateInfo, {R(2)}, "error: Syntax: rv = DateInfo(ds)"},
      {fn::DayOfWeek, {R(2)}, "error: Syntax: rg = DayOfWeek(dg)"},
      {fn::DateToNum, {D(2, 0), R(2)}, "error: Syntax: rg = DateToNum(dg [, _DateNum | _TimeNum])"},
      {fn::DateToNum, {D(2, 0), RA(1, {0})}, "error: Syntax: rg = DateToNum(dg [, _DateNum | _TimeNum])"},
      {fn::NumToDate, {D(2, 0)}, "error: Syntax: dg = NumToDate(rgDateNum [, rgTimeNum])"},
  });
}

TEST_F(ElementFunctionsTest, QDateIsTheCurrentDateTime) {
  const DateTime before = CurrentDateTime();
  diagnostics.Clear();
  const ValueId result = ops.Elementwise(fn::QDate, {});
  // ASSERT ends the test here, because the lines below read the descriptor of the result and there
  // is none on failure.
  ASSERT_NE(result, kNoValue);
  ASSERT_EQ(store.desc(result).type, ValueType::DateTime);
  const DateTime now = store.desc(result).payload.date;
  const DateTime after = CurrentDateTime();
  // Day and seconds are joined into one number so that a run across midnight still compares
  // correctly. The LL suffix matters: day 33239 times 86400 is about 2.87 billion, more than a
  // 32-bit int holds.
  EXPECT_GE(now.day * 86400LL + now.seconds, before.day * 86400LL + before.seconds);
  EXPECT_LE(now.day * 86400LL + now.seconds, after.day * 86400LL + after.seconds);
  store.FreeIfIntermediate(result);
}

TEST_F(ElementFunctionsTest, MathFaultsAreCountedAndRaisedOnlyWhenArmed) {
  struct FaultCase {
    int function;
    std::vector<Make> operands;
    std::string armed_message;
  };
  // The messages name the library routine that failed, so Exp10 reports pow. Sqr calls no such
  // routine by name: 1e200 squared exceeds the largest double and is reported as a floating-point
  // overflow.
  const std::vector<FaultCase> cases = {
      {fn::Sqrt, {RA(1, {4, -1})}, "DOMAIN error in sqrt."},
      {fn::Acos, {R(2)}, "DOMAIN error in acos."},
      {fn::Log, {R(0)}, "SINGULARITY error in log."},
      {fn::Log10, {R(-1)}, "DOMAIN error in log10."},
      {fn::Exp, {R(1000)}, "OVERFLOW in exp."},
      {fn::Exp10, {R(400)}, "OVERFLOW in pow."},
      {fn::Sqr, {R(1e200)}, "Floating-point overflow error."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    faults.set_armed(false);
    const std::uint32_t before = faults.fault_count();
    // rfind with position 0 looks for a match at the very start only, so this is a test for the
    // prefix "real". Disarmed, the call must deliver a result and still raise the fault count.
    EXPECT_NE(Call(cases[i].function, cases[i].operands).rfind("real", 0), std::string::npos) << "case " << i;
    EXPECT_GT(faults.fault_count(), before) << "case " << i;
    faults.set_armed(true);
    const std::string armed = Call(cases[i].function, cases[i].operands);
    // The message is searched for within the text, while the next check makes sure the call failed
    // as a whole instead of returning a value beside the message.
    EXPECT_NE(armed.find(cases[i].armed_message), std::string::npos) << "case " << i << ": " << armed;
    EXPECT_EQ(armed.rfind("error: ", 0), 0u) << "case " << i;
  }
  faults.set_armed(true);
  // A NaN argument is no fault of the library.
  EXPECT_EQ(Call(fn::Sqrt, {R(NAN)}), "real nan");
  // Checks that the NaN call left fault reporting armed.
  EXPECT_TRUE(faults.armed());
  faults.set_armed(false);
}

// One date among the operands is enough to refuse the whole call, even when the first operand is a
// number.
TEST_F(ElementFunctionsTest, StringsAndDatesAreRefusedByTheMathFunctions) {
  RunTable({
      {fn::Abs, {A("x")}, "error: Unable to operate on a string or date."},
      {fn::Max, {R(1), D(2, 0)}, "error: Unable to operate on a string or date."},
  });
}

TEST_F(ElementFunctionsTest, StopBetweenChunksAbortsAndFreesEverything) {
  struct StopCase {
    int function;
    std::vector<Make> operands;
    int polls_before_stop;
  };
  // Polls fall between chunks, not after the last one: 2500 elements in chunks of 1000 poll after
  // 1000 and 2000. StatNorm goes over its 4500 elements twice, so its third poll is the first one
  // of the filling pass.
  const std::vector<StopCase> cases = {
      {fn::Sin, {Series(1, 2500)}, 2},  // chunks of 1000: two polls
      {fn::Abs, {Series(1, 4500)}, 2},  // chunks of 2000
      {fn::RunTot, {Series(1, 4500)}, 1},
      {fn::StatMovAvg, {Series(1, 4500), R(3)}, 2},
      {fn::StatNorm, {Series(1, 4500), R(0), R(1)}, 3},  // the scan, then the filling
      {fn::AddToDate, {DA(1, std::vector<DateTime>(1500, DateTime{2, 0})), R(1)}, 1},
      {fn::DayOfWeek, {DA(1, std::vector<DateTime>(8189, DateTime{2, 0}))}, 2},  // chunks of 4000
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The counter lives in the fixture and runs on across calls, so it is reset for each case
    // before the stop point is set.
    poll.polls = 0;
    poll.stop_at = cases[i].polls_before_stop;
    EXPECT_EQ(Call(cases[i].function, cases[i].operands), "error: ") << "case " << i;
    EXPECT_EQ(diagnostics.stops, 1) << "case " << i;
    EXPECT_TRUE(diagnostics.aborted) << "case " << i;
    // An equal count shows that the function did not poll again once it was told to stop.
    EXPECT_EQ(poll.polls, cases[i].polls_before_stop) << "case " << i;
  }
  // Without a stop the same runs poll as often and complete.
  poll.stop_at = 0;
  poll.polls = 0;
  EXPECT_EQ(Call(fn::Sin, {Series(1, 2500)}).rfind("real[1..2500]", 0), 0u);
  EXPECT_EQ(poll.polls, 2);
}

TEST_F(ElementFunctionsTest, NamedOperandsAreNotConsumed) {
  const ValueId var = store.LookupName("v", -1, ValueStore::Lookup::FindOrCreateGlobal);
  const ValueId value = Series(1, 3)(store);
  store.MoveOrCopyValue(value, var);
  store.FreeIfIntermediate(value);
  const ValueId count = store.LookupName("n", -1, ValueStore::Lookup::FindOrCreateGlobal);
  store.SetInteger(count, 2);
  // Counted after both variables exist, because baseline_ does not include their slots. For the
  // same reason this test calls Elementwise directly and not through Call.
  const int slots = store.used_slots();
  const ValueId ids[2] = {var, count};
  const ValueId result = ops.Elementwise(fn::StatMovTot, ids);
  EXPECT_EQ(Dump(result), "real[2..3] 3 5");
  store.FreeIfIntermediate(result);
  EXPECT_EQ(Dump(var), "real[1..3] 1 2 3");
  EXPECT_EQ(Dump(count), "int 2");
  // A failing call leaves them as well.
  const ValueId bad[2] = {count, var};
  // With the operands swapped the data is a single number, which StatMovTot refuses. The failure
  // path must spare named values just as the successful one does.
  EXPECT_EQ(ops.Elementwise(fn::StatMovTot, bad), kNoValue);
  EXPECT_EQ(Dump(var), "real[1..3] 1 2 3");
  EXPECT_EQ(store.used_slots(), slots);
}

}  // namespace
}  // namespace tessarin
