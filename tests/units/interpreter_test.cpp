// The run driver: a failing or stopped run leaves the program suspended at its statement, and resuming it
// continues exactly there; the stacks are back at their marks after every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

class SuspendedRun : public ::testing::Test {
 protected:
  SuspendedRun() : session(print_log, error_log, boxes) {}

  bool Start(const std::string& text) {
    int source = session.interpreter().sources().Add(SourceKind::ProgramFile, "t.tsn", text);
    return session.interpreter().RunSource(source);
  }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

TEST_F(SuspendedRun, ResumeAfterAnErrorReexecutesTheFailingStatement) {
  Interpreter& interpreter = session.interpreter();
  EXPECT_FALSE(Start("x = 1\r\nFOR i = 1 TO 2\r\n  y = i + missing\r\n  PRINT y\r\nNEXT i\r\nPRINT \"done\"\r\n"));
  ASSERT_TRUE(interpreter.suspended());
  ASSERT_EQ(error_log.lines.size(), 4u);
  EXPECT_EQ(error_log.lines[1], "At line 3 in \"t.tsn\"");
  EXPECT_EQ(error_log.lines[3], "Unable to operate on an undefined value.");

  // The user gives the missing variable a value and continues.
  ValueId missing = interpreter.store().LookupName("missing", -1, ValueStore::Lookup::Global);
  interpreter.store().SetInteger(missing, 10);
  EXPECT_TRUE(interpreter.RunProgram(-1));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"    11.0000", "    12.0000", "done"}));
  EXPECT_FALSE(interpreter.suspended());
  EXPECT_EQ(interpreter.machine().operand_top(), 0);
}

TEST_F(SuspendedRun, ResumeInsideAFunctionCalledFromAnExpression) {
  Interpreter& interpreter = session.interpreter();
  const char* program =
      "FUNC Part(v)\r\n"
      "  RETURN v * scale\r\n"
      "END FUNC\r\n"
      "total = 1 + 2 * Part(3) + 4\r\n"
      "PRINT total\r\n";
  EXPECT_FALSE(Start(program));
  ASSERT_TRUE(interpreter.suspended());
  EXPECT_EQ(interpreter.machine().call_depth(), 1);  // stopped inside Part
  interpreter.store().SetInteger(interpreter.store().LookupName("scale", -1, ValueStore::Lookup::Global), 5);
  EXPECT_TRUE(interpreter.RunProgram(-1));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"    35.0000"}));
}

TEST_F(SuspendedRun, StopSuspendsBeforeTheNextStatementAndGoContinues) {
  Interpreter& interpreter = session.interpreter();
  EXPECT_FALSE(Start("PRINT 1\r\nSTOP\r\nPRINT 2\r\n"));
  EXPECT_TRUE(session.report().run_report().outcome_stopped || interpreter.suspended());
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000"}));
  EXPECT_TRUE(interpreter.RunProgram(-1));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000", "     2.0000"}));
}

TEST_F(SuspendedRun, DefinedGlobalsSurviveTheResetAndEverythingElseIsFreed) {
  Interpreter& interpreter = session.interpreter();
  int baseline = interpreter.store().used_slots();
  EXPECT_FALSE(session.RunProgramText(
      "t.tsn", "PROC P(a)\r\n  LOCAL t\r\n  t = a * 2\r\nEND PROC\r\nP(4)\r\nkept = {1, 2}\r\nq = unknown\r\n"));
  // The failing run was reset at its end: only the defined globals (P and kept) remain.
  EXPECT_EQ(interpreter.store().used_slots(), baseline + 2);
  EXPECT_NE(interpreter.store().LookupName("kept", -1, ValueStore::Lookup::FindOnly), kNoValue);
  EXPECT_EQ(interpreter.store().LookupName("unknown", -1, ValueStore::Lookup::FindOnly), kNoValue);
  EXPECT_EQ(interpreter.machine().DepthReport(), "Depths: Call(0), Stmt(0), Xrnd(1), Xtor(1), Synf(0)");
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// Math faults are reported only while a statement runs and _FPError is 1; otherwise the result stands.
TEST(MathFaultReports, FollowFPError) {
  struct Case {
    const char* statement;
    int fp_error;
    const char* message;  // nullptr: the run ends normally
  };
  const Case cases[] = {
      {"x = 1 / 0", 0, nullptr},
      {"x = 1 / 0", 1, "Floating-point division by zero error."},
      {"x = 1E308 * 10", 1, "Floating-point overflow error."},
      {"x = (-1) ^ 0.5", 1, "DOMAIN error in pow."},
      {"x = 0 ^ -1", 1, "SINGULARITY error in pow."},
      {"x = (-1) ^ 0.5", 0, nullptr},
      {"x = 7 MOD 0", 1, "Floating-point INVALID error."},
      {"x = 2 * 3", 1, nullptr},
  };
  for (const Case& c : cases) {
    RecordingLog print_log;
    RecordingLog error_log;
    HeadlessMessageBoxes boxes;
    Session session(print_log, error_log, boxes);
    session.interpreter().system().fp_error = c.fp_error;
    bool ok = session.RunProgramText("t.tsn", std::string(c.statement) + "\r\n");
    if (c.message == nullptr) {
      EXPECT_TRUE(ok) << c.statement;
      EXPECT_TRUE(error_log.lines.empty()) << c.statement;
    } else {
      EXPECT_FALSE(ok) << c.statement;
      ASSERT_FALSE(error_log.lines.empty()) << c.statement;
      EXPECT_EQ(error_log.lines.back(), c.message) << c.statement;
    }
  }
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(SuspendedRun, InstantCommandsRunOnTopWithoutDisturbingTheStoppedProgram) {
  Interpreter& interpreter = session.interpreter();
  const char* program =
      "FUNC Part(v)\r\n"
      "  LOCAL w\r\n"
      "  w = v * 2\r\n"
      "  RETURN w + scale\r\n"
      "END FUNC\r\n"
      "total = 1 + Part(3)\r\n"
      "PRINT total\r\n";
  EXPECT_FALSE(Start(program));
  ASSERT_TRUE(interpreter.suspended());
  const std::string error_text = session.report().run_report().error_text;
  const int operands = interpreter.machine().operand_top();
  const int depth = interpreter.machine().call_depth();

  // An instant command sees the stopped function's locals, warns once about STOP, and may fail on its own.
  EXPECT_TRUE(session.RunInstantText("PRINT w\r\nSTOP\r\nSTOP\r\nscale = 100\r\n"));
  EXPECT_FALSE(session.RunInstantText("PRINT 1 +\r\n"));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     6.0000"}));
  EXPECT_EQ(std::count(error_log.lines.begin(), error_log.lines.end(), "Warning: STOP ignored in Instant mode."), 1);
  EXPECT_EQ(error_log.lines.back(), "Invalid expression.");

  // The stopped program is as it was, and continues with the value the instant command set.
  EXPECT_EQ(session.report().run_report().error_text, error_text);
  EXPECT_EQ(interpreter.machine().operand_top(), operands);
  EXPECT_EQ(interpreter.machine().call_depth(), depth);
  EXPECT_TRUE(interpreter.RunProgram(-1));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     6.0000", "   107.0000"}));
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(SuspendedRun, SetProcEventsRunTheProcedureWithTheEventVector) {
  Interpreter& interpreter = session.interpreter();
  ASSERT_TRUE(session.RunProgramText("t.tsn",
                                     "PROC OnEvent(v)\r\n"
                                     "  PRINT v[1], v[3], v[4], v[5], v[6], v[7]\r\n"
                                     "  v[7] = 0\r\n"
                                     "END PROC\r\n"));
  ValueId procedure = interpreter.store().LookupName("OnEvent", -1, ValueStore::Lookup::FindOnly);
  ASSERT_NE(procedure, kNoValue);
  SetProcValue setproc{procedure, interpreter.store().serial(procedure), {}};
  int baseline = interpreter.store().used_slots();

  SetProcEvent click;
  click.code = 2;
  click.tool = 3;
  click.clear_flag = 256;
  click.values[0] = 1;
  click.values[1] = 40000;
  click.coordinates = true;
  EXPECT_FALSE(interpreter.InvokeSetProc(setproc, click));  // the procedure set element 7 to 0
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     2.0000\t     3.0000\t   256.0000\t     1.1000\t 29999.9990\t     0.0000"}));
  EXPECT_EQ(interpreter.store().used_slots(), baseline);  // the event vector is gone again

  SetProcEvent invoke;
  invoke.code = 1;
  invoke.values[0] = -1;  // stored as an unsigned 16-bit number
  EXPECT_FALSE(interpreter.InvokeSetProc(setproc, invoke));
  EXPECT_EQ(print_log.lines.back(), "     1.0000\t     0.0000\t     0.0000\t 65535.0000\t     0.0000\t     1.0000");

  // A procedure cleared since SetProc was called is dropped at the next event, and nothing runs.
  ASSERT_TRUE(session.RunProgramText("t.tsn", "CLEAR OnEvent\r\n"));
  EXPECT_TRUE(interpreter.InvokeSetProc(setproc, click));
  EXPECT_TRUE(setproc.empty());
  EXPECT_EQ(print_log.lines.size(), 2u);
}

TEST_F(SuspendedRun, AMacroNameCannotBreakOutOfItsCommandText) {
  Interpreter& interpreter = session.interpreter();
  SetProcValue setproc{kNoValue, 0, "a\"):PRINT 666:RUN(\"b"};
  SetProcEvent event;
  event.code = 1;
  EXPECT_TRUE(interpreter.InvokeSetProc(setproc, event));
  EXPECT_TRUE(print_log.lines.empty());
  ASSERT_FALSE(error_log.lines.empty());
  EXPECT_EQ(error_log.lines.back(), "Unable to access a\"):PRINT 666:RUN(\"b.");
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(SuspendedRun, StepTraceInTraceOutAndSkip) {
  Interpreter& interpreter = session.interpreter();
  const char* program =
      "PROC P\r\n"        // 1
      "  PRINT \"p1\"\r\n"  // 2
      "  PRINT \"p2\"\r\n"  // 3
      "END PROC\r\n"      // 4
      "PRINT 1\r\n"       // 5
      "STOP\r\n"          // 6
      "P\r\n"             // 7
      "PRINT 2\r\n"       // 8
      "PRINT 3\r\n"       // 9
      "PRINT 4\r\n";      // 10
  EXPECT_FALSE(Start(program));  // stopped before line 7
  EXPECT_EQ(interpreter.CallFrameLocations(), (std::vector<std::string>{"line 7 in \"t.tsn\""}));
  EXPECT_TRUE(interpreter.TraceIn());  // into P: stops before its first statement
  EXPECT_EQ(interpreter.CallFrameLocations(),
            (std::vector<std::string>{"PROC P, line 2 in \"t.tsn\"", "line 7 in \"t.tsn\""}));
  EXPECT_TRUE(interpreter.Step());  // one statement at this depth
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000", "p1"}));
  EXPECT_TRUE(interpreter.TraceOut());  // back in the caller, before line 8
  EXPECT_EQ(interpreter.CallFrameLocations(), (std::vector<std::string>{"line 8 in \"t.tsn\""}));
  EXPECT_TRUE(interpreter.SkipStatement());  // PRINT 2 is passed over
  EXPECT_TRUE(interpreter.Step());
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000", "p1", "p2", "     3.0000"}));
  EXPECT_FALSE(interpreter.SkipStatement());  // PRINT 4 is the last statement: nothing changes
  EXPECT_TRUE(interpreter.RunProgram(-1));
  EXPECT_EQ(print_log.lines.back(), "     4.0000");
  EXPECT_FALSE(interpreter.suspended());
}

TEST_F(SuspendedRun, AFunctionReturnsIntoItsCallersExpressionAfterTheSourceWasReplacedWhileStopped) {
  Interpreter& interpreter = session.interpreter();
  // The second call comes from the caller's line replayed from the line cache.
  const std::string program =
      "FUNC F(a)\r\n  IF a = 2 THEN\r\n    STOP\r\n  END IF\r\n  RETURN a * 3\r\nEND FUNC\r\n"
      "FOR i = 1 TO 2\r\n  PRINT 10 + F(i) * 2\r\nNEXT i\r\n";
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "unchanged");
    print_log.lines.clear();
    EXPECT_FALSE(Start(program));  // stopped inside F, with the caller's expression pending
    ASSERT_TRUE(interpreter.suspended());
    // The same text again is a new version: nothing the line cache held for the old one may be used.
    if (replace) interpreter.sources().Get(interpreter.machine().frames().front().source)->ReplaceText(program);
    EXPECT_TRUE(interpreter.RunProgram(-1));
    EXPECT_EQ(print_log.lines, (std::vector<std::string>{"    16.0000", "    22.0000"}));
  }
}

TEST_F(SuspendedRun, ASourceThatShrankWhileStoppedIsNeverReadPastItsEnd) {
  Interpreter& interpreter = session.interpreter();
  EXPECT_FALSE(Start("x = 1\r\nSTOP\r\nPRINT \"long line that goes away\"\r\nPRINT 2\r\n"));
  ASSERT_TRUE(interpreter.suspended());
  Source* source = interpreter.sources().Get(interpreter.machine().frames().back().source);
  source->ReplaceText("x = 1\r\n");
  EXPECT_TRUE(interpreter.RunProgram(-1));  // the program simply ends where its text now ends
  EXPECT_TRUE(print_log.lines.empty());
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(SuspendedRun, AProcedureWhoseSourceWasEditedIsReportedAsMovedOrChanged) {
  Interpreter& interpreter = session.interpreter();
  const std::string definition = "PROC P(a)\r\n  PRINT a\r\nEND PROC\r\n";
  int source = interpreter.sources().Add(SourceKind::WindowText, "Untitled1", definition);
  ASSERT_TRUE(interpreter.RunSource(source));
  interpreter.ResetInterpreter();
  ASSERT_TRUE(session.RunProgramText("call.tsn", "P(1)\r\n"));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000"}));

  // A line inserted above the definition: the recorded start no longer holds it.
  interpreter.sources().Get(source)->ReplaceText("' a new first line\r\n" + definition);
  EXPECT_FALSE(session.RunProgramText("call.tsn", "P(2)\r\n"));
  EXPECT_EQ(error_log.lines.back(), "Procedure or function in \"W!Untitled1\" has been moved or changed.");

  // Executing the definition again records the new place.
  ASSERT_TRUE(interpreter.RunSource(source));
  interpreter.ResetInterpreter();
  EXPECT_TRUE(session.RunProgramText("call.tsn", "P(3)\r\n"));
  EXPECT_EQ(print_log.lines.back(), "     3.0000");
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(SuspendedRun, PrivateCommandTextsKeepTheirNamesApartUntilExported) {
  Interpreter& interpreter = session.interpreter();
  ASSERT_TRUE(interpreter.RunCommandText("Init Macro", "hidden = 1\r\nshared = 2\r\nEXPORT shared\r\n", true));
  ASSERT_TRUE(session.RunProgramText("t.tsn", "PRINT QVar(hidden), shared\r\n"));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     0.0000\t     2.0000"}));
  // The private program still reaches the exported value under its own spelling.
  ASSERT_TRUE(interpreter.RunCommandText("Init Macro", "shared = shared + 40\r\n", true));
  ASSERT_TRUE(session.RunProgramText("t.tsn", "PRINT shared\r\n"));
  EXPECT_EQ(print_log.lines.back(), "    42.0000");
}

TEST_F(SuspendedRun, AnErrorInAnEncryptedSourceShowsNoPositionInIt) {
  Interpreter& interpreter = session.interpreter();
  EXPECT_FALSE(interpreter.RunCommandText("Init Macro", "x = 1\r\ny = x +\r\n", true));
  ASSERT_FALSE(error_log.lines.empty());
  EXPECT_EQ(error_log.lines.back(), "Error or stop occurred in an encrypted file.");
  for (const std::string& line : error_log.lines) EXPECT_EQ(line.find("y = x"), std::string::npos) << line;
  EXPECT_FALSE(interpreter.suspended());
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// Ctrl+C in --run mode calls RequestStop from a signal handler; here another thread plays that part.
TEST_F(SuspendedRun, AStopRequestFromOutsideEndsAnEndlessLoop) {
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    // Asked again until the run is over, so that a request made before the run started cannot be lost.
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      session.RequestStop();
    }
  });
  EXPECT_FALSE(session.RunProgramText("t.tsn", "n = 0\r\nWHILE 1\r\n  n = n + 1\r\nEND WHILE\r\n"));
  done.store(true);
  stopper.join();
  EXPECT_TRUE(session.report().run_report().outcome_stopped);
  EXPECT_EQ(error_log.lines.back(), "The program has been stopped.");
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(SuspendedRun, ASetProcEventWhileStoppedRunsAsAnInstantCommand) {
  Interpreter& interpreter = session.interpreter();
  EXPECT_FALSE(Start("PROC OnEvent(v)\r\n  PRINT \"event\", v[1]\r\nEND PROC\r\nSTOP\r\nPRINT \"resumed\"\r\n"));
  ASSERT_TRUE(interpreter.suspended());
  ValueId procedure = interpreter.store().LookupName("OnEvent", -1, ValueStore::Lookup::FindOnly);
  SetProcValue setproc{procedure, interpreter.store().serial(procedure), {}};
  SetProcEvent event;
  event.code = 4;
  EXPECT_FALSE(interpreter.InvokeSetProc(setproc, event));  // element 7 is 0 for an event other than 1
  EXPECT_TRUE(interpreter.suspended());
  EXPECT_TRUE(interpreter.RunProgram(-1));
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"event\t     4.0000", "resumed"}));
}

}  // namespace
}  // namespace tessarin
