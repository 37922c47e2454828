// The debugger driven as a user drives it: stepping into a function called in the middle of an expression and
// tracing out of it, skipping a failing statement, instant commands on a suspended program, editing while
// suspended, breakpoints in a loop, the stop list with its flags and limit, the strip's buttons, the call tree
// and the names list with its filters and the value dialogs.
#include "debugger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "environment_models.h"
#include "file_names.h"
#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

class DebuggerTest : public ::testing::Test {
 protected:
  DebuggerTest()
      : session(print_log, error_log, boxes),
        sources(session.interpreter(), session.report()),
        windows(sources, session.report(), chooser),
        debugger(session.interpreter(), session.report(), session.logs(), sources, windows, boxes, session.formats()) {}

  ProgramWindowId Window(const std::string& text) {
    ProgramWindowId id = windows.New();
    windows.SetText(id, text);
    return id;
  }
  // The lines of the call frames, innermost first.
  std::vector<int> Where() {
    std::vector<int> lines;
    for (const CallRecord& r : session.interpreter().CallTree()) lines.push_back(r.line);
    return lines;
  }
  std::vector<std::string> StopTexts() {
    std::vector<std::string> texts;
    for (const StopLine& line : debugger.stop_list()) {
      if (line.source != 0) texts.push_back(line.text);
    }
    return texts;
  }
  const StopLine& LastStop() { return debugger.stop_list().back(); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  HeadlessFileChooser chooser;
  Session session;
  ProgramSources sources;
  ProgramWindows windows;
  Debugger debugger;
};

constexpr const char* kTwice =
    "FUNC Twice(v)\r\n"     // 1
    "  w = v * 2\r\n"       // 2
    "  RETURN w\r\n"        // 3
    "END FUNC\r\n"          // 4
    "x = 1 + Twice(3)\r\n"  // 5
    "PRINT x\r\n";          // 6

TEST_F(DebuggerTest, TraceInEntersAFunctionCalledMidExpressionAndTraceOutReturnsToTheCaller) {
  ProgramWindowId id = Window(kTwice);
  debugger.TraceIn();  // a new program stops before its first statement
  ASSERT_EQ(Where(), (std::vector<int>{1}));
  EXPECT_EQ(debugger.stop_list().size(), 7u);  // six blank lines, then the stop
  EXPECT_EQ(LastStop().text, "FUNC Twice(v)");
  debugger.TraceIn();
  ASSERT_EQ(Where(), (std::vector<int>{5}));
  EXPECT_EQ(windows.Find(id)->current_line, 5);
  debugger.TraceIn();
  ASSERT_EQ(Where(), (std::vector<int>{2, 5}));
  EXPECT_EQ(LastStop().text, "w = v * 2");
  EXPECT_EQ(session.interpreter().store().DisplayName(LastStop().procedure), "Twice");
  EXPECT_TRUE(debugger.ButtonEnabled(DebuggerButton::kTraceOut));
  EXPECT_EQ(debugger.status_picture(), StatusPicture::kSeveralFrames);
  EXPECT_EQ(debugger.CallTreeLines(), (std::vector<std::string>{"At FUNC Twice, line 2 in \"W!untitled 1\"",
                                                                "     From line 5 in \"W!untitled 1\""}));
  debugger.TraceOut();
  EXPECT_EQ(Where(), (std::vector<int>{6}));
  EXPECT_FALSE(debugger.ButtonEnabled(DebuggerButton::kTraceOut));
  EXPECT_EQ(debugger.status_picture(), StatusPicture::kOneFrame);
  debugger.Go();
  EXPECT_TRUE(Where().empty());
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     7.0000"}));
  EXPECT_EQ(windows.Find(id)->current_line, 0);
  EXPECT_EQ(debugger.status_picture(), StatusPicture::kWindowActive);
}

TEST_F(DebuggerTest, StepRunsOneStatementAtItsDepthAndPassesOverCalls) {
  Window(kTwice);
  debugger.Step();
  EXPECT_EQ(Where(), (std::vector<int>{1}));
  debugger.Step();  // the definition is one statement
  EXPECT_EQ(Where(), (std::vector<int>{5}));
  debugger.Step();  // the call runs whole
  EXPECT_EQ(Where(), (std::vector<int>{6}));
  EXPECT_TRUE(print_log.lines.empty());
  EXPECT_EQ(StopTexts(), (std::vector<std::string>{"FUNC Twice(v)", "x = 1 + Twice(3)", "PRINT x"}));
}

TEST_F(DebuggerTest, SkipPassesOverAFailingStatementAndMarksItsLine) {
  Window("x = 1\r\ny = x + missing\r\nPRINT x\r\n");
  debugger.Go();
  EXPECT_EQ(debugger.last_outcome(), RunOutcome::kFailed);
  EXPECT_EQ(Where(), (std::vector<int>{2}));
  EXPECT_EQ(LastStop().flags, stop_flag::kError);
  EXPECT_EQ(debugger.StopLineMark(debugger.stop_list().size() - 1), "(Error)  ");
  const DialogText info = debugger.StatementInformation(debugger.stop_list().size() - 1);
  EXPECT_EQ(info.lines.front(), "Window: untitled 1 at line 2.");
  EXPECT_EQ(info.lines.back().substr(0, 7), "Error: ");
  // Go again fails at the same statement: its line is replaced, not repeated.
  debugger.Go();
  EXPECT_EQ(StopTexts(), (std::vector<std::string>{"y = x + missing"}));
  ASSERT_TRUE(debugger.Skip());
  EXPECT_EQ(Where(), (std::vector<int>{3}));
  ASSERT_EQ(StopTexts(), (std::vector<std::string>{"y = x + missing", "PRINT x"}));
  const auto& list = debugger.stop_list();
  EXPECT_EQ(list[list.size() - 2].flags, stop_flag::kError | stop_flag::kSkipped);
  EXPECT_EQ(debugger.StopLineMark(list.size() - 2), "(Error)  ");
  EXPECT_EQ(debugger.StopLineMark(list.size() - 1), "");
  // Skip over the last statement beeps and changes nothing.
  const int beeps = boxes.beep_count();
  EXPECT_FALSE(debugger.Skip());
  EXPECT_EQ(boxes.beep_count(), beeps + 1);
  EXPECT_EQ(Where(), (std::vector<int>{3}));
  debugger.Go();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000"}));
}

TEST_F(DebuggerTest, AnInstantCommandRunsOnTopWithoutDisturbingTheSuspendedProgram) {
  Window("x = 5\r\nSTOP\r\nPRINT x\r\n");
  debugger.Go();
  ASSERT_EQ(Where(), (std::vector<int>{3}));
  EXPECT_EQ(debugger.StopLineMark(debugger.stop_list().size() - 1), "(Stopped)  ");
  const std::size_t lines = debugger.stop_list().size();
  ProgramWindowId scratch = Window("x = x * 10\r\nPRINT y + 1\r\n");
  EXPECT_TRUE(debugger.Instant(scratch, 0, 10));    // the selection "x = x * 10"
  EXPECT_FALSE(debugger.Instant(scratch, 12, 11));  // "PRINT y + 1" fails
  EXPECT_EQ(debugger.stop_list().size(), lines);
  EXPECT_EQ(debugger.StopLineMark(lines - 1), "(Stopped)  ");
  EXPECT_TRUE(session.report().run_report().outcome_stopped);
  EXPECT_EQ(Where(), (std::vector<int>{3}));
  debugger.Go();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"    50.0000"}));
}

TEST(DebuggerInstant, TheRangeIsTheSelectionOrTheCaretsLine) {
  const std::string text = "a = 1\r\nb = 2\r\n\r\nc = 3";
  using Range = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(Debugger::InstantRange(text, 2, 5), (Range{2, 3}));
  EXPECT_EQ(Debugger::InstantRange(text, 5, 2), (Range{2, 3}));
  EXPECT_EQ(Debugger::InstantRange(text, 0, 0), (Range{0, 5}));
  EXPECT_EQ(Debugger::InstantRange(text, 9, 9), (Range{7, 5}));     // inside "b = 2"
  EXPECT_EQ(Debugger::InstantRange(text, 7, 7), (Range{7, 5}));     // at its start
  EXPECT_EQ(Debugger::InstantRange(text, 14, 14), (Range{14, 0}));  // the empty line
  EXPECT_EQ(Debugger::InstantRange(text, 99, 99), (Range{16, 5}));  // past the end: the last line
}

TEST_F(DebuggerTest, EditingWhileSuspendedAsksBeforeGoingOn) {
  ProgramWindowId id = Window("PRINT 1\r\nSTOP\r\nPRINT 2\r\n");
  debugger.Go();
  ASSERT_EQ(Where(), (std::vector<int>{3}));
  // An edit that keeps the statement at a line start goes on without a question.
  windows.SetText(id, "PRINT 1\r\nSTOP\r\nPRINT 3\r\n");
  const int questions = boxes.question_count();
  debugger.Go();
  EXPECT_EQ(boxes.question_count(), questions);
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000", "     3.0000"}));

  print_log.lines.clear();
  debugger.Go();
  ASSERT_EQ(Where(), (std::vector<int>{3}));
  windows.SetText(id, "PRINT 10\r\nSTOP\r\nPRINT 4\r\n");  // the statement now starts mid-line
  boxes.QueueAnswer(YesNoCancel::Cancel);
  debugger.Go();
  EXPECT_EQ(boxes.last_question(), "The program has been changed.  Reset Program before continuing?");
  EXPECT_EQ(Where(), (std::vector<int>{3}));
  debugger.Go();  // Yes, the default: the program starts afresh
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000", "    10.0000"}));
  EXPECT_EQ(Where(), (std::vector<int>{3}));
  debugger.ResetProgram();
  EXPECT_TRUE(Where().empty());
  EXPECT_TRUE(StopTexts().empty());
}

TEST_F(DebuggerTest, ABreakpointInALoopStopsEachTimeRound) {
  ProgramWindowId id = Window("s = 0\r\nFOR i = 1 TO 3\r\n  s = s + i\r\nNEXT i\r\nPRINT s\r\n");
  windows.ToggleBreakpoint(id, 3);
  for (int round = 1; round <= 3; ++round) {
    debugger.Go();
    EXPECT_EQ(debugger.last_outcome(), RunOutcome::kBreakpoint);
    EXPECT_EQ(Where(), (std::vector<int>{3}));
    EXPECT_EQ(windows.Find(id)->current_line, 3);
  }
  EXPECT_EQ(StopTexts(), (std::vector<std::string>{"s = s + i", "s = s + i", "s = s + i"}));
  windows.ToggleBreakpoint(id, 3);
  debugger.Go();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     6.0000"}));
}

TEST_F(DebuggerTest, TheStopListKeepsTheLastHundredAndHoldsItsSources) {
  Window("FOR i = 1 TO 200\r\n  STOP\r\nNEXT i\r\n");
  for (int i = 0; i < 105; ++i) debugger.Go();
  EXPECT_EQ(debugger.stop_list().size(), Debugger::kStopListLimit);
  EXPECT_NE(debugger.stop_list().front().source, 0);
  debugger.ResetProgram();
  EXPECT_EQ(debugger.stop_list().size(), 6u);
}

TEST_F(DebuggerTest, TheButtonsFollowTheState) {
  auto enabled = [&] {
    std::string bits;
    for (int b = 1; b <= 8; ++b) bits += debugger.ButtonEnabled(static_cast<DebuggerButton>(b)) ? '1' : '0';
    return bits;
  };
  EXPECT_EQ(enabled(), "00000001");
  EXPECT_EQ(debugger.status_picture(), StatusPicture::kNothing);
  Window("STOP\r\nPRINT 1\r\n");
  EXPECT_EQ(enabled(), "10100101");
  debugger.Go();
  EXPECT_EQ(enabled(), "11101111");
  EXPECT_EQ(CommandOfButton(DebuggerButton::kGo, true), 175);
  EXPECT_EQ(CommandOfButton(DebuggerButton::kGo, false), 201);
}

TEST_F(DebuggerTest, TheNamesListFiltersByNameMemberAndLevel) {
  Window(
      "count.xa = 1\r\ncount.xbc = 2\r\ncount.xy = 3\r\ncounter.xz = \"z\"\r\nother.xq = 4\r\n"
      "list = {2, 2, 2}\r\nt$ = \"abc\"\r\n"
      "PROC Show(a; b)\r\n  LOCAL inner\r\n  inner = 7\r\n  STOP\r\n  PRINT a\r\nEND PROC\r\nShow(1; 2)\r\n");
  debugger.Go();
  ASSERT_EQ(Where().size(), 2u);
  auto names = [&](std::string_view filter, NameLevel level = {}) {
    std::vector<std::string> out;
    for (const NameLine& line : debugger.ListNames(filter, level, true, true)) out.push_back(line.name);
    return out;
  };
  EXPECT_EQ(names("count*.x?"), (std::vector<std::string>{"count.xa", "count.xy", "counter.xz"}));
  EXPECT_EQ(names("LIST"), (std::vector<std::string>{"list"}));
  EXPECT_EQ(names("nothing"), (std::vector<std::string>{"No symbols found."}));
  EXPECT_EQ(names("*", {NameLevel::kFrame, 0}), (std::vector<std::string>{"a", "b", "inner"}));
  EXPECT_EQ(names("*", {NameLevel::kFrame, 1}), (std::vector<std::string>{"No symbols found."}));
  EXPECT_EQ(debugger.LevelLines().size(), 4u);
  EXPECT_EQ(debugger.LevelLines()[2].substr(0, 5), " (1) ");

  auto describe = [&](std::string_view filter) { return debugger.ListNames(filter, {}, true, true).front(); };
  EXPECT_EQ(describe("list").description, "real array [1:3](24 bytes)");
  EXPECT_EQ(describe("show").description, "PROC(1; 1)");
  EXPECT_EQ(describe("t$").description, "abc");
  EXPECT_EQ(describe("inner").description, "     7.0000");

  const DialogText array = debugger.ShowValue(describe("list").id);
  EXPECT_EQ(array.title, "list");
  EXPECT_EQ(array.lines, (std::vector<std::string>{"[1]\t     2.0000", "[2]\t     2.0000", "[3]\t     2.0000"}));
  const DialogText text = debugger.ShowValue(describe("t$").id);
  EXPECT_EQ(text.title, "t$, 3 bytes.");
  EXPECT_EQ(text.lines, (std::vector<std::string>{"000\t61 62 63\t\tabc"}));
  const DialogText procedure = debugger.ShowProcedure(describe("show").id);
  EXPECT_EQ(procedure.lines, (std::vector<std::string>{"Window: untitled 1", "Line: 8"}));

  // Clearing a family takes its members; a local is only made undefined, and a second clear is refused.
  ASSERT_TRUE(debugger.ClearName(debugger.ListNames("count", {}, true, true).front().id));
  EXPECT_EQ(names("count*.x?"), (std::vector<std::string>{"counter.xz"}));
  const ValueId inner = describe("inner").id;
  ASSERT_TRUE(debugger.ClearName(inner));
  EXPECT_EQ(describe("inner").description, "undefined");
  EXPECT_FALSE(debugger.ClearName(inner));
  EXPECT_EQ(boxes.last_alert_text(),
            "LOCAL variables can only be purged by leaving the defining procedure or function.");
}

TEST_F(DebuggerTest, ACallTreeLineAndAStopLineShowTheirSource) {
  ProgramWindowId id = Window(kTwice);
  for (int i = 0; i < 3; ++i) debugger.TraceIn();
  EXPECT_TRUE(debugger.ShowCallFrame(1));
  EXPECT_EQ(windows.active(), id);
  EXPECT_EQ(windows.Find(id)->caret_line, 5);
  // A window closed under its suspended program: its stop line names a source no window shows.
  debugger.ResetProgram();
  ProgramWindowId gone = Window("STOP\r\nPRINT 1\r\n");
  debugger.Go();
  windows.Destroy(gone);
  EXPECT_FALSE(debugger.ShowStopLine(debugger.stop_list().size() - 1));
  EXPECT_EQ(boxes.last_alert_text(), "The source is no longer available.");
  debugger.Go();  // the program goes on from the text it had
  EXPECT_EQ(print_log.lines.back(), "     1.0000");
  // A stop line of a command text opens it in a window of its own.
  debugger.ResetProgram();
  EXPECT_FALSE(debugger.RunCommandText("Execute Cmd", "a = 1\r\nb = a + nope\r\n"));
  ASSERT_TRUE(debugger.ShowStopLine(debugger.stop_list().size() - 1));
  const ProgramWindow* shown = windows.Find(windows.active());
  EXPECT_EQ(shown->title, "Execute Cmd");
  EXPECT_EQ(shown->caret_line, 2);
  EXPECT_TRUE(shown->modified);
}

// A program run from its file (RUN, as the command line and Execute run one) that failed, and then opened in a
// window: the window takes the file's source over, and Go goes on without asking, whatever the file's line ends.
// Only a real change asks.
TEST_F(DebuggerTest, AFileOpenedUnderItsSuspendedProgramIsNoChange) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tessarin-debugger-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const char* bytes : {"PRINT 1\ny = 2 *\nPRINT 2\n", "PRINT 1\r\ny = 2 *\r\nPRINT 2\r\n"}) {
    SCOPED_TRACE(bytes);
    const std::string path = (folder / "fails.tsn").string();
    std::ofstream(path, std::ios::binary) << bytes;
    print_log.lines.clear();
    EXPECT_FALSE(debugger.RunCommandText("Execute Cmd", RunCommandFor(path)));
    ASSERT_TRUE(session.interpreter().suspended());
    const int source = sources.FindByName(path);
    ASSERT_EQ(sources.Kind(source), source_kind::kFile);
    const ProgramWindowId id = windows.OpenProgramFile(path);
    ASSERT_EQ(windows.Find(id)->source, source);
    const int questions = boxes.question_count();
    debugger.Skip();
    debugger.Go();
    EXPECT_EQ(boxes.question_count(), questions);
    EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     1.0000", "     2.0000"}));
    // Suspended in the window now: an edit that moves the statement off its line's start asks.
    EXPECT_FALSE(debugger.RunCommandText("Execute Cmd", RunCommandFor(path)));
    ASSERT_EQ(Where(), (std::vector<int>{2, 1}));  // in the file, under the command's RUN
    windows.SetText(id, "PRINT 10\r\ny = 2 *\r\nPRINT 2\r\n");
    boxes.QueueAnswer(YesNoCancel::Cancel);
    debugger.Go();
    EXPECT_EQ(boxes.question_count(), questions + 1);
    EXPECT_EQ(boxes.last_question(), "The program has been changed.  Reset Program before continuing?");
    debugger.ResetProgram();
    windows.Destroy(id);
  }
  fs::remove_all(folder);
}

// A user's session from start to end, through the models the frame shows: open a file, edit and save it, set a
// breakpoint, run to it, look at the call tree and the names, step on and finish.
TEST(EnvironmentSession, OpenEditSaveAndDebugStepByStep) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tessarin-session-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    std::ofstream out(folder / "Area.tsn", std::ios::binary);
    out << "FUNC Area(w, h)\nRETURN w * h\nEND FUNC\nPRINT Area(2, 3)\n";  // LF line ends
  }
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  HeadlessFileChooser chooser;
  Session session(print_log, error_log, boxes);
  EnvironmentModels models(session, chooser, boxes);
  ProgramWindows& windows = models.windows();
  Debugger& debugger = models.debugger();

  chooser.QueueAnswer((folder / "area").string());  // found without regard to case, with its extension
  const ProgramWindowId id = windows.Open();
  ASSERT_NE(id, kNoProgramWindow);
  EXPECT_EQ(windows.Find(id)->title, "Area.tsn");
  windows.SetText(id, windows.Find(id)->text + "side = 4\r\nPRINT Area(side, side)\r\n");
  ASSERT_TRUE(windows.Save(id));
  windows.ToggleBreakpoint(id, 2);  // inside the function
  debugger.Go();
  EXPECT_EQ(debugger.last_outcome(), RunOutcome::kBreakpoint);
  EXPECT_EQ(debugger.CallTreeLines(),
            (std::vector<std::string>{"At FUNC Area, line 2 in \"W!" + (folder / "Area.tsn").string() + "\"",
                                      "     From line 4 in \"W!" + (folder / "Area.tsn").string() + "\""}));
  const std::vector<NameLine> locals = debugger.ListNames("*", {NameLevel::kFrame, 0}, true, true);
  ASSERT_EQ(locals.size(), 2u);
  EXPECT_EQ(locals[0].name + "=" + locals[0].description, "h=     3.0000");
  debugger.TraceOut();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     6.0000"}));
  windows.ToggleBreakpoint(id, 2);
  debugger.Go();
  EXPECT_EQ(print_log.lines, (std::vector<std::string>{"     6.0000", "    16.0000"}));
  EXPECT_FALSE(session.interpreter().suspended());
  EXPECT_EQ(
      ReadWholeFile((folder / "Area.tsn").string()).value_or(""),
      "FUNC Area(w, h)\r\nRETURN w * h\r\nEND FUNC\r\nPRINT Area(2, 3)\r\nside = 4\r\nPRINT Area(side, side)\r\n");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tessarin
