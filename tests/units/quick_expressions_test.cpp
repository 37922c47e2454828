// Quick expressions against the general way: random expressions over variables holding the values where integer
// and real arithmetic part (the 16- and 32-bit ends, zero, fractions, huge reals) must give the same type and
// the same bits, and the same message when one of them fails; and the shapes that must not be taken quickly.
#include "quick_expressions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "headless_message_boxes.h"
#include "recording_log.h"
#include "scanner.h"
#include "session.h"

namespace tessarin {
namespace {

struct Outcome {
  bool ok = false;
  ValueType type = ValueType::Undefined;
  std::uint64_t bits = 0;
  std::uint16_t format = 0;
  std::vector<double> elements;  // a real array's
  int branch = 0;                // which branch of an IF on the expression ran last
  std::string error;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << (o.ok ? "ok" : "failed") << " branch " << o.branch << " type " << static_cast<int>(o.type) << " bits " << o.bits << " "
             << o.error;
}

class QuickExpressions : public ::testing::Test {
 protected:

  // Runs the expression twice in a loop (a line's tokens are cached once it has been scanned to its end, so only
  // the second time can be quick); `change` runs after it each time.
  Outcome Run(const std::string& setup, const std::string& expression, bool quick, const std::string& change = "") {
    // Each run starts from an empty symbol table, so that both ways start alike.
    fresh.emplace(print_log, error_log, boxes);
    Session& session = *fresh;
    session.set_poll_budget(100000);  // a loop that never ends fails the comparison instead of hanging
    session.interpreter().machine().set_quick_expressions(quick);
    error_log.lines.clear();
    Outcome o;
    o.ok = session.RunProgramText("q.tsn", setup + "FOR zz = 1 TO 2\nr = " + expression + "\n" + change +
                                               "\nIF " + expression + " THEN\nq = 1\nELSE\nq = 2\nEND IF\nw = 0\n"
                                               "WHILE w = 0 AND (" + expression + ")\nw = 1\nEND WHILE\nq = q + 10 * w\n"
                                               "SELECT CASE e - zz\nCASE 0 TO " + expression + "\nq = q + 100\n"
                                               "CASE " + expression + " TO 5.5\nq = q + 200\nCASE IS > " + expression +
                                               ", 99\nq = q + 300\nCASE " + expression + ", 5\nq = q + 400\n"
                                               "CASE ELSE\nq = q + 500\nEND SELECT\n"
                                               "NEXT zz\n");
    if (!o.ok) {
      o.error = error_log.lines.empty() ? "" : error_log.lines.back();
      return o;
    }
    ValueStore& store = session.interpreter().store();
    const ValueId q = store.LookupName("q", -1, ValueStore::Lookup::FindOnly);
    o.branch = q == kNoValue ? 0 : static_cast<int>(store.NumberOf(q));
    ValueId r = store.LookupName("r", -1, ValueStore::Lookup::FindOnly);
    if (r == kNoValue) return o;
    const ValueDesc& d = store.desc(r);
    o.type = d.type;
    o.format = store.format_ref(r);
    if (d.is_array()) {
      if (d.type == ValueType::Real) {
        const auto elements = std::as_const(store).RealElements(r);
        o.elements.assign(elements.begin(), elements.end());
      }
    } else if (d.type == ValueType::Integer) {
      o.bits = static_cast<std::uint32_t>(d.payload.integer);
    } else if (d.type == ValueType::Real) {
      std::memcpy(&o.bits, &d.payload.real, sizeof o.bits);
    }
    return o;
  }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  std::optional<Session> fresh;
};

TEST_F(QuickExpressions, RandomExpressionsGiveWhatTheGeneralWayGives) {
  const std::string setup =
      "a = 32767\nb = -32768\nc = 2147483647\nd = -2147483647 - 1\ne = 7\nf = 0\ng = 2.5\nh = -0.75\n"
      "k = 1E+300\nm = 65536\ns = \"text\"\nv[3:6] = {1.5, -2, 40000, 7}\n";
  const std::vector<std::string> operands = {"a", "b", "c", "d", "e", "f", "g", "h", "k", "m", "3", "0", "1.5",
                                             "-1", "2147483647", "40000", "v[3]", "v[e - 2]", "v[g]", "v[a]",
                                             "v[(e + 1) \\ 2]"};
  const std::vector<std::string> binaries = {"+", "-", "*", "/", "\\", "MOD", "=", "<>", "<", "<=", ">", ">=",
                                             "AND", "OR", "XOR", "EQV", "IMP"};
  std::mt19937 random(20261222);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::function<std::string(int)> make = [&](int depth) -> std::string {
    std::string prefix;
    switch (random() % 8) {
      case 0: prefix = "-"; break;
      case 1: prefix = "NOT "; break;
      case 2: prefix = "+"; break;
      default: break;
    }
    if (depth == 0 || random() % 3 == 0) return prefix + pick(operands);
    std::string left = make(depth - 1);
    std::string right = make(depth - 1);
    std::string text = left + " " + pick(binaries) + " " + right;
    return random() % 2 ? prefix + "(" + text + ")" : prefix + text;
  };
  int taken_quickly = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string expression = make(3);
    SCOPED_TRACE(expression);
    const Outcome general = Run(setup, expression, false);
    const Outcome quick = Run(setup, expression, true);
    ASSERT_EQ(quick, general);
    if (general.ok) ++taken_quickly;
  }
  EXPECT_GT(taken_quickly, 300);
}

TEST_F(QuickExpressions, ShapesOutsideTheQuickSetTakeTheGeneralWay) {
  struct Case {
    const char* setup;
    const char* expression;
    const char* change;  // run after the expression: what the second, quick-eligible pass meets
  };
  // Each gives a value or a message of its own; the quick way must leave all of them to the general way.
  const Case cases[] = {
      {"x = 1\n", "x + 1", "CLEAR x"},
      {"x = 1\n", "x + 1", "x = \"a\""},
      {"x = 1\n", "1 + x * 2", "x = {1, 2}"},
      {"x = 1\n", "x - 1", "x = NumToDate(3)"},
      {"x = 1\n", "x * 2 + 1", "_FPError = 1"},
      {"x = 1\n", "1 / (x - 1) + 1", ""},
      {"x = 1\n", "(1 MOD (x - 1)) + 1", ""},
      {"x = 1\n", "x + 1", "x = 1E+308 * 10"},
      {"x = 2147483647\n", "x + 1 - 1", ""},
      {"x = -2147483647 - 1\n", "-x + 0", ""},
      {"v = {1, 2}\n", "v[1] + 1", ""},
      {"v = {1, 2}\n", "v[1] + 1", "v = {\"a\", \"b\"}"},
      {"v = {1, 2}\n", "v[2] + 1", "v = {1}"},
      {"v = {1, 2}\n", "v[1] * 2", "CLEAR v"},
      {"f.x = 2\n", "f.x * 3", ""},
      {"x = 2\n", "x ^ 2 + 1", ""},
      {"FUNC Two()\nRETURN 2\nEND FUNC\n", "Two() + 1", ""},
      {"x = 3\n", "Abs(x) - 1", ""},
      // The target of the assignment in every state it can be in.
      {"r = 2.5\nSetFormat(r, \"#.#\")\n", "r * 2", ""},
      {"r = 2.5\nSetFormat(r, \"#.#\")\n", "3", "r = \"text\""},
      {"r = \"text\"\n", "4 + 1", "r = \"again\""},
      {"r = {1, 2, 3}\n", "5", "r = {4, 5}"},
      {"r = NumToDate(5)\n", "6 * 2", "r = NumToDate(6)"},
      {"r = 1\n", "7 - 1", "CLEAR r"},
      {"PROC r(a)\nEND PROC\n", "8", ""},
      {"r.m = 1\n", "9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Run(c.setup, c.expression, true, c.change), Run(c.setup, c.expression, false, c.change));
  }
}

TEST(QuickExpressionCompiler, CompilesOnlyTheQuickSetAndStopsAtTheEndToken) {
  struct Case {
    const char* line;
    std::size_t first;
    bool quick;
    std::size_t end;
  };
  const Case cases[] = {
      {"x = a + b * 2", 2, true, 7},
      {"IF a = 3 AND NOT b THEN", 1, true, 7},
      {"FOR i = a + 1 TO b - 1", 3, true, 6},
      {"x = (a + b) * (c - 1)", 2, true, 13},
      {"x = a", 2, false, 0},        // one operand gains nothing
      {"x = a ^ 2", 2, false, 0},    // `^` takes the general way
      {"x = a.b + 1", 2, false, 0},  // a member
      {"x = a[1] + 1", 2, true, 8},
      {"x = a[i + 1] * 2", 2, true, 10},
      {"x = a[+1] + 1", 2, false, 0},  // a shift
      {"x = a[1:2] + 1", 2, false, 0},  // a range
      {"x = a[1][2] + 1", 2, false, 0},
      {"x = a[1].b + 1", 2, false, 0},
      {"x = f(1) + 1", 2, false, 0},
      {"x = \"s\" + a", 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Source source(SourceKind::CommandText, "t", c.line);
    // Scan the line once through a scanner so that its tokens are cached.
    class Quiet final : public Diagnostics {
     public:
      bool Raise(MessageCode, MessageArg, MessageArg) override { return false; }
      void Warn(MessageCode, MessageArg, MessageArg) override {}
      bool ReportStop(bool) override { return false; }
      bool ErrorPending() const override { return false; }
      void ClearErrorPending() override {}
      bool ProgramRunning() const override { return false; }
    } quiet;
    ValueStore own(quiet);
    Scanner scanner(own, quiet);
    LineCursor cursor{&source, static_cast<std::uint32_t>(source.text().size()), 0, 0};
    scanner.set_cursor(&cursor);
    ASSERT_TRUE(scanner.FetchLine());
    while (scanner.token() != tok::kEndOfLine) scanner.NextToken();
    CachedLine& line = source.line_cache().at(0);
    ASSERT_TRUE(line.complete);
    const QuickExpression* quick = QuickExpressionAt(line, c.first);
    EXPECT_EQ(quick != nullptr, c.quick);
    if (quick != nullptr) {
      EXPECT_EQ(quick->end_token, c.end);
    }
  }
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// A line's names remember their lookups; every change of the symbol table must make them look again.
TEST(RememberedNames, FollowDeclarationsDeletionsAndNewNames) {
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session(print_log, error_log, boxes);
  const std::string program =
      "x = 1\n"
      "PROC Shadow(v)\n"
      "  LOCAL x\n"
      "  x = v\n"
      "  FOR k = 1 TO 2\n"
      "    y = x + 1\n"
      "  NEXT k\n"
      "  PRINT USING \"in P(0)\"; y\n"
      "END PROC\n"
      "FOR turn = 1 TO 3\n"
      "  z = x * 10 + turn\n"
      "  PRINT USING \"out P(0)\"; z\n"
      "  Shadow(turn * 100)\n"
      "  IF turn = 2 THEN\n"
      "    CLEAR x\n"
      "    EXECUTE \"x = 7\"\n"
      "  END IF\n"
      "NEXT turn\n";
  ASSERT_TRUE(session.RunProgramText("names.tsn", program)) << (error_log.lines.empty() ? "" : error_log.lines.back());
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"out 11", "in 101", "out 12", "in 201", "out 73", "in 301"}));

  // Recursion declares a new local on every level before the same lines run again, and purges it on the way back.
  print_log.lines.clear();
  const std::string recursion =
      "PROC Down(n)\n"
      "  LOCAL x\n"
      "  x = n\n"
      "  PRINT USING \"down P(0)\"; x * 10 + 1\n"
      "  IF n > 1 THEN\n"
      "    Down(n - 1)\n"
      "  END IF\n"
      "  PRINT USING \"up P(0)\"; x * 10 + 2\n"
      "END PROC\n"
      "Down(3)\n"
      "Down(2)\n";
  ASSERT_TRUE(session.RunProgramText("down.tsn", recursion)) << (error_log.lines.empty() ? "" : error_log.lines.back());
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"down 31", "down 21", "down 11", "up 12", "up 22", "up 32",
                                                       "down 21", "down 11", "up 12", "up 22"}));
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// An element assignment run quickly leaves the array exactly as the general way leaves it: the same valid range,
// type and elements, or the same message.
TEST(QuickElementAssignments, LeaveTheArrayAsTheGeneralWayDoes) {
  struct Case {
    const char* setup;
    const char* statement;
    const char* change;
  };
  const Case cases[] = {
      {"v[3:6] = 1\n", "v[4] = 2.5", ""},
      {"v[3:6] = 1\ni = 5\n", "v[i + 1] = i * 2", ""},
      {"v[3:6] = 1\n", "v[4.5] = 7", ""},
      {"v[3:6] = 1\ni = 6\n", "v[i] = i", "i = i + 1"},
      {"v[3:6] = 1\n", "v[2] = 9", ""},
      {"v[3:6] = 1\n", "v[4] = 8", "v = {\"a\", \"b\", \"c\", \"d\", \"e\"}"},
      {"v[3:6] = 1\n", "v[4] = 8", "v = 3"},
      {"v[3:6] = 1\n", "v[4] = 8", "CLEAR v"},
      {"v[3:6] = 1\n", "v[4] = 8", "v = {NumToDate(3), NumToDate(4), NumToDate(5), NumToDate(6)}"},
      {"v[3:6] = 1\nx = 1\n", "v[4] = x", "x = \"s\""},
      {"v[3:6] = 1\nx = 4\n", "v[x] = 1", "x = \"s\""},
      {"v[3:6] = 1\nx = 4\n", "v[x] = 1 / (x - 4)", ""},
  };
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  auto run = [&](const Case& c, bool quick) {
    Session session(print_log, error_log, boxes);
    session.interpreter().machine().set_quick_expressions(quick);
    error_log.lines.clear();
    const bool ok = session.RunProgramText(
        "e.tsn", std::string(c.setup) + "FOR zz = 1 TO 2\n" + c.statement + "\n" + c.change + "\nNEXT zz\n");
    std::string state = ok ? "ok" : "failed: " + (error_log.lines.empty() ? std::string() : error_log.lines.back());
    ValueStore& store = session.interpreter().store();
    const ValueId v = store.LookupName("v", -1, ValueStore::Lookup::FindOnly);
    if (v != kNoValue) {
      const ValueDesc& d = store.desc(v);
      state += " type " + std::to_string(static_cast<int>(d.type)) + (d.is_array() ? " array " : " scalar ") +
               std::to_string(d.start_valid) + ".." + std::to_string(d.end_valid);
      if (d.is_array() && d.type == ValueType::Real) {
        for (double x : std::as_const(store).RealElements(v)) state += " " + std::to_string(x);
      }
    }
    return state;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(run(c, true), run(c, false));
  }
}

// What a whole program run gives: its outcome, what it printed and every line of its Error Log.
struct ProgramOutcome {
  bool ok = false;
  std::vector<std::string> printed;
  std::vector<std::string> errors;
};

ProgramOutcome RunWholeProgram(const std::string& program, bool quick, int poll_budget, int fp_error = 0,
                               int case_sensitive = 1) {
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session(print_log, error_log, boxes);
  session.set_poll_budget(poll_budget);  // an endless loop stops at the same statement in both ways
  session.interpreter().machine().set_quick_expressions(quick);
  session.interpreter().system().fp_error = fp_error;
  session.interpreter().system().case_sensitive = case_sensitive;
  ProgramOutcome o;
  o.ok = session.RunProgramText("lines.tsn", program);
  o.printed = print_log.lines;
  o.errors = error_log.lines;
  return o;
}

// A named program, run whole both ways with _FPError set as given: the same output, Error Log and outcome.
struct WaysCase {
  const char* name;
  const char* program;
  int fp_error = 0;
};

template <std::size_t N>
void ExpectSameBothWays(const WaysCase (&cases)[N]) {
  for (const WaysCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramOutcome general = RunWholeProgram(c.program, false, 5000, c.fp_error);
    const ProgramOutcome quick = RunWholeProgram(c.program, true, 5000, c.fp_error);
    EXPECT_EQ(quick.ok, general.ok);
    EXPECT_EQ(quick.printed, general.printed);
    EXPECT_EQ(quick.errors, general.errors);
  }
}

// Whole lines run from the line cache (assignments, IF, ELSE, WHILE, LOOP, END, NEXT, CASE) against the statement
// loop: what is printed, every line of the Error Log (a stop or a message names the same line) and the outcome.
TEST(QuickLines, StructuredProgramsRunAsTheStatementLoopRunsThem) {
  const WaysCase cases[] = {
      {"nested IF and ELSE in FOR, blank and comment lines",
       "s = 0\nFOR i = 1 TO 30\n\n  ' a comment\n  IF i MOD 3 = 0 THEN\n    IF i MOD 2 = 0 THEN\n      s = s + 100\n"
       "    ELSE\n      s = s + 10\n    END IF\n  ELSE\n    s = s + 1\n  END IF\nNEXT i\nPRINT s\n"},
      {"skipped regions hold every kind of block",
       "n = 0\nk = 0\nWHILE k < 3\n  k = k + 1\n  IF k = 2 THEN\n    WHILE n > 100\n      n = 0\n    END WHILE\n"
       "    FOR j = 1 TO 5\n      n = n + 1000\n    NEXT j\n    LOOP\n      n = -1\n    END LOOP\n"
       "    SELECT CASE n\n    CASE 0\n      n = -2\n    END SELECT\n  ELSE\n    n = n + k\n  END IF\nEND WHILE\nPRINT n\n"},
      {"SELECT with ranges, IS, lists and CASE ELSE",
       "t = 0\nFOR i = 1 TO 12\n  SELECT CASE i\n  CASE 1 TO 3\n    t = t + 1\n  CASE IS > 10\n    t = t + 20\n"
       "  CASE 5, 7\n    t = t + 300\n  CASE ELSE\n    t = t + 4000\n  END SELECT\nNEXT\nPRINT t\n"},
      {"LOOP left by EXIT, WHILE false at once",
       "c = 0\nLOOP\n  c = c + 1\n  IF c >= 7 THEN\n    EXIT LOOP\n  END IF\nEND LOOP\nWHILE c < 0\n  c = 99\nEND WHILE\n"
       "PRINT c\n"},
      {"real steps and a step past 32 bits",
       "s = 0\nFOR x = 0.5 TO 3 STEP 0.25\n  s = s + x\nNEXT x\nFOR y = 2147483640 TO 2147483647 STEP 3\n  s = s + 1\n"
       "NEXT y\nPRINT s; y\n"},
      {"SELECT over blank lines, and SELECT of a real",
       "t = 0\nFOR x = 0.5 TO 4 STEP 0.5\n  SELECT CASE x * 2\n\n  ' the tests\n  CASE 1, 3\n    t = t + x\n  CASE IS >= 7\n"
       "    t = t + 100\n  END SELECT\nNEXT x\nPRINT t\n"},
      {"SELECT followed by another statement", "FOR i = 1 TO 2\n  SELECT CASE i\n  t = 1\n  CASE 1\n  END SELECT\nNEXT i\n"},
      {"ELSE twice", "FOR i = 1 TO 2\n  IF i = 2 THEN\n    i = i\n  ELSE\n    i = i\n  ELSE\n  END IF\nNEXT i\n"},
      {"CASE after CASE ELSE",
       "FOR i = 1 TO 2\n  SELECT CASE i\n  CASE ELSE\n    i = i\n  CASE 2\n  END SELECT\nNEXT i\n"},
      {"END of the wrong block", "FOR i = 1 TO 2\n  IF i = 2 THEN\n    i = i\n  END WHILE\nNEXT i\n"},
      {"NEXT of another variable", "j = 0\nFOR i = 1 TO 3\n  j = j + 1\nNEXT j\n"},
      {"the FOR variable stops being a real scalar", "FOR i = 1 TO 3\n  IF i = 2 THEN\n    i = \"x\"\n  END IF\nNEXT i\n"},
      {"ELSE without IF", "FOR i = 1 TO 2\n  i = i\nELSE\nNEXT i\n"},
      {"an endless loop is stopped at the same line", "c = 0\nWHILE 1\n  c = c + 1\n  IF c MOD 2 THEN\n  ELSE\n"
                                                      "    c = c + 0\n  END IF\nEND WHILE\n"},
      {"math faults reported", "x = 0\nFOR i = 1 TO 3\n  x = x + 1\n  y = 1E+300 * (x + 1E+300)\nNEXT i\n", 1},
      {"math faults reported in NEXT", "FOR x = 1E+307 TO 1.7E+308 STEP 5E+307\n  y = x * 0\nNEXT x\n", 1},
      {"math faults counted only", "FOR x = 1E+307 TO 1.7E+308 STEP 5E+307\n  y = x * 0\nNEXT x\nPRINT x\n"},
      {"the FOR variable cleared and made again",
       "FOR i = 1 TO 3\n  IF i = 2 THEN\n    CLEAR i\n    i = 7\n  END IF\nNEXT i\nPRINT i\n"},
  };
  ExpectSameBothWays(cases);
}

// What the expression compiler adds beside the step order: a variable updated where it is (`name = name op ...`),
// a sign of a constant folded into it, and the shapes computed inline (a lone constant or name, a name compared
// with a constant or a name), each against the general way, the faults and the names that are not plain numbers
// among them.
TEST(CompiledExpressions, UpdatesInPlaceAndInlineShapesGiveWhatTheGeneralWayGives) {
  const WaysCase cases[] = {
      {"an integer update crossing the 32-bit end",
       "k = 2147483640\nFOR i = 1 TO 4\n  k = k + 3\n  m = -2147483640\n  m = m - 3 * i\n  PRINT k; m\nNEXT i\n"},
      {"the variable on both sides, read before it is written",
       "x = 3\nFOR i = 1 TO 3\n  x = x * x - x\n  y = 0.5\n  y = y * 3 MOD 1\n  PRINT x; y\nNEXT\n"},
      {"a parameter that stands for the caller's variable",
       "PROC Bump(n)\n  FOR i = 1 TO 3\n    n = n + i\n  NEXT i\nEND PROC\nv = 5\nBump(v)\nBump(v)\nPRINT v\n"},
      {"a LOCAL hiding a global of the same name",
       "PROC Count\n  LOCAL c\n  c = 0\n  FOR i = 1 TO 3\n    c = c + 1\n  NEXT i\n  PRINT c\nEND PROC\nc = 10\n"
       "Count\nCount\nPRINT c\n"},
      {"the variable becomes a text", "x = 1\nFOR i = 1 TO 3\n  x = x + 1\n  IF i = 2 THEN\n    x = \"a\"\n  END IF\nNEXT i\n"},
      {"the variable is not defined yet", "FOR i = 1 TO 2\n  y = y + 1\nNEXT i\nPRINT y\n"},
      {"the variable is an array", "DIM a[3]\nFOR i = 1 TO 2\n  a = a + 1\nNEXT i\nPRINT a[1]\n"},
      {"a fault of an update reported", "x = 1E+308\nFOR i = 1 TO 2\n  x = x + 1E+308\nNEXT i\nPRINT x\n", 1},
      {"a fault of an update counted only", "x = 1E+308\nFOR i = 1 TO 2\n  x = x + 1E+308\nNEXT i\nPRINT x\n"},
      {"signs and NOT of constants",
       "FOR i = 1 TO 2\n  a = i * -1\n  b = i - -2147483648\n  c = NOT 0 + i\n  d = i * -0.5 + -32768 * i\n"
       "  PRINT a; b; c; d\nNEXT i\n"},
      {"names compared in IF, ELSEIF and WHILE",
       "a = 1\nb = 2.5\nn = 0\nFOR i = 1 TO 4\n  IF a > b THEN\n    n = n + 1\n  ELSEIF i <> 3 THEN\n    n = n + 10\n"
       "  END IF\n  WHILE a <= b\n    a = a + 0.75\n  END WHILE\n  b = b + 1\nNEXT i\nPRINT n; a; b\n"},
      {"a compared name that is a text", "t = \"x\"\nFOR i = 1 TO 2\n  IF t > 1 THEN\n    PRINT 1\n  END IF\nNEXT i\n"},
      {"elements set and read with lone names and constants",
       "f[1:5] = 0\nk = 1\nv = 2.5\nFOR i = 1 TO 5\n  f[k] = v\n  f[i] = f[i] + 1\n  k = k + 1\n  v = 7\nNEXT i\n"
       "f[6] = 1\nPRINT f[1]; f[2]; f[5]\n"},
  };
  ExpectSameBothWays(cases);
}

// Text assignments and Len, Asc and InStr run from the line cache against the general way: each statement runs
// three times in a loop (so that its line is cached), with what it leaves printed each time, including a text
// variable's own format and a value that stopped being a text.
TEST(QuickLines, TextsAreJoinedAndTakenApartAsTheGeneralWayDoes) {
  struct Case {
    const char* setup;
    const char* statement;
    int case_sensitive = 1;
  };
  const Case cases[] = {
      {"s = \"\"\n", "s = s + Chr$(65 + (zz * 7) MOD 26)"},
      {"s = \"ab\"\n", "s = s + s"},
      {"s = \"ab\"\n", "s = s + Left$(s, 1) + \"-\" + s"},
      {"s = \"abcdef\"\n", "s = Mid$(s, 2) + Right$(s, 1)"},
      {"s = \"abcdefghij\"\n", "s = Mid$(s, 2, 6)"},
      {"s = \"abcdef\"\n", "u = Mid$(s, zz - 1, zz)"},
      {"s = \"abcdef\"\n", "u = Mid$(s, 5, -zz) + Mid$(s, 99) + Mid$(s, -3, 5)"},
      {"s = \"abcdef\"\n", "u = Left$(s, zz - 2) + \"|\" + Right$(s, 2 * zz - 1) + Left$(Right$(s, 4), 2)"},
      {"s = \"abc\"\n", "u = Left$(s, 1E+10)"},
      {"s = \"abc\"\n", "u = Mid$(s, 0.5) + Chr$(65.5) + Chr$(-0.4) + Chr$(255.4)"},
      {"", "u = Chr$(254 + zz)"},
      {"", "u = \"say \"\"hi\"\"\" + Chr$(33)"},
      {"s = \"x\"\nFOR k = 1 TO 15\n  s = s + s\nNEXT k\n", "s = s + Left$(s, 10 * zz)"},
      {"u = 5\nSetFormat(u, \"#.#\")\n", "u = \"was a real\" + Chr$(33)"},
      {"u = \"old\"\nSetFormat(u, \"[&]\")\n", "u = u + Chr$(48 + zz)"},
      {"u = \"old\"\nSetFormat(u, \"[&]\")\n", "u = Left$(u, 2) + \"w\""},
      {"u[1:3] = 1\n", "u = \"x\" + Chr$(65)"},
      {"", "u = \"x\" + never"},
      {"r = 1\n", "u = \"x\" + r"},
      {"s = \"abc\"\n", "u = Left$(s) + \"x\""},
      {"s = \"abc\"\n", "u = Mid$(s, 1, 2, 3) + \"x\""},
      {"s = \"abc\"\n", "s = s + Chr$(65)\nIF zz = 2 THEN\n  s = 4\nEND IF"},
      {"s = \"abc\"\n", "s = s + Chr$(65)\nIF zz = 2 THEN\n  CLEAR s\nEND IF"},
      {"s = \"The cat sat on the mat\"\n",
       "u = InStr(s, \"at\") + 100 * InStr(s, \"at\", 4 * zz) + 10000 * InStr(s, \"AT\", zz - 5)"},
      {"s = \"The cat sat on the mat\"\n", "u = InStr(s, \"AT\") + 100 * InStr(s, \"t\", 99) + 1000 * InStr(s, \"\")", 0},
      {"s = \"The cat sat on the mat\"\n", "u = InStr(s, \"\", zz) + Len(s) * Asc(s) + Asc(\"\") + Len(Mid$(s, zz))"},
      {"s = \"abc\"\n", "u = Len(s) + Asc(s + \"x\")"},
      {"s = 12\n", "u = Len(s) + 1"},
      {"s = \"abc\"\n", "u = InStr(s, \"b\", 1E+10) + 1"},
      {"s = \"abc\"\n", "IF InStr(s, Chr$(96 + zz)) THEN\n  PRINT \"in\"; zz\nEND IF\nWHILE Len(s) < 5 + zz\n  s = s + \"+\"\nEND WHILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string program =
        std::string(c.setup) + "FOR zz = 1 TO 3\n" + c.statement + "\nPRINT s; \"/\"; u\nNEXT zz\n";
    const ProgramOutcome general = RunWholeProgram(program, false, 5000, 0, c.case_sensitive);
    const ProgramOutcome quick = RunWholeProgram(program, true, 5000, 0, c.case_sensitive);
    EXPECT_EQ(quick.ok, general.ok);
    EXPECT_EQ(quick.printed, general.printed);
    EXPECT_EQ(quick.errors, general.errors);
  }
}

// Random text statements over two texts and a real, with arguments inside and outside the ranges the built-ins
// take, and joins that may pass the longest text: the quick way must give every text, number and message the
// general way gives.
TEST(QuickLines, RandomTextStatementsRunAsTheGeneralWayRunsThem) {
  std::mt19937 random(2212);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto number = [&]() -> std::string {
    const char* values[] = {"0", "1", "2", "-1", "3.5", "i", "i * 3 - 4", "1E+10", "0.5", "255", "256", "i MOD 7"};
    return values[below(12)];
  };
  std::function<std::string(int)> piece = [&](int depth) -> std::string {
    switch (depth > 2 ? below(4) : below(9)) {
      case 0: return "s";
      case 1: return "t";
      case 2: return below(2) ? "\"ab\"" : "\"\"";
      case 3: return "Chr$(" + std::string(below(2) ? "64 + i" : number()) + ")";
      case 4: return "Left$(" + piece(depth + 1) + ", " + number() + ")";
      case 5: return "Right$(" + piece(depth + 1) + ", " + number() + ")";
      case 6: return "Mid$(" + piece(depth + 1) + ", " + number() + (below(2) ? ", " + number() : "") + ")";
      case 7: return below(3) ? "s" : "i";  // now and then a real where a text belongs
      default: return "t + " + piece(depth + 1);
    }
  };
  auto text = [&] {
    std::string e = piece(0);
    for (int k = below(3); k > 0; --k) e += " + " + piece(0);
    return e;
  };
  auto real = [&]() -> std::string {
    switch (below(4)) {
      case 0: return "Len(" + piece(1) + ")";
      case 1: return "Asc(" + piece(1) + ") + i";
      case 2: return "InStr(" + piece(1) + ", " + piece(2) + ")";
      default: return "InStr(" + piece(1) + ", " + piece(2) + ", " + number() + ") * 2";
    }
  };
  int finished = 0;
  for (int n = 0; n < 200; ++n) {
    std::string body;
    for (int k = 1 + below(4); k > 0; --k) {
      const char* targets[] = {"s", "t", "u", "i"};
      body += std::string(targets[below(4)]) + " = " + (below(4) == 0 ? real() : text()) + "\n";
    }
    const std::string program = "s = \"Hello\"\nt = \"wOrld\"\ni = 2\nFOR k = 1 TO 12\n" + body +
                                "PRINT s; \"/\"; t; \"/\"; i\n  IF Len(s) > 9000 THEN\n    s = Left$(s, 5)\n  END IF\n"
                                "  s = s + s\nNEXT k\n";
    SCOPED_TRACE(program);
    const int case_sensitive = below(2);
    const ProgramOutcome general = RunWholeProgram(program, false, 5000, 0, case_sensitive);
    const ProgramOutcome quick = RunWholeProgram(program, true, 5000, 0, case_sensitive);
    ASSERT_EQ(quick.ok, general.ok);
    ASSERT_EQ(quick.printed, general.printed);
    ASSERT_EQ(quick.errors, general.errors);
    if (general.ok) ++finished;
  }
  EXPECT_GT(finished, 40) << "of 200";  // many programs run to their end; the rest fail alike in both ways
}

// Random programs of nested blocks over a few variables, run three times over so that their lines are cached: the
// quick lines must print, fail and stop exactly where the statement loop does.
TEST(QuickLines, RandomProgramsRunAsTheStatementLoopRunsThem) {
  std::mt19937 random(1222);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* names[] = {"a", "b", "c", "d"};
  auto variable = [&] { return std::string(names[below(4)]); };
  auto value = [&]() -> std::string {
    switch (below(5)) {
      case 0: return std::to_string(below(10));
      case 1: return variable() + " + " + std::to_string(below(5));
      case 2: return "(" + variable() + " * 3 + " + variable() + ") MOD 7";
      case 3: return variable() + " - " + variable();
      default: return variable() + " / 2";
    }
  };
  auto condition = [&]() -> std::string {
    const char* relations[] = {" < ", " > ", " = ", " <> "};
    return variable() + relations[below(4)] + std::to_string(below(8));
  };
  int loops = 0;
  std::function<std::string(int)> block = [&](int depth) {
    std::string text;
    const int statements = 1 + below(4);
    for (int k = 0; k < statements; ++k) {
      switch (depth > 2 ? below(3) : below(10)) {
        case 0: text += variable() + " = " + value() + "\n"; break;
        case 1: text += "PRINT " + variable() + "\n"; break;
        case 2: text += below(2) ? "\n" : "  ' a note\n"; break;
        case 3:
          text += "IF " + condition() + " THEN\n" + block(depth + 1);
          if (below(2)) text += "ELSE\n" + block(depth + 1);
          text += "END IF\n";
          break;
        case 4: {
          const std::string w = "w" + std::to_string(loops++);
          text += w + " = 0\nWHILE " + w + " < 3 AND " + condition() + "\n" + w + " = " + w + " + 1\n" + block(depth + 1) +
                  "END WHILE\n";
          break;
        }
        case 5: {
          const std::string f = "f" + std::to_string(loops++);
          text += "FOR " + f + " = " + std::to_string(below(3)) + " TO " + std::to_string(below(4)) +
                  (below(3) == 0 ? " STEP 0.5" : "") + "\n" + block(depth + 1) + (below(2) ? "NEXT " + f : "NEXT") + "\n";
          break;
        }
        case 6:
          text += "SELECT CASE " + value() + "\nCASE " + std::to_string(below(4)) + "\n" + block(depth + 1) + "CASE " +
                  std::to_string(below(3)) + " TO " + std::to_string(3 + below(3)) + ", 9\n" + block(depth + 1) +
                  "CASE IS > " + std::to_string(below(6)) + "\n" + block(depth + 1);
          if (below(2)) text += "CASE ELSE\n" + block(depth + 1);
          text += "END SELECT\n";
          break;
        case 7: {
          const std::string l = "l" + std::to_string(loops++);
          text += l + " = 0\nLOOP\n" + l + " = " + l + " + 1\nIF " + l + " > 2 THEN\nEXIT LOOP\nEND IF\n" + block(depth + 1) +
                  "END LOOP\n";
          break;
        }
        case 8:
          // Now and then something for the general way to report.
          text += below(6) == 0 ? variable() + " = \"text\"\n" : "PRINT " + variable() + " + 0\n";
          break;
        default: text += variable() + " = " + variable() + " + 1\n"; break;
      }
    }
    return text;
  };
  int finished = 0;
  for (int i = 0; i < 300; ++i) {
    loops = 0;
    const std::string program = "a = 1\nb = 2\nc = 3\nd = 4\nFOR pass = 1 TO 3\n" + block(0) + "NEXT pass\n";
    SCOPED_TRACE(program);
    const ProgramOutcome general = RunWholeProgram(program, false, 3000);
    const ProgramOutcome quick = RunWholeProgram(program, true, 3000);
    ASSERT_EQ(quick.ok, general.ok);
    ASSERT_EQ(quick.printed, general.printed);
    ASSERT_EQ(quick.errors, general.errors);
    if (general.ok) ++finished;
  }
  EXPECT_GT(finished, 100);  // most programs run to their end; the rest fail or stop in both ways alike
}

}  // namespace
}  // namespace tessarin
