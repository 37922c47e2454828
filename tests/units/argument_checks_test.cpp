// The shared argument checks and conversions of the built-ins, on a real value store with a recording fake for
// the diagnostics; and the dispatcher's routing to family handlers and its Stop handling, through a session.
#include "argument_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "builtin_dispatch.h"
#include "headless_message_boxes.h"
#include "message_table.h"
#include "recording_diagnostics.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

// Each check is driven with a number or a stored value, then its boolean result, its output
// variable and the text recorded by the diagnostics are compared. The recorder joins successive
// messages with " | ", so a test clears the text wherever one message must stand alone. The second
// half runs small program texts through a whole session, where calls reach a recording handler
// that fills the result slot the dispatcher gives it. Those tests read the outcome from the
// handler's call list, the two logs and the number of slots in use.
class Checks : public ::testing::Test {
 public:
  // The screen has 96 dots per inch across and 120 down; the two differ so that a conversion using
  // the wrong axis shows up in the coordinate cases.
  Checks() : store(diagnostics), checks(store, diagnostics, ScreenMetrics{96, 120}) {}

  ValueId RealArray(std::vector<double> values) {
    ValueId id = store.NewArray(ValueType::Real, 1, static_cast<int>(values.size()));
    // Elements of the store count from 1, those of the vector from 0.
    for (std::size_t i = 0; i < values.size(); ++i) store.SetNumericElement(id, static_cast<int>(i) + 1, values[i]);
    return id;
  }

  // Members are built in the order they are declared: the store's constructor takes the
  // diagnostics, and the checks take both, so this order must stay.
  RecordingDiagnostics diagnostics;
  ValueStore store;
  ArgumentChecks checks;
};

// Comparisons with NaN are false, so a range check that asks only whether x is below or above a
// bound would let it through. The tables therefore include it as a case of its own.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// One conversion of a number: the value it gives, or the message it raises.
struct ConversionCase {
  double x;
  // Wide enough for the results of all three conversions that share this table type; it is not
  // compared when a message is expected.
  long value;           // when message is empty
  const char* message;  // "" when the conversion succeeds
};

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The range applies to the rounded
// number: 32767.4 still fits, while 32767.5 would become 32768 and -32768.5 would become -32769,
// and both are refused.
TEST_F(Checks, Int16RoundsInsideTheHalfOpenBounds) {
  const ConversionCase cases[] = {
      {32767.4, 32767, ""},
      {32767.5, 0, "Number is out of range -32768..32767."},
      {-32768.4, -32768, ""},
      {-32768.5, 0, "Number is out of range -32768..32767."},
      {2.5, 3, ""},
      {-2.5, -3, ""},
      {kNaN, 0, "Number is out of range -32768..32767."},
      {kInfinity, 0, "Number is out of range -32768..32767."},
  };
  for (const ConversionCase& c : cases) {
    // Without this, the message of an earlier refused case would still be there when the next case
    // is compared.
    diagnostics.texts.clear();
    std::int16_t value = 0;
    bool ok = checks.Int16Of(c.x, &value);
    EXPECT_EQ(diagnostics.texts, c.message) << c.x;
    // The table has no separate success flag: an empty message means that the conversion must
    // return true, any other that it must return false.
    EXPECT_EQ(ok, *c.message == '\0') << c.x;
    if (ok) {
      EXPECT_EQ(value, c.value) << c.x;
    }
  }
}

// The lower end differs from the signed conversion: -0.5 is accepted and gives 0, although
// rounding halves away from zero would make it -1. Only numbers below -0.5, such as -0.6, are
// refused. At the top, 65535.5 is already too large.
TEST_F(Checks, Word16AcceptsFromMinusHalfBelow65535AndAHalf) {
  const ConversionCase cases[] = {
      {-0.4, 0, ""},
      {-0.5, 0, ""},
      {-0.6, 0, "Number is out of range 0..65535."},
      {65535.4, 65535, ""},
      {65535.5, 0, "Number is out of range 0..65535."},
      {kNaN, 0, "Number is out of range 0..65535."},
  };
  for (const ConversionCase& c : cases) {
    diagnostics.texts.clear();
    // Starts at 1, not 0, so that the cases expecting 0 pass only if the conversion really wrote
    // its result.
    std::uint16_t value = 1;
    bool ok = checks.Word16Of(c.x, &value);
    EXPECT_EQ(diagnostics.texts, c.message) << c.x;
    EXPECT_EQ(ok, *c.message == '\0') << c.x;
    if (ok) {
      EXPECT_EQ(value, c.value) << c.x;
    }
  }
}

// In C++ converting a double that does not fit the integer type is undefined, so 1e300, the
// infinity and NaN have to be caught while the number is still a double. The bounds again lie half
// a unit outside the range: 2147483647.4 fits and 2147483647.5 does not.
TEST_F(Checks, Long32IsCheckedBeforeItIsConverted) {
  const char* out_of_range = "Number is out of range -2147483648..2147483647.";
  const ConversionCase cases[] = {
      {2147483647.4, 2147483647, ""},    {2147483647.5, 0, out_of_range},
      {-2147483648.4, -2147483648L, ""}, {-2147483648.5, 0, out_of_range},
      {1e300, 0, out_of_range},          {-kInfinity, 0, out_of_range},
      {kNaN, 0, out_of_range},           {-7.5, -8, ""},
  };
  for (const ConversionCase& c : cases) {
    diagnostics.texts.clear();
    std::int32_t value = 0;
    bool ok = checks.Long32Of(c.x, &value);
    EXPECT_EQ(diagnostics.texts, c.message) << c.x;
    EXPECT_EQ(ok, *c.message == '\0') << c.x;
    if (ok) {
      EXPECT_EQ(value, c.value) << c.x;
    }
  }
}

TEST_F(Checks, IntegerInRangeNamesTheArgumentAndIsSilentOutsideARun) {
  long value = 0;
  // Rounding comes before the range test: 4.5 becomes 5, the upper limit, and passes, while 5.5
  // below becomes 6 and fails.
  EXPECT_TRUE(checks.IntegerInRangeOf(4.5, "Index", 1, 5, &value));
  EXPECT_EQ(value, 5);
  EXPECT_FALSE(checks.IntegerInRangeOf(5.5, "Index", 1, 5, &value));
  EXPECT_EQ(diagnostics.texts, "Index is out of range 1..5.");

  diagnostics.texts.clear();
  // With no run in progress the check still returns false for 0.4, which rounds to 0, but records
  // no text. Callers must therefore go by the result and not by whether a message appeared.
  diagnostics.running = false;
  EXPECT_FALSE(checks.IntegerInRangeOf(0.4, "Index", 1, 5, &value));
  EXPECT_EQ(diagnostics.texts, "");
}

TEST_F(Checks, ConversionsOfAnArgumentBeginWithTheRealScalarCheck) {
  ValueId text = store.NewAlpha("7");
  ValueId array = RealArray({1});
  std::int16_t code = 0;
  long value = 0;
  // The string "7" is refused for its type; it is not read as the number 7.
  EXPECT_FALSE(checks.Int16(text, &code));
  EXPECT_FALSE(checks.IntegerInRange(array, "Index", 1, 5, &value));
  EXPECT_FALSE(checks.Coordinate(kNoValue, Axis::Horizontal, &code));
  // All three refusals are compared at once, joined in the order of the calls. A missing value is
  // described as NULL.
  EXPECT_EQ(diagnostics.texts,
            "Expecting a real scalar.  Found alpha scalar. | Expecting a real scalar.  Found real array. | "
            "Expecting a real scalar.  Found NULL.");

  diagnostics.texts.clear();
  ValueId number = store.NewReal(-3.6);
  EXPECT_TRUE(checks.Int16(number, &code));
  EXPECT_EQ(code, -4);
  EXPECT_TRUE(store.desc(number).defined());  // the checks never consume an argument
}

TEST_F(Checks, CoordinateCodes) {
  struct Case {
    double x;
    // Matters for the inch cases, where 30001 gives 96 across and 120 down.
    Axis axis;
    int code;
  } const cases[] = {
      {0.5, Axis::Horizontal, -16000},  // half the parent
      {0.0, Axis::Horizontal, -31000},      {1.0, Axis::Horizontal, -1000},
      {1.05, Axis::Horizontal, -1000},  // more than the whole parent
      {100, Axis::Horizontal, 100},     // pixels
      {1.1, Axis::Horizontal, 1},           {29999.6, Axis::Horizontal, 30000},
      {30001, Axis::Horizontal, 96},  // one inch
      {30001, Axis::Vertical, 120},         {30000.5, Axis::Horizontal, 48},
      {40000, Axis::Horizontal, 32767},  // more inches than a code can hold
      {-64, Axis::Horizontal, -64},      // _Default
      {-16, Axis::Vertical, -16},        // _Center
      {-128, Axis::Horizontal, -128},       {-128.5, Axis::Horizontal, 0},
      {-0.3, Axis::Horizontal, 0},          {kNaN, Axis::Horizontal, 0},
      {kInfinity, Axis::Horizontal, 32767},
  };
  // This conversion returns the code directly and has no failure result: odd input ends in 0 or in
  // a limit.
  for (const Case& c : cases) EXPECT_EQ(checks.CoordinateOf(c.x, c.axis), c.code) << c.x;
}

TEST_F(Checks, SizeRefusesNegativesExceptDefault) {
  std::int16_t code = 0;
  EXPECT_TRUE(checks.SizeOf(-64, Axis::Horizontal, &code));
  EXPECT_EQ(code, -64);
  EXPECT_TRUE(checks.SizeOf(0.5, Axis::Vertical, &code));
  // The code for half the parent is itself negative, so the refusal has to look at the number
  // passed in and not at the code made from it.
  EXPECT_EQ(code, -16000);
  EXPECT_EQ(diagnostics.texts, "");
  EXPECT_FALSE(checks.SizeOf(-1, Axis::Horizontal, &code));
  // -16 passes as a coordinate but not as a size; of the special negative numbers tried here only
  // -64 is allowed.
  EXPECT_FALSE(checks.SizeOf(-16, Axis::Horizontal, &code));
  EXPECT_EQ(diagnostics.texts,
            "Unable to use a number less than zero as a width or height. | "
            "Unable to use a number less than zero as a width or height.");
}

TEST_F(Checks, ColourArguments) {
  // The one message for a wrong number or kind of arguments, as opposed to a right shape with a
  // number out of range.
  const char* shape = "Expecting rsColor | rvRGB (with 3 elements) | rsR, rsG, rsB.";
  struct Case {
    const char* title;
    // Values are made when the case runs, not when the table is built, so each case frees just
    // what it created. The fixture is passed in because the lambdas capture nothing.
    std::function<std::vector<ValueId>(Checks&)> make;
    std::uint32_t rgb;
    std::string message;
  } const cases[] = {
      {"_Yellow", [](Checks& t) { return std::vector<ValueId>{t.store.NewInteger(9)}; }, Rgb(255, 255, 0), ""},
      {"_BlueGreen", [](Checks& t) { return std::vector<ValueId>{t.store.NewReal(38.4)}; }, Rgb(0, 128, 255), ""},
      {"code 39", [](Checks& t) { return std::vector<ValueId>{t.store.NewInteger(39)}; }, 0,
       "Color code is out of range 1..38."},
      {"code 0", [](Checks& t) { return std::vector<ValueId>{t.store.NewInteger(0)}; }, 0,
       "Color code is out of range 1..38."},
      {"{1, 0.5, 0}",
       [](Checks& t) {
         // Fractions scale to 0..255 and round: 0.5 * 255 = 127.5 becomes 128.
         return std::vector<ValueId>{t.RealArray({1, 0.5, 0})};
       },
       Rgb(255, 128, 0), ""},
      {"{1, 0.5}",
       [](Checks& t) {
         // The number of elements is checked too: an array of two gets the shape message although
         // both fractions are in range.
         return std::vector<ValueId>{t.RealArray({1, 0.5})};
       },
       0, shape},
      {"{1, 1.5, 0}",
       [](Checks& t) {
         // Three elements are the right shape, so 1.5 is reported as a value out of range.
         return std::vector<ValueId>{t.RealArray({1, 1.5, 0})};
       },
       0, "RGB color value out of range 0.0..1.0."},
      {"three fractions",
       [](Checks& t) {
         // Reals and integers may be mixed among the three scalars; 0.2 * 255 = 51.
         return std::vector<ValueId>{t.store.NewReal(0.2), t.store.NewInteger(0), t.store.NewReal(1)};
       },
       Rgb(51, 0, 255), ""},
      {"a negative fraction",
       [](Checks& t) {
         return std::vector<ValueId>{t.store.NewReal(0.2), t.store.NewReal(-0.01), t.store.NewReal(1)};
       },
       0, "RGB color value out of range 0.0..1.0."},
      {"a NaN fraction",
       [](Checks& t) {
         // NaN must be refused as out of range before it can be scaled and converted to a byte.
         return std::vector<ValueId>{t.store.NewReal(kNaN), t.store.NewReal(0), t.store.NewReal(1)};
       },
       0, "RGB color value out of range 0.0..1.0."},
      {"an alpha among three",
       [](Checks& t) {
         // A string in the middle is a matter of shape, not of range, even though its neighbours
         // are valid fractions.
         return std::vector<ValueId>{t.store.NewReal(0.2), t.store.NewAlpha("x"), t.store.NewReal(1)};
       },
       0, shape},
      {"a string", [](Checks& t) { return std::vector<ValueId>{t.store.NewAlpha("red")}; }, 0, shape},
      {"two scalars",
       [](Checks& t) {
         return std::vector<ValueId>{t.store.NewReal(1), t.store.NewReal(1)};
       },
       0, shape},
      {"an empty argument", [](Checks&) { return std::vector<ValueId>{kNoValue}; }, 0, shape},
  };
  for (const Case& c : cases) {
    diagnostics.texts.clear();
    std::vector<ValueId> arguments = c.make(*this);
    // Starts with all bits set, so that a success which left the colour unwritten does not go
    // unnoticed.
    std::uint32_t rgb = 0xFFFFFFFF;
    bool ok = checks.ColourArgument(arguments, &rgb);
    EXPECT_EQ(diagnostics.texts, c.message) << c.title;
    EXPECT_EQ(ok, c.message.empty()) << c.title;
    if (ok) {
      EXPECT_EQ(rgb, c.rgb) << c.title;
    }
    // The check does not consume its arguments, so the test has to release the intermediates it
    // made, after refusals as well as successes.
    for (ValueId id : arguments) store.FreeIfIntermediate(id);
  }
}

// One table drives the checks through member pointers, which works because they share a signature.
// The values are made once and reused by many rows, which relies on the checks leaving them as
// they were.
TEST_F(Checks, TypeAndShapeChecks) {
  using Check = bool (ArgumentChecks::*)(ValueId);
  const ValueId real = store.NewReal(1.5);
  // The real checks accept integers as well, so a value stored as an integer appears in their
  // accepted lists.
  const ValueId integer = store.NewInteger(2);
  const ValueId text = store.NewAlpha("a");
  const ValueId date = store.NewDateTime(DateTime{10, 0});
  const ValueId reals = RealArray({1, 2});
  const ValueId texts = store.NewArray(ValueType::Alpha, 1, 2);
  const ValueId dates = store.NewArray(ValueType::DateTime, 1, 2);
  // Looking the name up creates it without giving it a value. That makes it undefined yet still a
  // name, which is why the family check accepts it while the data checks refuse it.
  const ValueId undefined = store.LookupName("nothing", -1, ValueStore::Lookup::FindOrCreateGlobal);
  struct Case {
    const char* title;
    Check check;
    std::vector<ValueId> accepted;
    std::vector<ValueId> refused;
    const char* message;  // for the first refused value
  } const cases[] = {
      {"data value",
       &ArgumentChecks::DataValue,
       {real, text, date, reals, texts},
       {undefined, kNoValue},
       "Expecting data value(s).  Found nothing."},
      {"scalar",
       &ArgumentChecks::Scalar,
       {real, integer, text, date},
       {reals, undefined},
       "Expecting a scalar.  Found real array."},
      {"array",
       &ArgumentChecks::Array,
       {reals, texts, dates},
       {real, undefined},
       "Expecting an array.  Found real scalar."},
      {"date-time scalar",
       &ArgumentChecks::DateTimeScalar,
       {date},
       {dates, real},
       "Expecting a date-time scalar.  Found date-time array."},
      {"date-time array",
       &ArgumentChecks::DateTimeArray,
       {dates},
       {date, reals},
       "Expecting a date-time array.  Found date-time scalar."},
      {"real scalar or array",
       &ArgumentChecks::RealScalarOrArray,
       {real, integer, reals},
       {text, dates},
       "Expecting a real scalar or array.  Found alpha scalar."},
      {"real scalar",
       &ArgumentChecks::RealScalar,
       {real, integer},
       {reals, text, date, undefined},
       "Expecting a real scalar.  Found real array."},
      {"real array", &ArgumentChecks::RealArray, {reals}, {real, dates}, "Expecting a real array.  Found real scalar."},
      {"string or alpha array",
       &ArgumentChecks::StringOrAlphaArray,
       {text, texts},
       {real, undefined},
       "Expecting a string or an alpha array.  Found real scalar."},
      {"string", &ArgumentChecks::String, {text}, {texts, real}, "Expecting a string.  Found alpha array."},
      {"alpha array",
       &ArgumentChecks::AlphaArray,
       {texts},
       {text, reals},
       "Expecting an alpha array.  Found alpha scalar."},
      {"family",
       &ArgumentChecks::Family,
       {undefined},
       {real, kNoValue},
       "Expecting a family name.  Found real scalar."},
  };
  for (const Case& c : cases) {
    for (ValueId id : c.accepted) {
      diagnostics.texts.clear();
      // The description of the value goes into the failure text, since a row tries several values
      // and the title alone would not tell which one failed.
      EXPECT_TRUE((checks.*c.check)(id)) << c.title << " of " << store.DescribeValue(id);
      EXPECT_EQ(diagnostics.texts, "") << c.title;
    }
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
      diagnostics.texts.clear();
      EXPECT_FALSE((checks.*c.check)(c.refused[i])) << c.title << " of " << store.DescribeValue(c.refused[i]);
      // Each value in the list must be refused, but the table holds the wording for the first one
      // only.
      if (i == 0) {
        EXPECT_EQ(diagnostics.texts, c.message) << c.title;
      }
    }
  }
}

TEST_F(Checks, ChangeableRefusesScratchValues) {
  const ValueId named = store.LookupName("target", -1, ValueStore::Lookup::FindOrCreateGlobal);
  // The name gets a value first, so that finding it undefined after the check proves that the
  // check cleared it.
  store.SetInteger(named, 3);
  EXPECT_TRUE(checks.Changeable(named));
  EXPECT_FALSE(store.desc(named).defined());  // ready to receive the result
  // A value without a name cannot be assigned to, and the message calls it scratch.
  EXPECT_FALSE(checks.Changeable(store.NewInteger(1)));
  EXPECT_EQ(diagnostics.texts, "Unable to change scratch: real scalar.");
}

// ---- Dispatch through a session ----

// Element functions that consume their operands first and then make their result, so that the result takes
// the slot an intermediate operand has just left.
class ReusingElementFunctions : public ElementFunctions {
 public:
  explicit ReusingElementFunctions(ValueStore& store) : store_(store) {}
  ValueId Apply(int function, std::span<const ValueId> operands) override {
    // The number has to be read before the operands are freed below. An array answers with its
    // second element, which has index 1 here because this view counts from 0.
    double first =
        store_.desc(operands[0]).is_array() ? store_.RealElements(operands[0])[1] : store_.NumberOf(operands[0]);
    for (ValueId id : operands) store_.FreeIfIntermediate(id);
    // The function number times 1000 plus the operand, so the printed result shows both which
    // function was called and what it read.
    return store_.NewReal(function * 1000 + first);
  }

 private:
  ValueStore& store_;
};

// A family handler that records what it was handed and answers with the number of arguments it saw.
class RecordingFamily : public BuiltinFamily {
 public:
  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override {
    // Parameters and modifiers are written as "2;1", the way the program separates them, so
    // SchedSet(1, 2; 3) is recorded as "function 191 2;1".
    calls.push_back("function " + std::to_string(number) + " " + std::to_string(arguments.parameters) + ";" +
                    std::to_string(arguments.modifiers));
    ValueStore& store = machine.store();
    // Must be looked at before the result is set below. Each call overwrites the flag, so it tells
    // about the latest call only.
    slot_was_zero = store.type(result) == ValueType::Integer && store.desc(result).payload.integer == 0;
    // The stop is only requested: the handler still fills its result and succeeds, which leaves it
    // to the interpreter to notice the stop later.
    if (stop_session) stop_session->RequestStop();
    // The result depends on both counts: one parameter gives 101, two parameters and a modifier
    // give 103.
    store.SetInteger(result, 100 + arguments.parameters + arguments.modifiers);
    return true;
  }
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override {
    calls.push_back("procedure " + std::to_string(number) + " " + std::to_string(arguments.parameters));
    // This number stands in for a handler that fails; the result of raising the message is passed
    // on as the handler's own.
    if (number == 192) return machine.diagnostics().Raise(msg::UnknownProcedure1027);
    return true;
  }
  std::vector<std::string> calls;
  bool slot_was_zero = false;
  // Not owned; while it is null no stop is requested.
  Session* stop_session = nullptr;
};

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() : session(print_log, error_log, boxes) {
    // Registered in the body, when all members have been built, because the scheduler is declared
    // after the session.
    session.builtins().RegisterFamily(family::kScheduler, &scheduler);
  }

  bool Run(const std::string& text) {
    int source = session.interpreter().sources().Add(SourceKind::ProgramFile, "t.tsn", text);
    return session.interpreter().RunSource(source);
  }
  // An empty text means that nothing was logged, so tests can compare without checking for an
  // empty log first.
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
  RecordingFamily scheduler;
};

TEST_F(Dispatch, FamiliesReceiveTheirNumbersAndFillTheResultSlot) {
  EXPECT_TRUE(Run("x = SchedQ(1)\r\ny = SchedSet(1, 2; 3)\r\nSchedNew()\r\nPRINT x, y\r\n"));
  // Functions and procedures are numbered separately: 191 is SchedSet as a function and SchedNew
  // as a procedure.
  EXPECT_EQ(scheduler.calls, (std::vector<std::string>{"function 190 1;0", "function 191 2;1", "procedure 191 0"}));
  EXPECT_TRUE(scheduler.slot_was_zero);
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"   101.0000\t   103.0000"}));
}

TEST_F(Dispatch, AFailingHandlerLeavesNoIntermediateBehind) {
  const int before = session.interpreter().store().used_slots();
  EXPECT_FALSE(Run("SchedRemove(1)\r\n"));
  EXPECT_EQ(LastError(), "Unknown procedure.");
  // The slots are counted only after the reset, which has to give back whatever the failed
  // statement left.
  session.interpreter().ResetInterpreter();
  EXPECT_EQ(session.interpreter().store().used_slots(), before);
}

TEST_F(Dispatch, ElementFunctionsMayReuseTheSlotsOfTheirOperands) {
  ReusingElementFunctions functions(session.interpreter().store());
  session.interpreter().set_element_functions(&functions);
  const int before = session.interpreter().store().used_slots();
  EXPECT_TRUE(Run("x = {1, -2}\r\nPRINT ABS(x * 3), ABS(x), x[2]\r\n"));
  // The function number works out as 61: x * 3 has -6 as its second element, so 61000 - 6 = 60994,
  // and x itself gives 61000 - 2 = 60998. The last column shows that x, being named, survived the
  // freeing of operands.
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{" 60994.0000\t 60998.0000\t    -2.0000"}));
  session.interpreter().ResetInterpreter();
  EXPECT_EQ(session.interpreter().store().used_slots(), before + 1);  // only x is left
}

TEST_F(Dispatch, TheParameterCountIsCheckedBeforeTheHandler) {
  EXPECT_FALSE(Run("x = SchedQ(1, 2)\r\n"));
  EXPECT_EQ(LastError(), "Expecting 1 parameters.");
  // The handler must not be entered at all when the count is wrong, so it can rely on getting the
  // number of parameters it expects.
  EXPECT_TRUE(scheduler.calls.empty());
}

TEST_F(Dispatch, AnUnregisteredFamilyNamesTheBuiltIn) {
  // Registering a null handler replaces the one set by the fixture.
  session.builtins().RegisterFamily(family::kScheduler, nullptr);
  EXPECT_FALSE(Run("x = SchedQ(1)\r\n"));
  EXPECT_EQ(LastError(), "The built-in SchedQ is not available in this version.");
}

TEST_F(Dispatch, SumOfALongArrayPollsBetweenChunksAndAStopAbortsIt) {
  ValueStore& store = session.interpreter().store();
  // Three full chunks and one element more, so that the sum has chunk boundaries to poll at and
  // also a short last chunk.
  const int count = 3 * kChunkDefault + 1;
  ValueId big = store.LookupName("big", -1, ValueStore::Lookup::Global);
  // An assertion that ends the test, since the loop below writes into this array.
  ASSERT_TRUE(store.NewRealArray(big, count));
  for (int i = 1; i <= count; ++i) store.SetNumericElement(big, i, i);
  EXPECT_TRUE(Run("PRINT Sum(big), Product(big[1 : 5])\r\n"));
  // Element i holds i, so the sum is n(n+1)/2; the product of the first five is 120. The count is
  // widened to long before multiplying so that the expected value is not computed in int.
  EXPECT_EQ(print_log.lines.back(), std::to_string(static_cast<long>(count) * (count + 1) / 2) + ".0000\t   120.0000");

  // The handler asks for a stop in the middle of the expression: the next poll between chunks sees it.
  scheduler.stop_session = &session;
  EXPECT_FALSE(Run("s = SchedQ(1) + Sum(big)\r\n"));
  EXPECT_EQ(LastError(), "The current statement has been aborted without completing.");
  // The assignment never took place: the abort came while the right side was still being
  // evaluated.
  EXPECT_FALSE(store.desc(store.LookupName("s", -1, ValueStore::Lookup::Global)).defined());
}

}  // namespace
}  // namespace tessarin
