// Unit tests of the operators and the element engine, on a real value store with recording fakes for the
// diagnostics and the Stop poll. Results are compared as readable dumps ("int 3", "real[5..10] 6 8 ...");
// failures as the texts of the messages raised. Every case also checks that no intermediate is left behind.
#include "operators.h"

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "language_limits.h"
#include "message_table.h"

namespace tessarin {
namespace {

// Stands in for the real diagnostics and keeps what was raised, so that a test can compare the
// final message texts. Messages and stop reports are kept apart: a stopped operation leaves no
// text behind, only a count and the aborted flag.
class RecordingDiagnostics : public Diagnostics {
 public:
  // The arguments are rendered to strings at the moment of the call, so a record does not depend
  // on how long the argument's own text lives.
  struct Raised {
    MessageCode code;
    std::string first;
    std::string second;
  };

  // Returns false, and adds to the list rather than replacing the last entry, so an operation that
  // raises an error and then a syntax hint shows both, in that order.
  bool Raise(MessageCode code, MessageArg first, MessageArg second) override {
    raised.push_back({code, Render(first), Render(second)});
    return false;
  }
  // Warnings are dropped, so an operation that only warns looks the same to these tests as one
  // that raises nothing.
  void Warn(MessageCode, MessageArg, MessageArg) override {}
  // Does not add to raised. This is why a stopped operation dumps as "error: " with nothing after
  // it.
  bool ReportStop(bool was_aborted) override {
    ++stops;
    aborted = was_aborted;
    return false;
  }
  // A reported stop counts as a pending error just as a message does, and clearing the pending
  // error also wipes the recorded texts and the stop count.
  bool ErrorPending() const override { return !raised.empty() || stops > 0; }
  void ClearErrorPending() override { Clear(); }
  bool ProgramRunning() const override { return running; }

  // Resets what was recorded but leaves running as the test set it.
  void Clear() {
    raised.clear();
    stops = 0;
    aborted = false;
  }

  // The raised messages as the user would read them, joined by " | ".
  std::string Texts() const {
    std::string out;
    for (const Raised& r : raised) {
      if (!out.empty()) out += " | ";
      // Code 0 has no entry to look up in the message table; its first argument is already the
      // whole text.
      if (r.code == 0) {
        out += r.first;
        continue;
      }
      // The table is indexed from zero while the codes start at kFirstMessageCode, hence the
      // subtraction.
      std::string_view format = MessageSlotText(r.code - kFirstMessageCode);
      int argument = 0;
      // Both %s and %d take the text already rendered. The first placeholder gets the first
      // argument and any later one the second, so a format with three placeholders would show the
      // second argument twice.
      for (std::size_t i = 0; i < format.size(); ++i) {
        // The check on i + 1 keeps a '%' at the very end of a format from reading past it; such a
        // '%' is copied as it stands.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
          out += argument++ == 0 ? r.first : r.second;
          // Skips the letter after the '%', which would otherwise be copied to the output as text.
          ++i;
        } else {
          out += format[i];
        }
      }
    }
    return out;
  }

  std::vector<Raised> raised;
  int stops = 0;
  bool aborted = false;
  bool running = true;

 private:
  // An argument that is neither a text nor a number renders as an empty string, so an argument
  // left out does no harm.
  static std::string Render(const MessageArg& arg) {
    switch (arg.kind()) {
      case MessageArg::Kind::Text:
        return std::string(arg.text());
      case MessageArg::Kind::Number:
        return std::to_string(arg.number());
      default:
        return {};
    }
  }
};

// A Stop poll under the test's control. With stop_at 2 the first poll answers no and the second
// and later ones answer yes; polls keeps counting either way, which lets a test check how often an
// operation asked.
class CountingPoll : public StopPoll {
 public:
  bool StopRequested() override {
    ++polls;
    return stop_at > 0 && polls >= stop_at;
  }
  int polls = 0;
  int stop_at = 0;  // 0: never ask to stop
};

// std::to_chars without a format gives the shortest text that reads back as the same double,
// choosing fixed notation on a tie. So 80000 appears as "80000", but 100000 would appear as
// "1e+05"; expected strings must follow this. Negative zero prints as "-0" and infinity as "inf",
// which the tables rely on.
std::string Number(double x) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

// Day and seconds as two plain integers, so 102/3600 is day 102 at second 3600 of that day.
std::string DateText(DateTime d) { return std::to_string(d.day) + "/" + std::to_string(d.seconds); }

// Operand factories: each makes a fresh intermediate in the store it is given.
using Make = std::function<ValueId(ValueStore&)>;

// Captures its argument by value and allocates only when called, so one table row can be run
// several times and gets a fresh operand each time. The tests of case folding and of
// floating-point faults depend on this.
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
// The valid range follows from the start and the number of values: RA(3, {1, -2}) covers
// subscripts 3..4. The element span counts from zero whatever the start is, so the values can be
// copied to its beginning.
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
// Unlike the spans of real and date arrays, alpha elements are addressed by their subscript, so
// the start has to be added: AA(3, {"b", "c"}) sets elements 3 and 4.
Make AA(int start, std::vector<std::string> texts) {
  return [start, texts](ValueStore& s) {
    ValueId id = s.NewArray(ValueType::Alpha, start, static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) s.SetAlphaElement(id, start + static_cast<int>(i), texts[i]);
    return id;
  };
}
// 1, 2, ..., n over start..start+n-1.
Make Series(int start, int n) {
  std::vector<double> values(n);
  for (int i = 0; i < n; ++i) values[i] = i + 1;
  return RA(start, values);
}
// An intermediate that is given no value; Dump shows it as "undefined".
Make Undefined() {
  return [](ValueStore& s) { return s.NewIntermediate(); };
}

// Holds a value store, the fakes and the operators under test, and turns each operation into a
// string to compare. The helpers share one pattern: clear the diagnostics, make the operands, run
// the operation, dump and free the result, then check that the count of used slots is back at the
// baseline. That last step is what proves that the operators free the operands handed to them, on
// failure as well as on success.
class OperatorsTest : public ::testing::Test {
 protected:
  void SetUp() override { Rebase(); }

  // The slots in use now (variables made by the test) are the ones expected after every operation.
  void Rebase() { baseline_ = store.used_slots(); }

  // Compares for equality, so a slot freed that should have been kept fails as well as one left
  // behind.
  void ExpectNoIntermediatesLeft(const std::string& context) {
    EXPECT_EQ(store.used_slots(), baseline_) << "slots left behind by " << context;
  }

  // Makes a named global variable with the value the factory produces. The variable takes a slot
  // of its own that outlives the operations, so the baseline is taken anew, and only after the
  // temporary has been freed; the other way round the temporary would count as expected. As Rebase
  // accepts whatever is in use, call this between operations and not in the middle of one.
  ValueId Variable(const std::string& name, const Make& make) {
    ValueId var = store.LookupName(name, -1, ValueStore::Lookup::FindOrCreateGlobal);
    ValueId value = make(store);
    store.MoveOrCopyValue(value, var);
    store.FreeIfIntermediate(value);
    Rebase();
    return var;
  }

  // The type name comes first, so "int 6" and "real 6" differ: that is how the tables check the
  // storage type of a result as well as its value. Arrays show their valid range and then their
  // elements, and scalars their payload.
  std::string Dump(ValueId id) const {
    if (id == kNoValue) return "none";
    const ValueDesc& d = store.desc(id);
    if (!d.defined()) return "undefined";
    if (d.is_array()) {
      std::string out;
      switch (d.type) {
        case ValueType::Real:
          out = "real";
          break;
        case ValueType::DateTime:
          out = "date";
          break;
        // Any array that is neither real nor date-time is read as alpha, both here and in the loop
        // below.
        default:
          out = "alpha";
          break;
      }
      out += "[" + std::to_string(d.start_valid) + ".." + std::to_string(d.end_valid) + "]";
      for (int i = d.start_valid; i <= d.end_valid; ++i) {
        // Real and date elements are read by their offset from the first valid subscript, alpha
        // elements by the subscript itself.
        const int at = i - d.start_valid;
        switch (d.type) {
          case ValueType::Real:
            out += " " + Number(store.RealElements(id)[at]);
            break;
          case ValueType::DateTime:
            out += " " + DateText(store.DateElements(id)[at]);
            break;
          default:
            out += " '" + std::string(store.GetAlphaElement(id, i)) + "'";
            break;
        }
      }
      return out;
    }
    switch (d.type) {
      case ValueType::Integer:
        return "int " + std::to_string(d.payload.integer);
      case ValueType::Real:
        return "real " + Number(d.payload.real);
      case ValueType::DateTime:
        return "date " + DateText(d.payload.date);
      case ValueType::Alpha:
        return "alpha '" + std::string(store.Text(id)) + "'";
      case ValueType::Pointer:
        return "pointer " + Number(d.payload.pointer);
      default:
        return "type " + std::to_string(static_cast<int>(d.type));
    }
  }

  // The result as a dump (freed afterwards), or "error: " and the messages raised.
  std::string Take(ValueId result) {
    // No value means failure, and the recorded messages become the result. A stop gives an empty
    // list of messages and so just "error: ".
    if (result == kNoValue) return "error: " + diagnostics.Texts();
    std::string out = Dump(result);
    // A message raised along with a good result is appended, so it breaks the comparison instead
    // of passing unseen.
    if (!diagnostics.raised.empty()) out += " (with: " + diagnostics.Texts() + ")";
    // The dump must be made first, since it reads the slot that is released here. A result that is
    // a named variable stays in place.
    store.FreeIfIntermediate(result);
    return out;
  }

  std::string Binary(const Make& left, int code, const Make& right) {
    // Messages from an earlier operation would otherwise be joined to this one's text.
    diagnostics.Clear();
    // The operands are made in separate statements so that the left one comes first; inside one
    // argument list C++ leaves the order open. They are not freed here, since that is the
    // operator's task, and the slot check below fails if it is not done.
    ValueId a = left(store);
    ValueId b = right(store);
    std::string out = Take(ops.Binary(code, a, b));
    ExpectNoIntermediatesLeft("binary operator " + std::to_string(code));
    return out;
  }
  std::string Prefix(int code, const Make& operand) {
    diagnostics.Clear();
    std::string out = Take(ops.Prefix(code, operand(store)));
    ExpectNoIntermediatesLeft("prefix operator " + std::to_string(code));
    return out;
  }
  // Takes the operand before the code, as the operator is written in the language, while the call
  // to the operators takes the code first.
  std::string Postfix(const Make& operand, int code) {
    diagnostics.Clear();
    std::string out = Take(ops.Postfix(code, operand(store)));
    ExpectNoIntermediatesLeft("postfix operator " + std::to_string(code));
    return out;
  }
  // Any operation whose result is a value, given its operands already made.
  std::string Result(const std::function<ValueId()>& operation, const std::string& context) {
    // The clearing comes before the callback runs, so the callback can make its operands and call
    // the operator in one go, and messages from either are kept.
    diagnostics.Clear();
    std::string out = Take(operation());
    ExpectNoIntermediatesLeft(context);
    return out;
  }
  // An assignment: "ok" or "error: ...".
  std::string Assigned(bool ok, const std::string& context) {
    // The assignment has already run by the time this is entered, because its outcome is an
    // argument. The diagnostics therefore cannot be cleared here; a caller that runs several
    // assignments, some of which fail, has to clear them before each.
    std::string out = ok ? "ok" : "error: " + diagnostics.Texts();
    if (ok && !diagnostics.raised.empty()) out += " (with: " + diagnostics.Texts() + ")";
    ExpectNoIntermediatesLeft(context);
    return out;
  }

  // The order of these members matters: the store and the fault counter are built on diagnostics,
  // and the operators on everything above them, and C++ constructs members in the order of
  // declaration.
  RecordingDiagnostics diagnostics;
  ValueStore store{diagnostics};
  SystemValues system;
  CountingPoll poll;
  MathFaults faults{diagnostics};
  Operators ops{store, diagnostics, system, poll, faults};

 private:
  int baseline_ = 0;
};

// One row of a table, laid out as the expression is read: left operand, operator, right operand,
// and the dump or error expected.
struct BinaryCase {
  Make left;
  int code;
  Make right;
  std::string expected;
};

// Takes the way to run a row as a callback, because it stands outside the fixture and cannot reach
// its protected Binary. A failing row is reported by its index from zero, and the remaining rows
// still run.
void RunTable(const std::vector<BinaryCase>& cases, const std::function<std::string(const BinaryCase&)>& run) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(run(cases[i]), cases[i].expected) << "case " << i;
  }
}

// Passes the test's own Binary to RunTable. Calls wrap the table in a second pair of parentheses,
// because the preprocessor would otherwise split it at the commas between its braces.
#define RUN_BINARY_TABLE(cases) RunTable(cases, [this](const BinaryCase& c) { return Binary(c.left, c.code, c.right); })

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Two integer operands give an integer only where the rules allow; the type shown in the expected
// text is as much the point as the number.
TEST_F(OperatorsTest, IntegerShortcutKeepsIntegersUntilTheyNoLongerFit) {
  // For multiplication the operands decide, not the product: -32768 * -32768 stays an integer,
  // while 40000 * 2 turns real because 40000 lies outside -32768..32767. Addition and subtraction
  // go by the result, so kMax32 - 1 + 1 still fits and kMax32 + 1 does not. Plain division gives a
  // real even for 6 / 3. Dividing kMin32 by -1 gives 2147483648, one more than 32 bits hold, so
  // that pair has to leave integer arithmetic.
  RUN_BINARY_TABLE((std::vector<BinaryCase>{
      {I(7), op::kIntegerDivide, I(2), "int 3"},
      {I(-7), op::kIntegerDivide, I(2), "int -3"},
      {I(-7), op::kMod, I(2), "int -1"},
      {I(7), op::kMod, I(-2), "int 1"},
      {I(7), op::kDivide, I(2), "real 3.5"},
      {I(6), op::kDivide, I(3), "real 2"},
      {I(300), op::kMultiply, I(200), "int 60000"},
      {I(-32768), op::kMultiply, I(-32768), "int 1073741824"},
      {I(40000), op::kMultiply, I(2), "real 80000"},
      {I(2), op::kMultiply, I(32768), "real 65536"},
      {I(1999999998), op::kAdd, I(1999999998), "real 3999999996"},
      {I(kMax32), op::kAdd, I(1), "real 2147483648"},
      {I(kMax32 - 1), op::kAdd, I(1), "int 2147483647"},
      {I(kMin32), op::kSubtract, I(1), "real -2147483649"},
      {I(kMin32 + 1), op::kSubtract, I(1), "int -2147483648"},
      {I(kMin32), op::kIntegerDivide, I(-1), "real 2147483648"},
      {I(kMin32), op::kMod, I(-1), "real -0"},
      {I(kMin32), op::kIntegerDivide, I(1), "int -2147483648"},
      {I(kMin32 + 1), op::kIntegerDivide, I(-1), "int 2147483647"},
  }));
}

TEST_F(OperatorsTest, DoubleShortcutFollowsTheIntegerRulesOnDoubles) {
  // A power is real even for two integers, and an integer divided by zero ends up as a real
  // infinity. No message is expected for that, because faults are not armed in a fresh fixture.
  RUN_BINARY_TABLE((std::vector<BinaryCase>{
      {R(7.5), op::kIntegerDivide, I(2), "real 3"},
      {R(-7.5), op::kIntegerDivide, R(2), "real -3"},
      {R(-7.5), op::kMod, R(2), "real -1.5"},
      {R(7.5), op::kMod, R(-2), "real 1.5"},
      {I(5), op::kAdd, R(0.5), "real 5.5"},
      {R(0.5), op::kSubtract, I(5), "real -4.5"},
      {R(1.5), op::kMultiply, R(4), "real 6"},
      {I(2), op::kPower, I(3), "real 8"},
      {I(2), op::kPower, I(-2), "real 0.25"},
      {I(7), op::kIntegerDivide, I(0), "real inf"},
      {I(-7), op::kDivide, I(0), "real -inf"},
  }));
}

// Truth means non-zero and the logic is not bitwise: 2 XOR 3 is 0 because both are true, where a
// bitwise XOR would give 1. Likewise 0.5 AND -2 is 1, with no rounding to an integer first. IMP is
// false just when the left side is true and the right side false.
TEST_F(OperatorsTest, RelationalAndLogicGiveIntegerTruthValuesOnScalars) {
  RUN_BINARY_TABLE((std::vector<BinaryCase>{
      {I(3), op::kLess, I(5), "int 1"},
      {I(3), op::kGreater, I(5), "int 0"},
      {I(3), op::kEqual, R(3.0), "int 1"},
      {R(2.5), op::kGreaterEqual, I(3), "int 0"},
      {R(3), op::kLessEqual, I(3), "int 1"},
      {I(kMin32), op::kLess, I(kMax32), "int 1"},
      {I(4), op::kNotEqual, R(4.5), "int 1"},
      {I(3), op::kAnd, I(0), "int 0"},
      {R(0.5), op::kAnd, I(-2), "int 1"},
      {I(0), op::kOr, R(0.5), "int 1"},
      {I(0), op::kOr, I(0), "int 0"},
      {I(2), op::kXor, I(3), "int 0"},
      {I(2), op::kXor, I(0), "int 1"},
      {I(0), op::kEqv, I(0), "int 1"},
      {I(1), op::kEqv, I(0), "int 0"},
      {I(0), op::kImp, I(0), "int 1"},
      {I(1), op::kImp, I(0), "int 0"},
      {I(1), op::kImp, I(7), "int 1"},
  }));
}

// Negating kMin32 must turn real, as 2147483648 has no 32-bit integer. The prefix plus has a code
// of its own, so the code of the binary addition is refused here. Arrays are worked element by
// element and keep their range.
TEST_F(OperatorsTest, PrefixOperators) {
  struct Case {
    int code;
    Make operand;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {op::kNot, I(5), "int 0"},
      {op::kNot, I(0), "int 1"},
      {op::kNot, R(0.25), "int 0"},
      {op::kNegate, I(5), "int -5"},
      {op::kNegate, I(kMin32), "real 2147483648"},
      {op::kNegate, R(2.5), "real -2.5"},
      {op::kPlus, I(4), "int 4"},
      {op::kPlus, R(-4.5), "real -4.5"},
      {op::kNegate, RA(3, {1, -2}), "real[3..4] -1 2"},
      {op::kNot, RA(1, {0, 3}), "real[1..2] 1 0"},
      {op::kNegate, A("x"), "error: Unable to operate on a string or date."},
      {op::kNot, D(100, 0), "error: Unable to operate on a string or date."},
      {op::kNegate, Undefined(), "error: Unable to operate on an undefined value."},
      {op::kAdd, I(1), "error: Not a valid operator."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Prefix(cases[i].code, cases[i].operand), cases[i].expected) << "case " << i;
  }
}

TEST_F(OperatorsTest, UnitOperatorsEncodeCoordinates) {
  struct Case {
    Make operand;
    int code;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {I(2), op::kIn, "real 30002"},
      {I(50), op::kPct, "real 0.5"},
      {I(150), op::kPct, "real 1"},
      {I(-5), op::kPct, "real 0"},
      {R(0.7), op::kPxl, "real 1.1"},
      {R(0.4), op::kPxl, "real 0"},
      {R(0.5), op::kPxl, "real 1.1"},
      {R(1.1), op::kPxl, "real 1.1"},
      {I(640), op::kPxl, "real 640"},
      {I(40000), op::kPxl, "real 29999.999"},
      {RA(1, {1, 2.5}), op::kIn, "real[1..2] 30001 30002.5"},
      {A("2"), op::kIn, "error: Unable to operate on a string or date."},
      {I(2), op::kNot, "error: Not a valid operator."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Postfix(cases[i].operand, cases[i].code), cases[i].expected) << "case " << i;
  }
  // Done by hand rather than through Postfix, because the millimetre conversion may round in the
  // last digits and needs a tolerance: 25.4 mm is one inch, so 30001.
  diagnostics.Clear();
  ValueId mm = ops.Postfix(op::kMm, store.NewReal(25.4));
  ASSERT_NE(mm, kNoValue);
  EXPECT_NEAR(store.NumberOf(mm), 30001.0, 1e-9);
  store.FreeIfIntermediate(mm);
  ExpectNoIntermediatesLeft("MM");
}

// Elements are paired by subscript and not by position. Series(5, 16) covers 5..20 with values
// 1..16, so added to Series(1, 10) the overlap is 5..10 and its first element is 5 + 1 = 6. A
// scalar goes with every element. Unlike two scalars, a comparison over an array gives reals, and
// so does whole-number arithmetic.
TEST_F(OperatorsTest, ArraysRunOverTheIntersectionOfTheirRanges) {
  RUN_BINARY_TABLE((std::vector<BinaryCase>{
      {RA(1, {1, 2, 3}), op::kAdd, I(10), "real[1..3] 11 12 13"},
      {I(10), op::kSubtract, RA(1, {1, 2, 3}), "real[1..3] 9 8 7"},
      {Series(1, 10), op::kAdd, Series(5, 16), "real[5..10] 6 8 10 12 14 16"},
      {Series(1, 10), op::kAdd, Series(11, 10), "error: The valid ranges do not intersect."},
      {Series(3, 3), op::kMultiply, Series(5, 1), "real[5..5] 3"},
      {RA(1, {7, -7, 7.5}), op::kIntegerDivide, I(2), "real[1..3] 3 -3 3"},
      {RA(1, {7, -7}), op::kMod, I(2), "real[1..2] 1 -1"},
      {RA(1, {2, 3}), op::kPower, RA(1, {3, 2}), "real[1..2] 8 9"},
      {RA(1, {1, 2, 3}), op::kGreater, I(2), "real[1..3] 0 0 1"},
      {RA(1, {1, 2, 3}), op::kEqual, RA(1, {1, 0, 3}), "real[1..3] 1 0 1"},
      {RA(1, {0, 1, 0, 2}), op::kImp, RA(1, {0, 0, 1, 3}), "real[1..4] 1 0 1 1"},
      {RA(1, {0, 1}), op::kAnd, I(1), "real[1..2] 0 1"},
      {RA(1, {1, 2}), op::kAdd, Undefined(), "error: Unable to operate on an undefined value."},
      {RA(1, {1, 2}), op::kMultiply, A("a"), "error: Unable to operate on a string or date."},
      {RA(1, {1, 2}), op::kNot, I(1), "error: Not a valid operator."},
  }));
}

// A power is worked out on doubles, so the integer variable has to be converted on the way; the
// dumps at the end prove that the conversion did not write into the variable. In n ^ n both
// operands are the same slot.
TEST_F(OperatorsTest, NamedIntegerOperandIsReadAsDoubleWithoutChangingTheVariable) {
  ValueId n = Variable("n", I(3));
  ValueId x = Variable("x", RA(1, {1, 2}));
  EXPECT_EQ(Result([&] { return ops.Binary(op::kPower, x, n); }, "x ^ n"), "real[1..2] 1 8");
  EXPECT_EQ(Result([&] { return ops.Binary(op::kPower, n, n); }, "n ^ n"), "real 27");
  EXPECT_EQ(Dump(n), "int 3");
  EXPECT_EQ(Dump(x), "real[1..2] 1 2");
}

// Function 60 turns a real into a pointer value, the one non-data operand made here. The factory
// hands out that one existing value instead of a fresh one, so it can be used just once: the
// operator frees it.
TEST_F(OperatorsTest, NonDataOperandIsRefused) {
  ValueId pointer_args[1] = {store.NewReal(1)};
  ValueId pointer = ops.Elementwise(60, pointer_args);
  ASSERT_NE(pointer, kNoValue);
  EXPECT_EQ(Binary([pointer](ValueStore&) { return pointer; }, op::kAdd, I(1)),
            "error: Unable to operate on a non-data value.");
}

// Which message appears depends on the operator as well as the types: subtracting from a string
// and multiplying one give different texts. A string that is the beginning of another is the
// smaller, so "ab" < "abc". Alpha arrays can be compared but not added, and they pair by
// subscript: ranges 1..2 and 2..3 meet at 2, where "b" equals "b".
TEST_F(OperatorsTest, AlphaOperands) {
  RUN_BINARY_TABLE((std::vector<BinaryCase>{
      {A("ab"), op::kAdd, A("cd"), "alpha 'abcd'"},
      {A(""), op::kAdd, A(""), "alpha ''"},
      {A("ab"), op::kAdd, I(1), "error: Unable to add an alpha and a non-alpha."},
      {R(1), op::kAdd, A("ab"), "error: Unable to add an alpha and a non-alpha."},
      {AA(1, {"a", "b"}), op::kAdd, A("x"), "error: Unable to add alpha arrays."},
      {AA(1, {"a", "b"}), op::kAdd, I(1), "error: Unable to add an alpha and a non-alpha."},
      {A("ab"), op::kSubtract, A("a"), "error: Unable to operate on a string."},
      {A("ab"), op::kSubtract, D(10, 0), "error: Unable to operate on a string."},
      {A("ab"), op::kMultiply, A("a"), "error: Unable to operate on a string or date."},
      {A("a"), op::kEqual, I(1), "error: Relational operators can only compare items of the same type."},
      {A("ab"), op::kLess, A("abc"), "int 1"},
      {A("b"), op::kGreater, A("abc"), "int 1"},
      {A("abc"), op::kEqual, A("abc"), "int 1"},
      {AA(2, {"a", "b", "c"}), op::kGreaterEqual, A("b"), "real[2..4] 0 1 1"},
      {AA(1, {"a", "b"}), op::kEqual, AA(2, {"b", "x"}), "real[2..2] 1"},
  }));
}

// Half of 32767 is cut to 16383, so 16383 + 16384 = 32767 just fits, and one more character on the
// left gives 32768 and is refused.
TEST_F(OperatorsTest, ConcatenationLengthIsLimited) {
  const std::string half(kMaxStringLength / 2, 'x');
  EXPECT_EQ(Binary(A(half), op::kAdd, A(half + "y")), "alpha '" + half + half + "y'");
  EXPECT_EQ(Binary(A(half + "y"), op::kAdd, A(half + "y")), "error: String size is out of range 0..32767.");
}

// The same rows run under both settings, so their expected field stays empty and the results are
// collected and compared as lists. With case sensitivity on, "abc" < "ABD" is false because 'a'
// (0x61) comes after 'A' (0x41); folded, it comes down to C against D.
TEST_F(OperatorsTest, AlphaComparisonFoldsCaseUnlessCaseSensitive) {
  const std::vector<BinaryCase> cases = {
      {A("abc"), op::kEqual, A("ABC"), ""},
      {A("abc"), op::kLess, A("ABD"), ""},
      {AA(1, {"abc", "x"}), op::kEqual, A("ABC"), ""},
  };
  system.case_sensitive = 1;
  std::vector<std::string> sensitive;
  for (const BinaryCase& c : cases) sensitive.push_back(Binary(c.left, c.code, c.right));
  EXPECT_EQ(sensitive, (std::vector<std::string>{"int 0", "int 0", "real[1..2] 0 0"}));
  system.case_sensitive = 0;
  std::vector<std::string> folded;
  for (const BinaryCase& c : cases) folded.push_back(Binary(c.left, c.code, c.right));
  EXPECT_EQ(folded, (std::vector<std::string>{"int 1", "int 1", "real[1..2] 1 0"}));
  // Folding clears bit 0x20 of every byte, not only of letters.
  EXPECT_EQ(Binary(A("@"), op::kEqual, A("`")), "int 1");
}

// Days move by a number rounded to a whole, with halves away from zero: 1.5 adds 2, 0.4 adds
// nothing and -0.5 takes off 1. The time of day is kept.
TEST_F(OperatorsTest, DateTimeArithmetic) {
  // Results outside the calendar are held at its ends: day 3 less 5 gives 2/0, and day 73049 plus
  // 10 gives 73050/86399, where plus 1 still lands on 73050 with its own time. The step of 1e300
  // days shows that the limit must hold before any conversion to an integer. The difference of two
  // dates counts days alone, so 100/10 less 100/80000 is 0, yet comparisons do look at the
  // seconds.
  RUN_BINARY_TABLE((std::vector<BinaryCase>{
      {D(100, 3600), op::kAdd, R(1.5), "date 102/3600"},
      {R(1.5), op::kAdd, D(100, 3600), "date 102/3600"},
      {D(100, 3600), op::kSubtract, R(0.4), "date 100/3600"},
      {D(100, 3600), op::kSubtract, R(0.5), "date 99/3600"},
      {D(100, 3600), op::kAdd, R(-0.5), "date 99/3600"},
      {D(100, 3600), op::kAdd, I(7), "date 107/3600"},
      {D(100, 10), op::kSubtract, D(100, 80000), "real 0"},
      {D(105, 0), op::kSubtract, D(100, 80000), "real 5"},
      {D(3, 500), op::kSubtract, I(5), "date 2/0"},
      {D(73049, 5), op::kAdd, I(1), "date 73050/5"},
      {D(73049, 5), op::kAdd, I(10), "date 73050/86399"},
      {D(100, 5), op::kAdd, R(1e300), "date 73050/86399"},
      {D(100, 0), op::kAdd, D(1, 0), "error: Only a real can be added to a date-time."},
      {R(5), op::kSubtract, D(100, 0), "error: Unable to subtract a date from a real."},
      {D(100, 0), op::kMultiply, I(2), "error: Unable to operate on a string or date."},
      {DA(1, {{10, 1}, {20, 2}}), op::kAdd, RA(2, {3, 4}), "date[2..2] 23/2"},
      {DA(1, {{10, 1}, {20, 2}}), op::kSubtract, D(5, 0), "real[1..2] 5 15"},
      {D(100, 5), op::kLess, D(100, 6), "int 1"},
      {D(101, 0), op::kGreater, D(100, 86399), "int 1"},
      {DA(1, {{10, 1}, {10, 2}}), op::kEqual, D(10, 2), "real[1..2] 0 1"},
      {D(100, 0), op::kEqual, R(100), "error: Relational operators can only compare items of the same type."},
  }));
}

// Each row runs twice. Unarmed, the operation must deliver a value and no message but still raise
// the fault count; armed, the same operation must fail with the message given.
TEST_F(OperatorsTest, FloatingPointFaultsAreCountedAndReportedOnlyWhenArmed) {
  struct Case {
    Make left;
    int code;
    Make right;
    std::string armed;
  };
  // The array rows put the fault in one element among good ones: 1 + 1e308 fits, while 1e308 +
  // 1e308 exceeds the largest double, and 2 to the 400th fits where 10 to the 400th does not.
  const std::vector<Case> cases = {
      {I(1), op::kDivide, I(0), "error: Floating-point division by zero error."},
      {I(1), op::kIntegerDivide, I(0), "error: Floating-point division by zero error."},
      {RA(1, {1, 2}), op::kDivide, I(0), "error: Floating-point division by zero error."},
      {R(1e308), op::kMultiply, R(10), "error: Floating-point overflow error."},
      {RA(1, {1, 1e308}), op::kAdd, R(1e308), "error: Floating-point overflow error."},
      {I(7), op::kMod, I(0), "error: Floating-point INVALID error."},
      {I(0), op::kPower, I(-1), "error: SINGULARITY error in pow."},
      {I(-8), op::kPower, R(0.5), "error: DOMAIN error in pow."},
      {RA(1, {2, 10}), op::kPower, I(400), "error: OVERFLOW in pow."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Needed on every pass, since the previous row left the faults armed.
    faults.set_armed(false);
    const std::uint32_t before = faults.fault_count();
    const std::string unarmed = Binary(c.left, c.code, c.right);
    // The value itself is not compared, as it may be an infinity or a NaN; the word "error" would
    // show up for a failure as well as for a message raised beside a result.
    EXPECT_EQ(unarmed.find("error"), std::string::npos) << "case " << i << ": " << unarmed;
    EXPECT_GT(faults.fault_count(), before) << "case " << i;
    faults.set_armed(true);
    EXPECT_EQ(Binary(c.left, c.code, c.right), c.armed) << "case " << i;
  }
  // Infinite operands are no fault of the operation.
  faults.set_armed(true);
  EXPECT_EQ(Binary(R(std::numeric_limits<double>::infinity()), op::kAdd, I(1)), "real inf");
  EXPECT_EQ(Binary(R(std::numeric_limits<double>::infinity()), op::kPower, I(2)), "real inf");
  EXPECT_TRUE(faults.armed());
  faults.set_armed(false);
}

// Long arrays are worked in chunks with one poll between each two, so the number of polls is the
// number of chunks less one. For addition, 8189 elements in chunks of 2000 make 5 chunks and 4
// polls.
TEST_F(OperatorsTest, LongOperationPollsBetweenChunksAndStops) {
  struct Case {
    int code;
    int chunk;
  };
  for (const Case& c : {Case{op::kAdd, kChunkDefault}, Case{op::kPower, kChunkSlow}}) {
    poll.polls = 0;
    poll.stop_at = 0;
    const std::string done = Binary(Series(1, kMaxElements), c.code, R(1));
    // Tests just the beginning of the dump, as the rest holds 8189 numbers.
    EXPECT_EQ(done.rfind("real[1..8189] ", 0), 0u);
    EXPECT_EQ(poll.polls, (kMaxElements + c.chunk - 1) / c.chunk - 1) << "code " << c.code;
    EXPECT_EQ(diagnostics.stops, 0);

    poll.polls = 0;
    poll.stop_at = 2;
    // The poll says no once and then yes, so the operation gives up after its second chunk. It
    // must return no value, free both operands and report the stop, which leaves no message text.
    EXPECT_EQ(Binary(Series(1, kMaxElements), c.code, Series(1, kMaxElements)), "error: ");
    EXPECT_EQ(poll.polls, 2);
    EXPECT_EQ(diagnostics.stops, 1);
    EXPECT_TRUE(diagnostics.aborted);
  }
  // A stop is already being asked for, but scalars and arrays of a single chunk have no gap
  // between chunks. They run to the end without polling, and the count stays 0.
  poll.polls = 0;
  poll.stop_at = 1;
  EXPECT_EQ(Binary(I(1), op::kAdd, I(2)), "int 3");
  EXPECT_EQ(Binary(Series(1, kChunkDefault), op::kAdd, I(2)).substr(0, 14), "real[1..2000] ");
  EXPECT_EQ(poll.polls, 0);
}

TEST_F(OperatorsTest, OperandsAreFreedWhenNoSlotIsLeftForTheResult) {
  // Fills the store until two slots are left. The two operands take those, so the operation finds
  // none for its result and must still free both operands.
  std::vector<ValueId> filler;
  while (store.used_slots() < kSlotCount - 2) filler.push_back(store.NewIntermediate());
  // Makes the fillers part of the expected count, so that the check after each operation looks
  // just at the operands.
  Rebase();
  struct Case {
    Make left;
    int code;
    Make right;
  };
  const std::vector<Case> cases = {
      {I(1), op::kAdd, I(2)},
      {RA(1, {1, 2}), op::kAdd, RA(1, {3, 4})},
      {A("a"), op::kAdd, A("b")},
      {D(10, 0), op::kAdd, I(1)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Binary(cases[i].left, cases[i].code, cases[i].right), "error: Out of symbol space.") << "case " << i;
  }
  for (ValueId id : filler) store.FreeIfIntermediate(id);
}

TEST_F(OperatorsTest, SubscriptCopiesOneElement) {
  ValueId x = Variable("x", Series(1, 10));
  ValueId s = Variable("s", AA(3, {"c", "d"}));
  store.set_format_ref(x, 7);
  struct Case {
    ValueId array;
    Make index;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {x, I(3), "real 3"},
      {x, R(2.5), "real 3"},
      {x, R(10.4), "real 10"},
      {x, I(11), "error: Subscript is out of range 1..10."},
      {x, R(0.4), "error: Subscript is out of range 1..10."},
      {x, A("1"), "error: Expecting a real scalar.  Found alpha scalar."},
      {s, I(4), "alpha 'd'"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(Result(
                  [&] {
                    ValueId result = ops.Subscript(c.array, c.index(store));
                    if (c.array == x && result != kNoValue) {
                      EXPECT_EQ(store.format_ref(result), 7);
                    }
                    return result;
                  },
                  "subscript"),
              c.expected)
        << "case " << i;
  }
  // The message groups integers with reals: an integer scalar is reported as "real scalar".
  EXPECT_EQ(Result([&] { return ops.Subscript(store.NewInteger(3), store.NewInteger(1)); }, "subscript of scalar"),
            "error: Expecting an array.  Found real scalar.");
}

// A shift moves the valid range and leaves the element values alone: plus lowers the subscripts,
// minus raises them, and a negative amount reverses the direction.
TEST_F(OperatorsTest, ShiftsRenumberTheElements) {
  ValueId x = Variable("x", Series(1, 10));
  ValueId y = Variable("y", Series(5, 6));
  ValueId s = Variable("s", AA(1, {"a", "b", "c"}));
  store.set_format_ref(x, 9);
  struct Case {
    ValueId array;
    Make amount;
    bool minus;
    std::string expected;
  };
  // The hint arrives as a second message, joined by Texts. Errors found in the work itself, such
  // as an empty overlap elsewhere, come without one, so each expected text shows which kind it is.
  const std::string syntax = " | Syntax for array shift:  gvData[+/- rsShiftAmount]";
  // Elements pushed below subscript 1 are dropped: y covers 5..10, plus 6 would put it at -1..4,
  // and 3 4 5 6 remain at 1..4. Shifting x by 10 would leave no element and is refused. At the top
  // nothing is dropped; the limit is that the last subscript stays within 32767, so for 1..10 the
  // largest move up is 32757, and the range in the message changes sign with the operator.
  const std::vector<Case> cases = {
      {x, I(1), true, "real[2..11] 1 2 3 4 5 6 7 8 9 10"},
      {x, I(3), false, "real[1..7] 4 5 6 7 8 9 10"},
      {x, I(0), false, "real[1..10] 1 2 3 4 5 6 7 8 9 10"},
      {x, I(9), false, "real[1..1] 10"},
      {x, I(-2), false, "real[3..12] 1 2 3 4 5 6 7 8 9 10"},
      {y, I(2), false, "real[3..8] 1 2 3 4 5 6"},
      {y, I(6), false, "real[1..4] 3 4 5 6"},
      {x, I(11), false, "error: Shift amount is out of range 1..10." + syntax},
      {x, I(10), false, "error: Number of elements is out of range 1..8189." + syntax},
      {x, I(32757), true, "real[32758..32767] 1 2 3 4 5 6 7 8 9 10"},
      {x, I(32758), true, "error: Shift amount is out of range -10..32757." + syntax},
      {x, I(-32767), false, "error: Shift amount is out of range -32757..10." + syntax},
      {x, I(40000), false, "error: Number is out of range -32768..32767." + syntax},
      {x, A("1"), false, "error: Expecting a real scalar.  Found alpha scalar." + syntax},
      {s, I(1), false, "alpha[1..2] 'b' 'c'"},
      {s, I(2), true, "alpha[3..5] 'a' 'b' 'c'"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(Result(
                  [&] {
                    ValueId result = ops.Shift(c.array, c.amount(store), c.minus);
                    if (c.array == x && result != kNoValue) {
                      EXPECT_EQ(store.format_ref(result), 9);
                    }
                    return result;
                  },
                  "shift"),
              c.expected)
        << "case " << i;
  }
  EXPECT_EQ(Result([&] { return ops.Shift(store.NewInteger(3), store.NewInteger(1), false); }, "shift of scalar"),
            "error: Expecting an array.  Found real scalar." + syntax);
}

// Bounds are rounded like subscripts, so 2.5 : 3.5 means 3 : 4, and the copy keeps its original
// subscripts instead of starting at 1. The high bound is checked against the low one, which is why
// 5 : 4 reports a range of 5..10.
TEST_F(OperatorsTest, RangesCopyPartOfAnArray) {
  ValueId x = Variable("x", Series(1, 10));
  ValueId s = Variable("s", AA(2, {"b", "c", "d"}));
  store.set_format_ref(x, 4);
  struct Case {
    ValueId array;
    Make low;
    Make high;
    std::string expected;
  };
  const std::string syntax = " | Syntax for range of an array:  gvData[rsLow : rsHigh]";
  const std::vector<Case> cases = {
      {x, I(3), I(5), "real[3..5] 3 4 5"},
      {x, R(2.5), R(3.5), "real[3..4] 3 4"},
      {x, I(10), I(10), "real[10..10] 10"},
      {x, I(0), I(5), "error: Range low is out of range 1..10." + syntax},
      {x, I(5), I(4), "error: Range high is out of range 5..10." + syntax},
      {x, I(5), I(11), "error: Range high is out of range 5..10." + syntax},
      {x, A("1"), I(2), "error: Expecting a real scalar.  Found alpha scalar." + syntax},
      {s, I(3), I(4), "alpha[3..4] 'c' 'd'"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(Result(
                  [&] {
                    // Made in a statement of its own so that low is always created before high.
                    ValueId low = c.low(store);
                    ValueId result = ops.Range(c.array, low, c.high(store));
                    if (c.array == x && result != kNoValue) {
                      EXPECT_EQ(store.format_ref(result), 4);
                    }
                    return result;
                  },
                  "range"),
              c.expected)
        << "case " << i;
  }
}

TEST_F(OperatorsTest, ConstructorJoinsElementsOfOneType) {
  struct Case {
    std::vector<Make> elements;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{I(1), R(2.5), RA(5, {3, 4})}, "real[1..4] 1 2.5 3 4"},
      {{I(7)}, "real[1..1] 7"},
      {{A("a"), AA(3, {"b", "c"}), A("")}, "alpha[1..4] 'a' 'b' 'c' ''"},
      {{D(10, 1), DA(1, {{11, 2}})}, "date[1..2] 10/1 11/2"},
      {{I(1), A("a")}, "error: Unable to construct with different data types."},
      {{D(10, 1), R(1)}, "error: Unable to construct with different data types."},
      {{I(1), Undefined()}, "error: Unable to construct with non-data."},
      {{Series(1, 8000), Series(1, 189)}, "real[1..8189] "},
      {{Series(1, 8000), Series(1, 190)}, "error: Number of elements is out of range 1..8189."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string out = Result(
        [&] {
          std::vector<ValueId> ids;
          for (const Make& m : cases[i].elements) ids.push_back(m(store));
          return ops.Construct(ids);
        },
        "constructor");
    // Compares only as much of the output as the expected text is long, so that the row with 8189
    // elements need not spell them out.
    EXPECT_EQ(out.substr(0, cases[i].expected.size()), cases[i].expected) << "case " << i;
  }
}

// A scalar condition picks one value whole, with no regard to ranges; an array condition picks
// element by element over the range common to all three operands.
TEST_F(OperatorsTest, ConditionalChoosesWholeValuesOrElements) {
  struct Case {
    Make condition;
    Make when_true;
    Make when_false;
    std::string expected;
  };
  const std::string syntax = " | Syntax for conditional operator: gg = IF rvCondition THEN ggTrueVal ELSE ggFalseVal";
  // In the fifth row the ranges 1..3, 2..4 and 1..3 share 2..3: at 2 the condition is 0 and gives
  // 8, at 3 it is 1 and gives 30. An array condition needs choices of one type, and an undefined
  // choice is refused under a scalar condition too.
  const std::vector<Case> cases = {
      {I(1), I(1), R(-1), "int 1"},
      {R(0), I(1), R(-1.5), "real -1.5"},
      {I(0), A("yes"), A("no"), "alpha 'no'"},
      {RA(1, {1, 0, 1}), I(1), I(-1), "real[1..3] 1 -1 1"},
      {RA(1, {1, 0, 1}), RA(2, {20, 30, 40}), RA(1, {7, 8, 9}), "real[2..3] 8 30"},
      {I(1), RA(2, {20, 30}), R(5), "real[2..3] 20 30"},
      {RA(1, {0, 1}), A("yes"), AA(1, {"n1", "n2"}), "alpha[1..2] 'n1' 'yes'"},
      {RA(1, {0, 1}), D(10, 0), DA(2, {{11, 0}}), "date[2..2] 10/0"},
      {RA(1, {1, 0}), A("yes"), I(0), "error: Result choices must be of the same type."},
      {RA(1, {1, 0}), RA(5, {1}), I(0), "error: The valid ranges do not intersect."},
      {A("1"), I(1), I(0), "error: Expecting a real scalar or array.  Found alpha scalar." + syntax},
      {I(1), Undefined(), I(0), "error: Unable to operate on an undefined value."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(Result(
                  [&] {
                    ValueId condition = c.condition(store);
                    ValueId a = c.when_true(store);
                    return ops.Conditional(condition, a, c.when_false(store));
                  },
                  "conditional"),
              c.expected)
        << "case " << i;
  }
  // IF x > 0 THEN 1 ELSE -1 over x's valid range.
  ValueId x = Variable("x", RA(3, {-2, 5, 0, 1}));
  // The condition is itself an intermediate from a comparison, 0 1 0 1 over 3..6, and must be
  // freed along with the two scalars.
  EXPECT_EQ(Result(
                [&] {
                  ValueId condition = ops.Binary(op::kGreater, x, store.NewInteger(0));
                  return ops.Conditional(condition, store.NewInteger(1), store.NewInteger(-1));
                },
                "IF x > 0"),
            "real[3..6] -1 1 -1 1");
  // A variable chosen as a whole is copied, not taken.
  EXPECT_EQ(Result([&] { return ops.Conditional(store.NewInteger(1), x, store.NewReal(0)); }, "IF 1 THEN x"),
            "real[3..6] -2 5 0 1");
  EXPECT_EQ(Dump(x), "real[3..6] -2 5 0 1");
}

// Integer, real and real array count as the same type for the format, so x keeps 5 through the
// first two assignments although y carries 8. The alpha is a different type and brings its own
// format 3.
TEST_F(OperatorsTest, AssignWholeMovesOrCopiesAndKeepsTheFormatOfTheSameType) {
  ValueId x = Variable("x", R(1));
  ValueId y = Variable("y", RA(1, {1, 2}));
  store.set_format_ref(x, 5);
  store.set_format_ref(y, 8);

  EXPECT_EQ(Assigned(ops.AssignWhole(x, store.NewInteger(4)), "x = 4"), "ok");
  EXPECT_EQ(Dump(x), "int 4");
  EXPECT_EQ(store.format_ref(x), 5);

  EXPECT_EQ(Assigned(ops.AssignWhole(x, y), "x = y"), "ok");
  EXPECT_EQ(Dump(x), "real[1..2] 1 2");
  EXPECT_EQ(Dump(y), "real[1..2] 1 2");
  EXPECT_EQ(store.format_ref(x), 5);

  ValueId text = store.NewAlpha("t");
  store.set_format_ref(text, 3);
  EXPECT_EQ(Assigned(ops.AssignWhole(x, text), "x = text"), "ok");
  EXPECT_EQ(Dump(x), "alpha 't'");
  EXPECT_EQ(store.format_ref(x), 3);

  // Assigning a variable to itself must not release the elements before they are read.
  EXPECT_EQ(Assigned(ops.AssignWhole(y, y), "y = y"), "ok");
  EXPECT_EQ(Dump(y), "real[1..2] 1 2");

  diagnostics.Clear();
  // A refused value leaves the target as it was, and the undefined intermediate is still freed.
  EXPECT_EQ(Assigned(ops.AssignWhole(x, store.NewIntermediate()), "x = undefined"),
            "error: Expecting data value(s).  Found undefined scratch??.");
  EXPECT_EQ(Dump(x), "alpha 't'");
}

// The steps build on each other: what one row leaves in a variable is where the next row on that
// variable starts, so they cannot be reordered.
TEST_F(OperatorsTest, AssignElementCreatesAndExtendsArrays) {
  ValueId v = Variable("v", Undefined());
  ValueId t = Variable("t", Undefined());
  ValueId s = Variable("s", I(4));
  const std::string syntax = " | Syntax for assignment to element:  gvData[rsIndex] = gsData";
  struct Step {
    ValueId target;
    Make index;
    Make value;
    std::string outcome;
    std::string after;
  };
  // The array grows in either direction and the gap is filled with 0 or an empty string: with 5..5
  // in place, index 1.5 rounds to 2 and gives 2..5 with zeros at 3 and 4. A variable that held a
  // scalar loses it, as s shows. A failed step changes nothing.
  const std::vector<Step> steps = {
      {v, I(5), I(1), "ok", "real[5..5] 1"},
      {v, R(1.5), R(7.5), "ok", "real[2..5] 7.5 0 0 1"},
      {v, I(7), I(3), "ok", "real[2..7] 7.5 0 0 1 0 3"},
      {v, I(3), A("a"), "error: Type mismatch in assignment to element of array.", "real[2..7] 7.5 0 0 1 0 3"},
      {v, I(0), I(1), "error: Index is out of range 1..32767." + syntax, "real[2..7] 7.5 0 0 1 0 3"},
      {v, I(1), RA(1, {1}), "error: Expecting a scalar.  Found real array." + syntax, "real[2..7] 7.5 0 0 1 0 3"},
      {v, A("1"), I(1), "error: Expecting a real scalar.  Found alpha scalar." + syntax, "real[2..7] 7.5 0 0 1 0 3"},
      {t, I(3), A("c"), "ok", "alpha[3..3] 'c'"},
      {t, I(1), A("a"), "ok", "alpha[1..3] 'a' '' 'c'"},
      {t, I(5), A("e"), "ok", "alpha[1..5] 'a' '' 'c' '' 'e'"},
      {s, I(3), I(9), "ok", "real[3..3] 9"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    // Clears here because Assigned is entered too late to do it.
    diagnostics.Clear();
    ValueId index = st.index(store);
    EXPECT_EQ(Assigned(ops.AssignElement(st.target, index, st.value(store)), "element"), st.outcome) << "step " << i;
    EXPECT_EQ(Dump(st.target), st.after) << "step " << i;
  }
  // A scalar variable used as its own new element.
  ValueId u = Variable("u", R(2.5));
  // Target and value are the same slot, so 2.5 has to be read before the scalar is replaced by an
  // array.
  EXPECT_EQ(Assigned(ops.AssignElement(u, store.NewInteger(2), u), "u[2] = u"), "ok");
  EXPECT_EQ(Dump(u), "real[2..2] 2.5");
}

// As with single elements, the rows run in sequence and each starts from what the earlier ones
// left.
TEST_F(OperatorsTest, AssignSubrangeFillsAndExtends) {
  ValueId v = Variable("v", Undefined());
  ValueId t = Variable("t", AA(3, {"c", "d"}));
  ValueId w = Variable("w", Series(1, 1));
  const std::string syntax = " | Syntax for assignment to subrange:  gvData[rsLow : rsHigh] = ggData";
  struct Step {
    ValueId target;
    Make low;
    Make high;
    Make value;
    std::string outcome;
    std::string after;
  };
  // An array on the right is matched by its number of elements; its own subscripts do not count,
  // so values at 4..5 can go to 7..8. The size limit applies to the whole range after growing:
  // with w at 1..1, index 8190 would make 8190 elements and fail, while 8189 is just allowed.
  const std::vector<Step> steps = {
      {v, I(3), I(5), I(2), "ok", "real[3..5] 2 2 2"},
      {v, I(1), I(1), R(9), "ok", "real[1..5] 9 0 2 2 2"},
      {v, I(7), I(8), RA(4, {1, 2}), "ok", "real[1..8] 9 0 2 2 2 0 1 2"},
      {v, I(2), I(3), RA(1, {5, 6}), "ok", "real[1..8] 9 5 6 2 2 0 1 2"},
      {v, I(2), I(3), RA(1, {5}), "error: Range mismatch in assignment to subrange of array.",
       "real[1..8] 9 5 6 2 2 0 1 2"},
      {v, I(2), I(3), A("x"), "error: Type mismatch in assignment to subrange of array.", "real[1..8] 9 5 6 2 2 0 1 2"},
      {v, I(0), I(3), I(1), "error: Low index is out of range 1..32767." + syntax, "real[1..8] 9 5 6 2 2 0 1 2"},
      {v, I(4), I(3), I(1), "error: High index is out of range 4..32767." + syntax, "real[1..8] 9 5 6 2 2 0 1 2"},
      {v, I(1), I(2), Undefined(), "error: Expecting data value(s).  Found undefined scratch??." + syntax,
       "real[1..8] 9 5 6 2 2 0 1 2"},
      {t, I(6), I(7), A("z"), "ok", "alpha[3..7] 'c' 'd' '' 'z' 'z'"},
      {t, I(1), I(1), A("a"), "ok", "alpha[1..7] 'a' '' 'c' 'd' '' 'z' 'z'"},
      {t, I(4), I(5), AA(9, {"p", "q"}), "ok", "alpha[1..7] 'a' '' 'c' 'p' 'q' 'z' 'z'"},
      {w, I(8190), I(8190), I(1), "error: Number of elements is out of range 1..8189.", "real[1..1] 1"},
      {w, I(8189), I(8189), I(1), "ok", ""},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    diagnostics.Clear();
    ValueId low = st.low(store);
    ValueId high = st.high(store);
    EXPECT_EQ(Assigned(ops.AssignSubrange(st.target, low, high, st.value(store)), "subrange"), st.outcome)
        << "step " << i;
    // An empty text means that the contents are not compared; the array then holds 8189 elements.
    if (!st.after.empty()) {
      EXPECT_EQ(Dump(st.target), st.after) << "step " << i;
    }
  }
}

// The target is also the source and overlaps with itself. Copying x in place from the front would
// spread the first element and give 1 1 1 1; the old elements 1 2 3 must arrive at 2..4.
TEST_F(OperatorsTest, SubrangeAssignedFromTheTargetItselfReadsTheOldElements) {
  ValueId x = Variable("x", RA(1, {1, 2, 3}));
  ValueId s = Variable("s", AA(1, {"a", "b", "c"}));
  ValueId d = Variable("d", DA(1, {{10, 0}, {11, 0}}));
  EXPECT_EQ(Assigned(ops.AssignSubrange(x, store.NewInteger(2), store.NewInteger(4), x), "x[2:4] = x"), "ok");
  EXPECT_EQ(Dump(x), "real[1..4] 1 1 2 3");
  EXPECT_EQ(Assigned(ops.AssignSubrange(s, store.NewInteger(2), store.NewInteger(4), s), "s[2:4] = s"), "ok");
  EXPECT_EQ(Dump(s), "alpha[1..4] 'a' 'a' 'b' 'c'");
  EXPECT_EQ(Assigned(ops.AssignSubrange(d, store.NewInteger(1), store.NewInteger(2), d), "d[1:2] = d"), "ok");
  EXPECT_EQ(Dump(d), "date[1..2] 10/0 11/0");
}

// A select value is tested against several cases in turn, so the comparison must free the case
// value but leave the select value, even when it fails.
TEST_F(OperatorsTest, CompareWithSelectLeavesTheSelectValue) {
  ValueId select = store.NewAlpha("Abc");
  // The select value is an intermediate that stays in use, so it is added to the expected count.
  Rebase();
  struct Case {
    int relop;
    Make test;
    std::string expected;
  };
  system.case_sensitive = 0;
  const std::vector<Case> cases = {
      {op::kEqual, A("abc"), "true"},
      {op::kLess, A("abd"), "true"},
      {op::kGreater, A("b"), "false"},
      {op::kEqual, I(1), "error: Relational operators can only compare items of the same type."},
      {op::kEqual, AA(1, {"abc"}), "error: Expecting a scalar.  Found alpha array."},
      {op::kAdd, A("abc"), "error: Not a valid operator."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    diagnostics.Clear();
    bool result = false;
    // The answer comes back through the pointer; the return value tells just whether the
    // comparison could be made.
    const bool ok = ops.CompareWithSelect(select, cases[i].relop, cases[i].test(store), &result);
    const std::string out = ok ? (result ? "true" : "false") : "error: " + diagnostics.Texts();
    EXPECT_EQ(out, cases[i].expected) << "case " << i;
    ExpectNoIntermediatesLeft("CASE test");
    EXPECT_EQ(Dump(select), "alpha 'Abc'");
  }
  store.FreeIfIntermediate(select);
}

// Stands in for the element functions: notes the operand types it was given and answers with the
// function number as a real, so a test sees both the call and its arguments. It takes over the
// duty of freeing the operands, and reads their types before doing so.
class RecordingFunctions : public ElementFunctions {
 public:
  explicit RecordingFunctions(ValueStore& store) : store_(store) {}
  ValueId Apply(int function, std::span<const ValueId> operands) override {
    seen.clear();
    for (ValueId id : operands) seen.push_back(store_.desc(id).type);
    for (ValueId id : operands) store_.FreeIfIntermediate(id);
    return undefined_result ? store_.NewIntermediate() : store_.NewReal(function);
  }
  std::vector<ValueType> seen;
  bool undefined_result = false;

 private:
  ValueStore& store_;
};

// First without any functions attached, then with the recording ones. Function 60 works without
// them and 70 is known but not available, while 46 and 93 are refused as no functions at all.
TEST_F(OperatorsTest, ElementwiseFunctions) {
  ValueId n = Variable("n", I(3));
  auto call = [&](int function, std::vector<Make> makes) {
    return Result(
        [&] {
          std::vector<ValueId> ids;
          for (const Make& m : makes) ids.push_back(m(store));
          return ops.Elementwise(function, ids);
        },
        "function " + std::to_string(function));
  };
  EXPECT_EQ(call(60, {R(2.5)}), "pointer 2.5");
  EXPECT_EQ(call(60, {I(7)}), "pointer 7");
  EXPECT_EQ(call(60, {A("x")}), "error: Expecting a real scalar.  Found alpha scalar.");
  EXPECT_EQ(call(70, {R(1)}), "error: Built-in function number 70 is not available in this version.");
  EXPECT_EQ(call(46, {R(1)}), "error: Not a valid function.");
  EXPECT_EQ(call(93, {R(1)}), "error: Not a valid function.");

  RecordingFunctions functions(store);
  ops.set_element_functions(&functions);
  // The integer is seen as real: operands are converted before the function is called. The next
  // call shows the same for the variable n, which itself must remain an integer.
  EXPECT_EQ(call(61, {I(1), RA(1, {1})}), "real 61");
  EXPECT_EQ(functions.seen, (std::vector<ValueType>{ValueType::Real, ValueType::Real}));
  EXPECT_EQ(Result([&] { return ops.Elementwise(62, std::span<const ValueId>(&n, 1)); }, "f(n)"), "real 62");
  EXPECT_EQ(functions.seen, (std::vector<ValueType>{ValueType::Real}));
  EXPECT_EQ(Dump(n), "int 3");
  // The operand rules depend on the function: 50 takes an alpha and a date, while 61 refuses an
  // alpha.
  EXPECT_EQ(call(50, {A("a"), D(10, 0)}), "real 50");
  EXPECT_EQ(call(61, {A("a")}), "error: Unable to operate on a string or date.");
  EXPECT_EQ(call(61, {RA(1, {1}), RA(2, {1})}), "error: The valid ranges do not intersect.");
  EXPECT_EQ(call(61, {Undefined()}), "error: Unable to operate on an undefined value.");
  // A function that hands back an undefined value makes the call fail, and that value must be
  // freed as well.
  functions.undefined_result = true;
  EXPECT_EQ(call(61, {R(1)}), "error: Function returned undefined result.");
}

// There is no tolerance, so 1e-300 is true, and an alpha is false even when it reads "1". The
// values are freed by the test afterwards, since asking for the truth does not use them up.
TEST_F(OperatorsTest, TruthIsNonZero) {
  ValueId values[] = {store.NewInteger(0), store.NewInteger(-3), store.NewReal(0.0), store.NewReal(1e-300),
                      store.NewAlpha("1")};
  std::vector<bool> truth;
  for (ValueId id : values) truth.push_back(ops.Truth(id));
  EXPECT_EQ(truth, (std::vector<bool>{false, true, false, true, false}));
  for (ValueId id : values) store.FreeIfIntermediate(id);
}

}  // namespace
}  // namespace tessarin
