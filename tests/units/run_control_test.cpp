// Run control: modes and outcomes, breakpoints, the run-state observer and the call tree; and the fast way
// against the general one wherever a run can stop: after every statement count, and step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "headless_message_boxes.h"
#include "program_ways.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

class RunControl : public ::testing::Test, public RunObserver {
 protected:
  RunControl() : session(print_log, error_log, boxes) { session.interpreter().set_run_observer(this); }

  void RunStateChanged(RunState state) override { states.push_back(state); }

  // Pushes the program's frame and runs it in the given mode.
  RunOutcome Start(const std::string& text, RunMode mode = RunMode::kGo) {
    source = session.interpreter().sources().Add(SourceKind::ProgramFile, "t.tsn", text);
    session.interpreter().machine().PushCallFrame(source, 0, -1, block::kProgram);
    return session.interpreter().Run(mode);
  }
  std::vector<int> Lines() {
    std::vector<int> lines;
    for (const CallRecord& r : session.interpreter().CallTree()) lines.push_back(r.line);
    return lines;
  }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
  std::vector<RunState> states;
  int source = 0;
};

TEST_F(RunControl, EachWayARunEndsHasItsOutcome) {
  Interpreter& interpreter = session.interpreter();
  EXPECT_EQ(Start("PRINT 1\r\nSTOP\r\nPRINT 2\r\n"), RunOutcome::kStopped);
  EXPECT_EQ(interpreter.run_state(), RunState::kSuspended);
  EXPECT_EQ(interpreter.Run(RunMode::kStep), RunOutcome::kStepped);
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000", "     2.0000"}));
  EXPECT_EQ(interpreter.Run(RunMode::kGo), RunOutcome::kEnded);
  EXPECT_EQ(interpreter.run_state(), RunState::kIdle);
  interpreter.ResetInterpreter();  // nothing changes: no second notice
  EXPECT_EQ(states, (std::vector<RunState>{RunState::kRunning, RunState::kSuspended, RunState::kRunning,
                                           RunState::kSuspended, RunState::kRunning, RunState::kIdle}));

  EXPECT_EQ(Start("x = 1\r\ny = x + missing\r\n"), RunOutcome::kFailed);
  EXPECT_EQ(Lines(), (std::vector<int>{2}));
  EXPECT_EQ(interpreter.last_outcome(), RunOutcome::kFailed);
  interpreter.ResetInterpreter();
}

TEST_F(RunControl, BreakpointsStopBeforeTheirLineInEveryFrameAndGoPassesOn) {
  Interpreter& interpreter = session.interpreter();
  const char* program =
      "FUNC Twice(v)\r\n"           // 1
      "  w = v * 2\r\n"             // 2
      "  RETURN w\r\n"              // 3
      "END FUNC\r\n"                // 4
      "s = 0\r\n"                   // 5
      "FOR i = 1 TO 3\r\n"          // 6
      "  s = s + Twice(i)\r\n"      // 7
      "NEXT i\r\n"                  // 8
      "PRINT s\r\n";                // 9
  // The source number is known before the run: the next one the table gives.
  interpreter.SetBreakpoint(1, 3);
  interpreter.SetBreakpoint(1, 9);
  EXPECT_EQ(Start(program), RunOutcome::kBreakpoint);
  const std::vector<CallRecord> tree = interpreter.CallTree();
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].line, 3);
  EXPECT_EQ(tree[0].procedure, "Twice");
  EXPECT_EQ(tree[0].kind, block::kFunc);
  EXPECT_EQ(tree[1].line, 7);
  EXPECT_TRUE(tree[1].procedure.empty());
  EXPECT_EQ(interpreter.Run(RunMode::kGo), RunOutcome::kBreakpoint);  // the same line in the next call
  EXPECT_EQ(interpreter.Run(RunMode::kGo), RunOutcome::kBreakpoint);
  EXPECT_EQ(interpreter.Run(RunMode::kGo), RunOutcome::kBreakpoint);
  EXPECT_EQ(Lines(), (std::vector<int>{9}));
  EXPECT_TRUE(print_log.lines.empty());
  // An instant command on top never stops at one (its source is the next number).
  interpreter.SetBreakpoint(2, 1);
  EXPECT_TRUE(interpreter.RunCommandText("Execute Cmd", "PRINT s\r\n"));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"    12.0000"}));
  EXPECT_EQ(Lines(), (std::vector<int>{9}));
  interpreter.SetBreakpoint(1, 3, false);
  interpreter.SetBreakpoint(2, 1, false);
  EXPECT_EQ(interpreter.breakpoints().size(), 1u);
  EXPECT_EQ(interpreter.Run(RunMode::kGo), RunOutcome::kEnded);  // resuming at line 9 does not stop again
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"    12.0000", "    12.0000"}));
  interpreter.ClearBreakpoints();
  EXPECT_TRUE(interpreter.breakpoints().empty());
}

TEST_F(RunControl, AStopFromOutsideWakesTheThrottledPollAtOnce) {
  Interpreter& interpreter = session.interpreter();
  EXPECT_EQ(Start("n = 0\r\nSTOP\r\nn = n + 1\r\nn = n + 1\r\nn = n + 1\r\n"), RunOutcome::kStopped);
  EXPECT_EQ(Lines(), (std::vector<int>{3}));
  // The poll is asked only now and then; a request is seen before the next statement after the one resumed.
  session.RequestStop();
  EXPECT_EQ(interpreter.Run(RunMode::kGo), RunOutcome::kStopped);
  EXPECT_EQ(Lines(), (std::vector<int>{4}));
  interpreter.RequestStop();
  EXPECT_EQ(interpreter.Run(RunMode::kGo), RunOutcome::kStopped);
  EXPECT_EQ(Lines(), (std::vector<int>{5}));
  EXPECT_EQ(interpreter.Run(RunMode::kGo), RunOutcome::kEnded);
}

// ---- The fast way against the general one ----

// Everything a stopped or ended run shows (the program fuzzers' picture): the printed lines, the Error Log, the
// call tree, every name with its value, the slots in use and the stack depths.
using fuzz::Picture;

class EngineRun {
 public:
  EngineRun(bool fast, const std::string& program, int fp_error = 0) : session_(print_log_, error_log_, boxes_) {
    session_.interpreter().set_engine(fast ? Engine::kFast : Engine::kGeneral);
    session_.interpreter().system().fp_error = fp_error;
    source_ = session_.interpreter().sources().Add(SourceKind::ProgramFile, "e.tsn", program);
    session_.interpreter().machine().PushCallFrame(source_, 0, -1, block::kProgram);
  }
  Interpreter& interpreter() { return session_.interpreter(); }
  Session& session() { return session_; }

  // outcome: 1 when the run ended, else 0.
  Picture Look(bool ended) {
    return fuzz::PictureOf(ended ? 1 : 0, interpreter(), print_log_.lines, error_log_.lines, true);
  }

 private:
  RecordingLog print_log_;
  RecordingLog error_log_;
  HeadlessMessageBoxes boxes_;
  Session session_;
  int source_ = 0;
};

// Programs with every block kind, calls inside expressions, recursion, LOCAL and reference arguments.
const char* const kEnginePrograms[] = {
    "s = 0\nFOR i = 1 TO 6\n  IF i MOD 3 = 0 THEN\n    s = s + 100\n  ELSEIF i MOD 2 = 0 THEN\n    s = s + 10\n"
    "  ELSE\n    s = s + 1\n  END IF\nNEXT i\nPRINT s\n",
    "t = 0\nk = 1\nWHILE k <= 8\n  SELECT CASE k\n  CASE 1 TO 2\n    t = t + 1\n  CASE IS > 6\n    t = t + 20\n"
    "  CASE 4, 5\n    t = t + 300\n  CASE ELSE\n    t = t + 4000\n  END SELECT\n  k = k + 1\nEND WHILE\nPRINT t\n",
    "FUNC Fib(n)\n  IF n < 2 THEN\n    RETURN n\n  END IF\n  RETURN Fib(n - 1) + Fib(n - 2)\nEND FUNC\n"
    "x = Fib(6)\nPRINT x\n",
    "PROC Bump(a, b)\n  LOCAL t\n  t = b * 2\n  a = a + t\nEND PROC\nv = 1\nFOR j = 3 TO 1 STEP -1\n"
    "  Bump(v, j)\nNEXT j\nc = 0\nLOOP\n  c = c + v\n  IF c > 40 THEN\n    EXIT LOOP\n  END IF\nEND LOOP\nPRINT v, c\n",
    "FUNC Sq(x)\n  RETURN x * x\nEND FUNC\nn = 0\nst = 2\nFOR i = 1 TO 9 STEP st\n  IF Sq(i) > 10 THEN\n"
    "    n = n + Sq(i)\n  END IF\nNEXT\nPRINT n; i\n",
    // Math faults: reported only with _FPError 1 (both ways are run with it 0 and 1).
    "x = 1E+300\nFOR i = 1 TO 3\n  IF x * x > 0 THEN\n    y = x / 1\n  END IF\n  x = x * 1E+4\nNEXT i\nPRINT x\n",
    "FOR x = 1E+307 TO 1.7E+308 STEP 5E+307\n  y = x * 0\nNEXT x\nPRINT y\n",
    // Nested FOR loops closed by name, a negative step, EXIT FOR of the inner loop, a zero and a variable step.
    "s = 0\nFOR i = 1 TO 3\n  FOR j = i + 1 TO 1 STEP -1\n    IF j = 2 THEN\n      EXIT FOR\n    END IF\n"
    "    s = s + i * 10 + j\n  NEXT j\nNEXT i\nk = 0\nst = 0\nFOR x = 1 TO 5 STEP st\n  k = k + 1\n"
    "  IF k > 2 THEN\n    st = -1\n    EXIT FOR\n  END IF\nNEXT x\nFOR y = 4 TO 1 STEP st - 1\n  k = k + y\nNEXT\n"
    "PRINT s; k; x; y\n",
    // SELECT on texts over an alpha array, element writes and reads in conditions.
    "w[1:4] = {\"pear\", \"fig\", \"apple\", \"kiwi\"}\nv[1:4] = 0\nFOR i = 1 TO 4\n  SELECT CASE w[i]\n"
    "  CASE \"fig\", \"kiwi\"\n    v[i] = Len(w[i])\n  CASE \"a\" TO \"o\"\n    v[i] = -1\n  CASE IS > \"o\"\n"
    "    v[i] = Asc(w[i])\n  END SELECT\n  IF v[i] > 3 AND v[5 - i] <> 0 THEN\n    v[i] = v[i] MOD 7\n"
    "  ELSEIF v[i] < 0 THEN\n    v[i] = v[i] - v[1]\n  END IF\nNEXT i\nPRINT v[1]; v[2]; v[3]; v[4]\n",
    // Skipped regions holding nested blocks of every kind (and a second ELSE that only a run would report),
    // and a WHILE entered on the second pass only.
    "n = 0\nFOR i = 1 TO 2\n  IF i > 0 THEN\n    n = n + 1\n  ELSEIF i THEN\n    n = 99\n  ELSE\n"
    "    FOR j = 1 TO 3\n      SELECT CASE j\n      CASE 1\n        WHILE 1\n          LOOP\n          END LOOP\n"
    "        END WHILE\n      CASE ELSE\n      END SELECT\n    NEXT j\n    IF 1 THEN\n    ELSE\n    ELSE\n    END IF\n"
    "  END IF\n  WHILE n > 5\n    IF n THEN\n      n = 0\n    END IF\n  END WHILE\n  n = n + 10\nNEXT i\nPRINT n\n",
    // Texts built and measured in a loop; integer-held against real results.
    "s = \"\"\nFOR i = 1 TO 4\n  s = s + Chr$(64 + i)\n  t = Left$(s, i - 1) + Right$(s, 1) + Mid$(s, 2, 2)\n"
    "  n = Len(t) * 1E+9 * 3 + InStr(s, \"C\") + Asc(t) / 2\nNEXT i\nm = -7 MOD 3\nq = 7 / 2\nr = 6 / 3\n"
    "h = 2147483647 + 1\nPRINT s; t; n; m; q; r; h\n",
    // Calls inside WHILE, IF and ELSEIF conditions and in RETURN expressions: two calls joined, a call beside a
    // variable it changes through its reference, a call beside a constant, a lone call assigned.
    "FUNC G(n)\n  IF n < 2 THEN\n    RETURN n\n  END IF\n  RETURN G(n - 1) + G(n - 2)\nEND FUNC\n"
    "FUNC Up(v)\n  v = v + 1\n  RETURN v\nEND FUNC\nk = 0\ns = 0\nWHILE G(k) < 4\n  IF 2 > G(k) THEN\n"
    "    s = s + 1\n  ELSEIF Up(s) > s THEN\n    s = s * 2\n  END IF\n  t = s - Up(s)\n  k = k + 1\nEND WHILE\n"
    "u = G(k + 1)\nPRINT s; t; k; u\n",
};

// Stopped after k statements for every k: the stop shows the same in both ways, and so does the rest of the
// run after Go.
TEST(Engines, StopAfterEveryStatementCountShowsTheSameAndContinuesTheSame) {
  for (const char* program : kEnginePrograms) {
   for (int fp_error = 0; fp_error < 2; ++fp_error) {
    SCOPED_TRACE(std::string(program) + (fp_error ? " with _FPError 1" : ""));
    bool ended = false;
    for (int k = 1; k < 400 && !ended; ++k) {
      SCOPED_TRACE(k);
      Picture pictures[2];
      Picture continued[2];
      for (int fast = 0; fast < 2; ++fast) {
        EngineRun run(fast == 1, program, fp_error);
        run.session().set_poll_budget(static_cast<std::uint64_t>(k));
        const RunOutcome first = run.interpreter().Run(RunMode::kGo);
        pictures[fast] = run.Look(first == RunOutcome::kEnded);
        // The run's own end (or its error) comes before the budget runs out: nothing is left to continue.
        if (first != RunOutcome::kStopped) {
          ended = true;
          continued[fast] = pictures[fast];
          continue;
        }
        run.session().set_poll_budget(0);
        continued[fast] = run.Look(run.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
      }
      ASSERT_EQ(pictures[1], pictures[0]);
      ASSERT_EQ(continued[1], continued[0]);
    }
    EXPECT_TRUE(ended);
   }
  }
}

// With the poll asked only every few statements, as a run in the environment asks it, the stop after k polls
// lands on the same statement both ways: both count the same statements between polls (a loop going round at
// once counts its first line as the statement loop would).
TEST(Engines, ThrottledPollsStopOnTheSameStatement) {
  for (const int interval : {2, 5}) {
    for (const char* program : kEnginePrograms) {
      SCOPED_TRACE(std::string(program) + " polled every " + std::to_string(interval));
      bool ended = false;
      for (int k = 1; k < 200 && !ended; ++k) {
        SCOPED_TRACE(k);
        Picture pictures[2];
        for (int fast = 0; fast < 2; ++fast) {
          EngineRun run(fast == 1, program);
          run.session().set_poll_budget(static_cast<std::uint64_t>(k));
          run.interpreter().set_poll_interval(interval);
          const RunOutcome outcome = run.interpreter().Run(RunMode::kGo);
          ended = ended || outcome != RunOutcome::kStopped;
          pictures[fast] = run.Look(outcome == RunOutcome::kEnded);
        }
        ASSERT_EQ(pictures[1], pictures[0]);
      }
      EXPECT_TRUE(ended);
    }
  }
}

// Step, Trace In and Trace Out from start to end: every stop shows the same in both ways.
TEST(Engines, StepAndTraceLandOnTheSameStatements) {
  const RunMode modes[] = {RunMode::kStep, RunMode::kTraceIn, RunMode::kTraceOut};
  for (const char* program : kEnginePrograms) {
    for (int m = 0; m < 6; ++m) {
      const RunMode mode = modes[m % 3];
      const int fp_error = m / 3;
      SCOPED_TRACE(std::string(program) + " mode " + std::to_string(static_cast<int>(mode)) + " _FPError " +
                   std::to_string(fp_error));
      EngineRun general(false, program, fp_error);
      EngineRun fast(true, program, fp_error);
      for (int n = 0; n < 500; ++n) {
        const RunOutcome a = general.interpreter().Run(n == 0 ? RunMode::kTraceIn : mode);
        const RunOutcome b = fast.interpreter().Run(n == 0 ? RunMode::kTraceIn : mode);
        ASSERT_EQ(b, a) << "after " << n << " steps";
        ASSERT_EQ(fast.Look(true), general.Look(true)) << "after " << n << " steps";
        if (a != RunOutcome::kStepped) break;
      }
    }
  }
}

// Random programs with FUNC and PROC, LOCAL, recursion, arguments by reference, CLEAR of a parameter, names made
// in the middle of an expression, EXECUTE reading a caller's local, element reads in conditions and FOR with a
// variable STEP; each runs both ways to its end (or its error or stop) and once more stopped after a random
// number of statements and then continued: everything must show the same.
TEST(Engines, RandomProgramsWithCallsShowTheSameBothWays) {
  std::mt19937 random(1225);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* names[] = {"a", "b", "c", "v[2]"};
  auto variable = [&] { return std::string(names[below(3)]); };
  auto operand = [&] { return below(4) == 0 ? std::string(names[3]) : variable(); };
  auto value = [&]() -> std::string {
    switch (below(7)) {
      case 0: return std::to_string(below(10));
      case 1: return operand() + " + " + std::to_string(below(5));
      case 2: return "(" + operand() + " * 3 + " + variable() + ") MOD 7";
      case 3: return "Tw(" + operand() + " MOD 4)";
      case 4: return "Mk(" + std::to_string(below(3)) + ") + made";  // made is defined by Mk on its first call
      case 5: return "Sq(" + variable() + " MOD 5) - " + operand();
      default: return operand() + " / 2";
    }
  };
  auto condition = [&]() -> std::string {
    const char* relations[] = {" < ", " > ", " = ", " <> "};
    return (below(3) == 0 ? std::string("Sq(a MOD 3)") : operand()) + relations[below(4)] + std::to_string(below(8));
  };
  int loops = 0;
  std::function<std::string(int)> block = [&](int depth) {
    std::string text;
    const int statements = 1 + below(3);
    for (int k = 0; k < statements; ++k) {
      switch (depth > 1 ? below(4) : below(11)) {
        case 0: text += variable() + " = " + value() + "\n"; break;
        case 1: text += "PRINT " + operand() + "\n"; break;
        case 2: text += "Acc(" + variable() + ", " + value() + ")\n"; break;
        case 3: text += "Show(" + std::to_string(below(4)) + ")\n"; break;
        case 4:
          text += "IF " + condition() + " THEN\n" + block(depth + 1);
          if (below(2)) text += "ELSEIF " + condition() + " THEN\n" + block(depth + 1);
          if (below(2)) text += "ELSE\n" + block(depth + 1);
          text += "END IF\n";
          break;
        case 5: {
          const std::string w = "w" + std::to_string(loops++);
          text += w + " = 0\nWHILE " + w + " < 2 AND " + condition() + "\n" + w + " = " + w + " + 1\n" +
                  block(depth + 1) + "END WHILE\n";
          break;
        }
        case 6: {
          const std::string f = "f" + std::to_string(loops++);
          text += "st = " + std::to_string(1 + below(2)) + "\nFOR " + f + " = " + std::to_string(below(3)) + " TO " +
                  std::to_string(below(5)) + " STEP st\n" + block(depth + 1) + "NEXT " + f + "\n";
          break;
        }
        case 7:
          text += "SELECT CASE " + value() + "\nCASE " + std::to_string(below(4)) + "\n" + block(depth + 1) +
                  "CASE 1 TO 3, 9\n" + block(depth + 1) + "CASE ELSE\n" + block(depth + 1) + "END SELECT\n";
          break;
        case 8: text += "r = Rec(" + std::to_string(below(6)) + ")\nPRINT r\n"; break;
        case 9: text += below(5) == 0 ? variable() + " = \"text\"\n" : "PRINT " + variable() + " + 0\n"; break;
        default: text += variable() + " = " + variable() + " + 1\n"; break;
      }
    }
    return text;
  };
  const std::string definitions =
      "FUNC Tw(x)\n  LOCAL t\n  t = x * 2\n  RETURN t + 1\nEND FUNC\n"
      "FUNC Sq(x)\n  RETURN x * x\nEND FUNC\n"
      "FUNC Mk(x)\n  made = x + 10\n  RETURN x\nEND FUNC\n"
      "FUNC Rec(n)\n  LOCAL h\n  IF n <= 0 THEN\n    RETURN 1\n  END IF\n  h = Rec(n - 1)\n  RETURN h + n\nEND FUNC\n"
      "PROC Acc(r, add)\n  r = r + add\n  IF add > 5 THEN\n    CLEAR add\n    add = 1\n  END IF\nEND PROC\n"
      "PROC Show(k)\n  LOCAL seen\n  seen = k * 3\n  EXECUTE \"PRINT seen\"\nEND PROC\n";
  int finished = 0;
  for (int i = 0; i < 150; ++i) {
    loops = 0;
    const std::string program =
        definitions + "v = {1, 2, 3}\na = 1\nb = 2\nc = 3\nFOR pass = 1 TO 2\n" + block(0) + "NEXT pass\n";
    SCOPED_TRACE(program);
    const int budget = 1 + below(200);
    Picture whole[2];
    Picture stopped[2];
    for (int fast = 0; fast < 2; ++fast) {
      EngineRun run(fast == 1, program);
      run.session().set_poll_budget(3000);
      whole[fast] = run.Look(run.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
      EngineRun again(fast == 1, program);
      again.session().set_poll_budget(static_cast<std::uint64_t>(budget));
      const RunOutcome first = again.interpreter().Run(RunMode::kGo);
      stopped[fast] = again.Look(first == RunOutcome::kEnded);
      if (first == RunOutcome::kStopped) {
        again.session().set_poll_budget(3000);
        stopped[fast] = again.Look(again.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
      }
    }
    ASSERT_EQ(whole[1], whole[0]);
    ASSERT_EQ(stopped[1], stopped[0]);
    if (whole[0].outcome == 1) ++finished;
  }
  EXPECT_GT(finished, 50);  // most programs run to their end; the rest fail or stop in both ways alike
}

// An edit of the text while stopped, and what it is called in a failure.
struct TextEdit {
  const char* name;
  std::string text;
};

// Stopped inside a loop that calls a FUNC, the text edited, then Go: both ways read the new text alike, and
// report a definition that moved or changed alike.
TEST(Engines, EditingAStoppedProgramThenGoingOnShowsTheSame) {
  const std::string program =
      "FUNC F(a)\n  IF a = 2 THEN\n    STOP\n  END IF\n  RETURN a * 3\nEND FUNC\n"
      "s = 0\nFOR i = 1 TO 3\n  s = s + F(i) * 2\nNEXT i\nPRINT s\n";
  const TextEdit edits[] = {
      {"the same text, a new version", program},
      {"a line inserted above the FUNC", "' new\n" + program},
      {"the caller's line changed",
       "FUNC F(a)\n  IF a = 2 THEN\n    STOP\n  END IF\n  RETURN a * 3\nEND FUNC\n"
       "s = 0\nFOR i = 1 TO 3\n  s = s + F(i) * 5 + 1\nNEXT i\nPRINT s\n"},
      {"the loop's end moved", "FUNC F(a)\n  IF a = 2 THEN\n    STOP\n  END IF\n  RETURN a * 3\nEND FUNC\n"
                               "s = 0\nFOR i = 1 TO 3\n  s = s + F(i) * 2\n  s = s + 1\nNEXT i\nPRINT s\n"},
  };
  for (const TextEdit& edit : edits) {
    SCOPED_TRACE(edit.name);
    Picture pictures[2];
    for (int fast = 0; fast < 2; ++fast) {
      EngineRun run(fast == 1, program);
      EXPECT_EQ(run.interpreter().Run(RunMode::kGo), RunOutcome::kStopped);
      run.interpreter().sources().Get(run.interpreter().machine().frames().front().source)->ReplaceText(edit.text);
      pictures[fast] = run.Look(run.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
      // And once more after the edit, as the next Go would see it.
      if (!run.interpreter().suspended()) continue;
      pictures[fast] = run.Look(run.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
    }
    EXPECT_EQ(pictures[1], pictures[0]);
  }
}

// Stopped after k statements for every k below `most` until the program ends before the k-th, each edit made, then
// Go: both ways must leave the same picture.
void ExpectEditsAfterEveryStopAlike(const std::string& program, std::span<const TextEdit> edits, int most) {
  for (const TextEdit& edit : edits) {
    SCOPED_TRACE(edit.name);
    bool ended = false;
    for (int k = 1; k < most && !ended; ++k) {
      SCOPED_TRACE(k);
      Picture pictures[2];
      for (int fast = 0; fast < 2; ++fast) {
        EngineRun run(fast == 1, program);
        run.session().set_poll_budget(static_cast<std::uint64_t>(k));
        if (run.interpreter().Run(RunMode::kGo) != RunOutcome::kStopped) {
          ended = true;
          break;
        }
        run.interpreter().sources().Get(run.interpreter().machine().frames().front().source)->ReplaceText(edit.text);
        run.session().set_poll_budget(0);
        pictures[fast] = run.Look(run.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
      }
      if (ended) break;
      ASSERT_EQ(pictures[1], pictures[0]);
    }
    EXPECT_TRUE(ended);
  }
}

// Stopped after k statements for every k (mostly inside a function called from a condition or a RETURN
// expression), the text edited, then Go: both ways go on alike in the caller's expression, whether the edit
// changed the caller's line, the callee's definition or neither.
TEST(Engines, EditingWhileInsideCallsOfExpressionsThenGoingOnShowsTheSame) {
  const std::string head = "FUNC G(n)\n  IF n < 2 THEN\n    RETURN n\n  END IF\n";
  const std::string body = "  RETURN G(n - 1) + G(n - 2)\nEND FUNC\n";
  const std::string loop = "s = 0\nk = 0\nWHILE G(k) < 5\n  IF k > G(2) THEN\n    s = s + G(k)\n  END IF\n";
  const std::string tail = "  k = k + 1\nEND WHILE\nPRINT s; k\n";
  const std::string program = head + body + loop + tail;
  const TextEdit edits[] = {
      {"the same text, a new version", program},
      {"a line inserted above the FUNC", "' new\n" + program},
      {"the FUNC's header changed", "FUNC G(n, m)\n  IF n < 2 THEN\n    RETURN n\n  END IF\n" + body + loop + tail},
      {"the RETURN expression changed", head + "  RETURN G(n - 2) + 10\nEND FUNC\n" + loop + tail},
      {"the condition changed", head + body + "s = 0\nk = 0\nWHILE G(k) * 2 < 5\n  IF k > G(2) THEN\n"
                                "    s = s + G(k)\n  END IF\n" + tail},
  };
  ExpectEditsAfterEveryStopAlike(program, edits, 300);
}

// Stopped after k statements for every k, the text edited, then Go: both ways read the new text alike (the stop
// may be inside the FUNC, in the caller's loop or in a SELECT of the loop), and report a definition that moved or
// changed alike.
TEST(Engines, EditingAfterEveryStatementCountThenGoingOnShowsTheSame) {
  const std::string head = "FUNC F(a)\n  IF a > 2 THEN\n    RETURN a * 3\n  END IF\n  RETURN a\nEND FUNC\n";
  const std::string loop = "s = 0\nFOR i = 1 TO 4\n  SELECT CASE i MOD 3\n  CASE 0\n    s = s + F(i) * 2\n"
                           "  CASE ELSE\n    s = s + 1\n  END SELECT\n";
  const std::string tail = "NEXT i\nPRINT s\n";
  const std::string program = head + loop + tail;
  const TextEdit edits[] = {
      {"a line inserted above the FUNC", "' new\n" + program},
      {"the caller's line changed", head + "s = 0\nFOR i = 1 TO 4\n  SELECT CASE i MOD 3\n  CASE 0\n"
                                    "    s = s + F(i + 1) * 5\n  CASE ELSE\n    s = s + 1\n  END SELECT\n" + tail},
      {"a line added to the loop's body", head + loop + "  s = s + 100\n" + tail},
      {"the FUNC's body changed", "FUNC F(a)\n  IF a > 1 THEN\n    RETURN a * 4\n  END IF\n  RETURN a\nEND FUNC\n" +
                                      loop + tail},
  };
  ExpectEditsAfterEveryStopAlike(program, edits, 200);
}

// The limits swept across the point where they are met: each program is run for every n of its range (a depth,
// or the slots taken before the run), and both ways must end alike at every n, in the range's runs that end
// normally as in those that meet the limit.
TEST(Engines, LimitSweepsMeetEachLimitAtTheSamePoint) {
  struct Sweep {
    const char* name;
    std::string program;  // "@" stands for n
    int from;
    int to;
    bool slots;  // n is the slots taken before the run; the program is as it stands
  };
  const Sweep sweeps[] = {
      {"call frames, the recursion called in an IF condition inside a FOR",
       "FUNC R(n)\n  IF n = 0 THEN\n    RETURN 0\n  END IF\n  RETURN 1 + R(n - 1)\nEND FUNC\n"
       "s = 0\nFOR i = 1 TO 2\n  IF R(@) > 0 THEN\n    s = s + i\n  END IF\nNEXT i\nPRINT s\n",
       55, 64, false},
      {"blocks, each level of the recursion inside FOR, SELECT and WHILE",
       "PROC P(n)\n  FOR i = 1 TO 1\n    SELECT CASE n\n    CASE IS > 0\n      WHILE n > 0\n        P(n - 1)\n"
       "        n = 0\n      END WHILE\n    END SELECT\n  NEXT i\nEND PROC\nFOR k = 1 TO 1\n  P(@)\nNEXT k\nPRINT k\n",
       24, 34, false},
      {"blocks, a skipped region's own blocks opened at each level of a recursion, the deepest meeting the limit",
       "PROC P(n)\n  FOR r = 1 TO 2\n    IF r = 9 THEN\n      WHILE 1\n        SELECT CASE r\n        CASE 1\n"
       "          LOOP\n            IF 1 THEN\n            END IF\n          END LOOP\n        END SELECT\n      END WHILE\n"
       "    END IF\n  NEXT r\n  IF n > 0 THEN\n    P(n - 1)\n  END IF\nEND PROC\nFOR k = 1 TO 1\n  P(@)\nNEXT k\n"
       "PRINT k\n",
       52, 59, false},
      {"the same with one block more below the recursion, so that the limit falls on the region's innermost block",
       "PROC P(n)\n  FOR r = 1 TO 2\n    IF r = 9 THEN\n      WHILE 1\n        SELECT CASE r\n        CASE 1\n"
       "          LOOP\n            IF 1 THEN\n            END IF\n          END LOOP\n        END SELECT\n      END WHILE\n"
       "    END IF\n  NEXT r\n  IF n > 0 THEN\n    P(n - 1)\n  END IF\nEND PROC\nFOR k = 1 TO 1\n  IF k THEN\n"
       "    P(@)\n  END IF\nNEXT k\nPRINT k\n",
       52, 59, false},
      {"the syntax stack, the recursion called inside nested parentheses",
       "FUNC D(n)\n  IF n = 0 THEN\n    RETURN 1\n  END IF\n  RETURN 1 + (2 * (3 + (4 * (5 + D(n - 1)))))\n"
       "END FUNC\nFOR i = 1 TO 2\n  x = (1 + (D(@) * 2))\nNEXT i\nPRINT x\n",
       15, 40, false},
      {"the symbol space, a recursion with parameters and LOCALs called from a condition in a loop",
       "FUNC G(a, b)\n  LOCAL t, u\n  t = a * b\n  IF a > 1 THEN\n    u = G(a - 1, t)\n  ELSE\n    u = t\n"
       "  END IF\n  RETURN u + 1\nEND FUNC\ns = 0\nFOR i = 1 TO 3\n  IF G(i, 2) > 3 THEN\n    s = s + 1\n  END IF\n"
       "NEXT i\nPRINT s\n",
       1575, 1600, true},
  };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.name);
    bool some_ended = false;
    bool some_failed = false;
    for (int n = sweep.from; n <= sweep.to; ++n) {
      SCOPED_TRACE(n);
      std::string program = sweep.program;
      if (!sweep.slots) program.replace(program.find('@'), 1, std::to_string(n));
      Picture pictures[2];
      for (int fast = 0; fast < 2; ++fast) {
        EngineRun run(fast == 1, program);
        ValueStore& store = run.interpreter().store();
        for (int k = 0; sweep.slots && store.used_slots() < n; ++k) {
          const ValueId id = store.LookupName("fill" + std::to_string(k), -1, ValueStore::Lookup::Global);
          if (id == kNoValue) break;
          store.SetInteger(id, k);
        }
        pictures[fast] = run.Look(run.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
      }
      ASSERT_EQ(pictures[1], pictures[0]);
      (pictures[0].outcome == 1 ? some_ended : some_failed) = true;
    }
    // The range reaches from below the limit to past it.
    EXPECT_TRUE(some_ended);
    EXPECT_TRUE(some_failed);
  }
}

// With 1585 to 1600 slots taken before the run, calls with parameters and LOCALs, texts, loops and SELECTs on
// numbers and texts (each SELECT holding its value while its CASE values take slots of their own) run out of
// symbol space at the same point both ways.
TEST(Engines, TheSymbolSpaceRunsOutAtTheSamePoint) {
  const std::string programs[] = {
      "FUNC G(a, b)\n  LOCAL t, u\n  t = a * b\n  u = t + 1\n  RETURN u\nEND FUNC\n"
      "s = 0\nv = {1, 2, 3, 4}\nFOR i = 1 TO 4\n  w = \"ab\" + Chr$(64 + i)\n  v[i] = v[5 - i] * (i + 1) - 2\n"
      "  SELECT CASE i\n  CASE 2\n    s = s + G(i, 2)\n"
      "  CASE ELSE\n    s = s + G(G(i, 1), 3)\n  END SELECT\nNEXT i\nPRINT s; w\n",
      "w = {\"a\", \"b\", \"c\", \"d\", \"e\"}\ns = \"\"\nFOR i = 1 TO 5\n  SELECT CASE w[i]\n"
      "  CASE \"a\", \"b\" TO \"bb\"\n    s = s + \"1\"\n  CASE IS > \"c\"\n    s = s + w[i]\n  CASE ELSE\n"
      "    SELECT CASE i\n    CASE 2, 5 TO 6\n      s = s + \"2\"\n    END SELECT\n  END SELECT\n"
      // Names more in each pass, so that the space runs out in a later pass, the compiled one.
      "  IF i = 2 THEN\n    a2 = 0\n    b2 = 0\n  ELSEIF i = 3 THEN\n    a3 = 0\n    b3 = 0\n  ELSEIF i = 4 THEN\n"
      "    a4 = 0\n    b4 = 0\n  END IF\nNEXT i\nPRINT s\n",
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    for (int taken = 1585; taken <= kSlotCount; ++taken) {
      SCOPED_TRACE(taken);
      Picture pictures[2];
      for (int fast = 0; fast < 2; ++fast) {
        EngineRun run(fast == 1, program);
        ValueStore& store = run.interpreter().store();
        for (int n = 0; store.used_slots() < taken; ++n) {
          const ValueId id = store.LookupName("fill" + std::to_string(n), -1, ValueStore::Lookup::Global);
          if (id == kNoValue) break;
          store.SetInteger(id, n);
        }
        pictures[fast] = run.Look(run.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
      }
      ASSERT_EQ(pictures[1], pictures[0]);
    }
  }
}

// The depth limits (61 frames, 121 blocks, the syntax stack with calls inside expressions) are met at the same
// call both ways.
TEST(Engines, DepthLimitsAreMetAtTheSameCall) {
  const std::string programs[] = {
      "FUNC R(n)\n  IF n = 0 THEN\n    RETURN 0\n  END IF\n  RETURN 1 + R(n - 1)\nEND FUNC\nPRINT R(70)\n",
      "PROC P(n)\n  FOR i = 1 TO 1\n    WHILE n > 0\n      P(n - 1)\n      n = 0\n    END WHILE\n  NEXT i\nEND PROC\n"
      "P(50)\n",
      "FUNC D(n)\n  IF n = 0 THEN\n    RETURN 1\n  END IF\n  RETURN 1 + (2 * (3 + (4 * (5 + D(n - 1)))))\nEND FUNC\n"
      "x = D(40)\nPRINT x\n",
      // A long chain of prefix signs in the argument: the general way stacks an operator for each, and the
      // operators of the callers' pending expressions pile up below them.
      "FUNC F(n)\n  IF n > 100 THEN\n    RETURN 0\n  END IF\n  RETURN n * F(n + " + std::string(130, '+') +
          " 1)\nEND FUNC\nPRINT F(1)\n",
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    Picture pictures[2];
    for (int fast = 0; fast < 2; ++fast) {
      EngineRun run(fast == 1, program);
      pictures[fast] = run.Look(run.interpreter().Run(RunMode::kGo) == RunOutcome::kEnded);
    }
    EXPECT_FALSE(pictures[0].errors.empty());
    EXPECT_EQ(pictures[1], pictures[0]);
  }
}

}  // namespace
}  // namespace tessarin
