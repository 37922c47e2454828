// The error report and message formatting: the texts by code, the bounded formatter, the error records that
// reach the Error Log, stops, warnings, fatal errors, questions and the run report across nested runs.
#include "error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_message_boxes.h"
#include "math_faults.h"
#include "message_format.h"
#include "recording_log.h"

namespace tessarin {
namespace {

// The report asks this object at the time of each event, so a test can change the fields after the
// report has been built. The defaults describe a running program in the outermost frame, with
// readable source and the debugger hidden.
class FakeRunContext : public RunContext {
 public:
  bool HasRunFrame() const override { return has_run_frame; }
  bool ProgramRunning() const override { return running; }
  int TopRunFrameIndex() const override { return top_frame_index; }
  std::string FrameLocation() const override { return location; }
  ReportLine CurrentReportLine() const override { return line; }
  bool TopFrameEncrypted() const override { return encrypted; }
  bool DebuggerShown() const override { return debugger_shown; }

  bool has_run_frame = true;
  bool running = true;
  int top_frame_index = 0;
  std::string location = "line 3 in \"t.tsn\"";
  ReportLine line;
  bool encrypted = false;
  bool debugger_shown = false;
};

// Columns count from 0: in "x = 1 +* 2" column 7 is the asterisk. starts_line is true by default,
// which keeps the hint about a changed program out of tests that are not about it.
ReportLine Available(std::string text, int column, int length, bool starts_line = true) {
  ReportLine line;
  line.state = ReportLine::State::Available;
  line.text = std::move(text);
  line.error_column = column;
  line.token_length = length;
  line.statement_starts_line = starts_line;
  return line;
}

class ErrorReportTest : public ::testing::Test {
 protected:
  // Gives each test a readable line with a one-character token, so the first error raised in a run
  // has a source line to mark.
  ErrorReportTest() { context.line = Available("x = 1 +* 2", 7, 1); }

  using Lines = std::vector<std::string>;

  FakeRunContext context;
  RecordingLog log;
  HeadlessMessageBoxes boxes;
  // Declared last because it is constructed from the three members above, which must exist before
  // it and outlive it.
  ErrorReport report{context, log, boxes};
};

// ---- Message texts and formatting ----

TEST(MessageFormatTest, LoadsTextsByCodeAndStandsInForMissingOnes) {
  struct Case {
    MessageCode code;
    std::string text;
  } cases[] = {
      {1025, "Unknown modifier(s)."},
      {msg::ErrorInEncryptedFile, "Error or stop occurred in an encrypted file."},
      {msg::ChangedWhileRunningHint,
       "This may be due to changing a program that was running.  (Reset by selecting Reset Program on the Run "
       "Menu.)"},
      {1797, "Syntax: Help(asHelpFile, asTopic | rsTopic)"},
      {1050, ""},  // an empty slot between groups
      {1798, "Message #1798."},
      {1023, "Message #1023."},
      {0, "Message #0."},
      {65535, "Message #65535."},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadMessage(c.code), c.text) << c.code;
}

// Goes through the slots one by one, so a newly added text that is as long as the limit fails here
// with its code.
TEST(MessageFormatTest, NoStoredTextReachesTheCap) {
  for (int code = kFirstMessageCode; code < kFirstMessageCode + kMessageSlots; ++code) {
    EXPECT_LT(LoadMessage(static_cast<MessageCode>(code)).size(), kMessageStoredLimit) << code;
  }
}

TEST(MessageFormatTest, FormatsCodesWithTheirArguments) {
  EXPECT_EQ(FormatMessage(msg::UnableAccessFileD, 7), "Unable to access file 7.");
  EXPECT_EQ(FormatMessage(msg::MathUnknownError, "Sqr", -32768), "Unknown math error in Sqr: -32768.");
  EXPECT_EQ(FormatMessage(msg::OutOfRange, "rg", "1..10"), "rg is out of range 1..10.");
  EXPECT_EQ(FormatMessage(msg::SaveChangesSBeforeClosing, "a.tsn"), "Save changes to \"a.tsn\" before closing?");
  EXPECT_EQ(FormatMessage(1798, "ignored"), "Message #1798.");
}

// With code 0 the first argument is the message itself. Its percent signs stay as they are and a
// second argument is not used; a number is written as digits, and no argument gives an empty text.
TEST(MessageFormatTest, CodeZeroPassesTheFirstArgumentThrough) {
  EXPECT_EQ(FormatMessage(0, "100% sure %s"), "100% sure %s");
  EXPECT_EQ(FormatMessage(0, "%d%%%", "second"), "%d%%%");
  EXPECT_EQ(FormatMessage(0, 42), "42");
  EXPECT_EQ(FormatMessage(0), "");
}

TEST(MessageFormatTest, FormatterTakesOnlyTheArgumentsItIsGiven) {
  // A doubled percent sign becomes one, while an unknown letter or a lone sign at the end is
  // copied. A placeholder without an argument writes nothing, so "%s %s %s" with two arguments
  // ends in a blank. The letter does not have to fit the kind of argument: %s writes 12 and %d
  // writes "text".
  struct Case {
    const char* format;
    MessageArg first;
    MessageArg second;
    std::string expected;
  } cases[] = {
      {"%s and %s", "a", "b", "a and b"},
      {"%d..%d", 1, 10, "1..10"},
      {"%s: %d", "x", 3, "x: 3"},
      {"100%% done", {}, {}, "100% done"},
      {"missing [%s] [%d]", {}, {}, "missing [] []"},
      {"%s %s %s", "1", "2", "1 2 "},  // a third placeholder has no argument to read
      {"%x and %", "a", {}, "%x and %"},
      {"%s", "%s%d%%", "b", "%s%d%%"},  // an argument is text, never a format
      {"%s", 12, {}, "12"},
      {"%d", "text", {}, "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMessageText(c.format, c.first, c.second), c.expected) << c.format;
}

TEST(MessageFormatTest, ResultIsBoundedWhateverTheArguments) {
  std::string long_text(1000, 'x');
  std::string expected(kFormattedMessageLimit, 'x');
  EXPECT_EQ(FormatMessage(0, long_text), expected);
  EXPECT_EQ(FormatMessage(msg::OutOfRange, long_text, "1..10"), expected);
  std::string second_cut = FormatMessage(msg::OutOfRange, "rg", long_text);
  // The fixed text "rg is out of range " has 19 characters, so the second argument gets the limit
  // less 19. The cut is made on the finished message, not on each argument.
  EXPECT_EQ(second_cut, "rg is out of range " + long_text.substr(0, kFormattedMessageLimit - 19));
  // Four hundred percent signs form 200 pairs, and each pair writes one sign.
  EXPECT_EQ(FormatMessageText(std::string(400, '%'), {}, {}).size(), 200u);
}

// ---- Error records ----

TEST_F(ErrorReportTest, FirstErrorWritesTheLocationBlock) {
  // Raise returns false so that a caller can pass the failure straight on. The first error in a
  // run writes four lines, an empty one, the location, the marked source and the message, and
  // moves the pending state from 0 to -1.
  EXPECT_FALSE(report.Raise(msg::UnableAccessFileD, 4));
  EXPECT_EQ(log.lines, (Lines{"", "At line 3 in \"t.tsn\"", "x = 1 + ?->*<-?  2", "Unable to access file 4."}));
  EXPECT_EQ(report.error_pending(), -1);
  EXPECT_TRUE(report.ErrorPending());
  EXPECT_EQ(report.run_report().error_text, "Unable to access file 4.");
  EXPECT_EQ(report.run_report().marker_column, 7);
}

TEST_F(ErrorReportTest, LocationLineNamesNestedRunFrames) {
  // The outermost frame, index 0, is named without a number. From there on the number is one less
  // than the index, so index 2 is written as (1).
  struct Case {
    int index;
    std::string line;
  } cases[] = {{0, "At PROC Sum, line 3 in \"t.tsn\""},
               {1, "At (0) PROC Sum, line 3 in \"t.tsn\""},
               {2, "At (1) PROC Sum, line 3 in \"t.tsn\""}};
  context.location = "PROC Sum, line 3 in \"t.tsn\"";
  for (const auto& c : cases) {
    // A new log and report for each case are needed, because only the first error of a report
    // writes the location line checked here.
    RecordingLog case_log;
    ErrorReport case_report(context, case_log, boxes);
    context.top_frame_index = c.index;
    case_report.Raise(msg::ReplaceExistingFile);
    // ASSERT guards the index below: with fewer than two lines, reading the second would go past
    // the end of the vector.
    ASSERT_GE(case_log.lines.size(), 2u);
    EXPECT_EQ(case_log.lines[1], c.line);
  }
}

TEST_F(ErrorReportTest, MarksTheTokenOrTheEndOfTheLine) {
  // A token gets a mark on both sides, a length of 0 only the closing mark. marker_column leaves
  // out the leading blanks: column 8 behind two tabs becomes 6, and a column among the blanks
  // becomes 0. The four long cases each come out at 512 characters, while their marker column
  // still counts in the uncut line.
  struct Case {
    std::string text;
    int column;
    int length;
    std::string marked;
    int marker_column;
  } cases[] = {
      {"x = 1 +* 2", 7, 1, "x = 1 + ?->*<-?  2", 7},
      {"\t\tPRINT y", 8, 1, "\t\tPRINT  ?->y<-? ", 6},
      {"\t\tPRINT y   ", 9, 0, "\t\tPRINT y<-?", 7},  // only blanks remain
      {"abc", 3, 0, "abc<-?", 3},
      {"abc", 50, 4, "abc<-?", 3},           // a column past the text is kept at its end
      {"ab cd", 3, 10, "ab  ?->cd<-? ", 3},  // a token running past the end is cut
      {"   x", 1, 1, "  ?-> <-?  x", 0},     // a column among the leading blanks
      {"a = b\r\n", 4, 1, "a =  ?->b<-? ", 4},
      {"a\t", 1, 0, "a<-?", 1},
      {"", 0, 0, "<-?", 0},
      // A marked line never outgrows the longest line of a Log: the mark at the end of a line read up to the
      // limit keeps the line's start; the rest after a token goes first, then the line's start, then the token's
      // own end.
      {std::string(511, 'a'), 511, 0, std::string(509, 'a') + "<-?", 511},
      {std::string(500, 'a') + " + y + 1", 503, 1, std::string(500, 'a') + " +  ?->y<-? ", 503},
      {std::string(510, 'a') + "+", 510, 1, std::string(503, 'a') + " ?->+<-? ", 510},
      {"x" + std::string(510, '"'), 1, 510, " ?->" + std::string(504, '"') + "<-? ", 1},
  };
  for (const auto& c : cases) {
    RecordingLog case_log;
    ErrorReport case_report(context, case_log, boxes);
    context.line = Available(c.text, c.column, c.length);
    // The message serves only to trigger a record. It takes no arguments, so the fourth line is
    // the same in all cases and the marked line is what varies.
    case_report.Raise(msg::ReplaceExistingFile);
    ASSERT_EQ(case_log.lines.size(), 4u);
    EXPECT_EQ(case_log.lines[2], c.marked) << c.text;
    EXPECT_EQ(case_report.run_report().marker_column, c.marker_column) << c.text;
  }
}

TEST_F(ErrorReportTest, UnavailableSourceLineStandsInForTheMarkedLine) {
  struct Case {
    ReportLine::State state;
    bool encrypted;
    std::string written;
  } cases[] = {{ReportLine::State::Unavailable, false, "**** unable to get source ****"},
               {ReportLine::State::AtEnd, false, "**** EOF ****"},
               {ReportLine::State::Available, true, "**** unable to get source ****"}};
  for (const auto& c : cases) {
    RecordingLog case_log;
    ErrorReport case_report(context, case_log, boxes);
    context.line = Available("secret = 1", 0, 6, /*starts_line=*/false);
    context.line.state = c.state;
    context.encrypted = c.encrypted;
    // Together with a statement that does not start a line, this would normally add the hint about
    // a changed program. The checks below show that the hint is left out when no source line can
    // be shown.
    case_report.set_changed_while_suspended(true);
    case_report.Raise(msg::ReplaceExistingFile);
    EXPECT_EQ(case_log.lines, (Lines{"", "At line 3 in \"t.tsn\"", c.written, "Replace existing file?"}));
    EXPECT_EQ(case_report.run_report().marker_column, -1);
    EXPECT_EQ(case_report.run_report().error_text, "Replace existing file?");  // no hint without a line
  }
}

TEST_F(ErrorReportTest, SecondErrorAddsOnlyItsMessage) {
  report.Raise(msg::UnableAccessFileD, 1);
  report.Raise(msg::OutOfRange, "rg", "1..3");
  // The first error left the pending state set, so the second adds no location block. In the log
  // the messages are separate lines; in error_text they are joined by a carriage return and line
  // feed.
  EXPECT_EQ(log.lines, (Lines{"", "At line 3 in \"t.tsn\"", "x = 1 + ?->*<-?  2", "Unable to access file 1.",
                              "rg is out of range 1..3."}));
  EXPECT_EQ(report.run_report().error_text, "Unable to access file 1.\r\nrg is out of range 1..3.");
}

TEST_F(ErrorReportTest, OutsideARunOnlyTheMessageIsWritten) {
  // Each row breaks one condition for the location block: no frame, no running program, or an
  // error already pending. Any one of them leaves only the message.
  struct Case {
    bool has_frame;
    bool running;
    std::int16_t pending;
  } cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 2}};
  for (const auto& c : cases) {
    RecordingLog case_log;
    ErrorReport case_report(context, case_log, boxes);
    context.has_run_frame = c.has_frame;
    context.running = c.running;
    case_report.set_error_pending(c.pending);
    case_report.Raise(msg::ReplaceExistingFile);
    EXPECT_EQ(case_log.lines, (Lines{"Replace existing file?"}));
    // The pending value is left as it was, 2 included; only an error that writes the location
    // block sets it to -1. The error text is recorded in all three cases.
    EXPECT_EQ(case_report.error_pending(), c.pending);
    EXPECT_EQ(case_report.run_report().error_text, "Replace existing file?");
  }
}

TEST_F(ErrorReportTest, ChangedProgramHintFollowsAStatementThatNoLongerStartsALine) {
  // The hint needs both conditions, a change while suspended and a statement that no longer starts
  // its line. The two other rows leave out one condition each.
  struct Case {
    bool changed;
    bool starts_line;
    bool hint;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  const std::string hint = LoadMessage(msg::ChangedWhileRunningHint);
  for (const auto& c : cases) {
    RecordingLog case_log;
    ErrorReport case_report(context, case_log, boxes);
    context.line = Available("y = 2", 4, 1, c.starts_line);
    case_report.set_changed_while_suspended(c.changed);
    case_report.Raise(msg::ReplaceExistingFile);
    Lines expected{"", "At line 3 in \"t.tsn\"", "y =  ?->2<-? ", "Replace existing file?"};
    // The hint is a line of its own in the log, after the message, but part of the same
    // error_text.
    if (c.hint) expected.push_back(hint);
    EXPECT_EQ(case_log.lines, expected);
    EXPECT_EQ(case_report.run_report().error_text,
              c.hint ? "Replace existing file?\r\n" + hint : std::string("Replace existing file?"));
  }
}

TEST_F(ErrorReportTest, ErrorTextKeepsWithinItsSixteenBitLength) {
  // Outside a run no location block is written and no pending state is set, so the loop adds
  // nothing but messages to the text.
  context.running = false;
  std::string text(kFormattedMessageLimit, 'e');
  for (int i = 0; i < 300; ++i) report.Raise(0, text);
  const std::string& error_text = report.run_report().error_text;
  EXPECT_EQ(error_text.size(), ErrorReport::kErrorTextLimit);
  // The start of the text is kept and the overflow dropped: the first message, the line break and
  // the first letter of the second are still in place after 300 errors.
  EXPECT_EQ(error_text.substr(0, kFormattedMessageLimit + 3), text + "\r\ne");
}

// ---- Warnings ----

TEST_F(ErrorReportTest, WarningWritesOneLineAndChangesNothingElse) {
  // A warning must not set the pending state. If it did, the error raised below would be taken for
  // a second one and lose its location block; five lines are the warning plus the four of a first
  // error.
  report.Warn(msg::UnableAccessFileD, 3);
  EXPECT_EQ(log.lines, (Lines{"Warning: Unable to access file 3."}));
  EXPECT_EQ(report.error_pending(), 0);
  EXPECT_EQ(report.run_report().error_text, "");
  report.Raise(msg::ReplaceExistingFile);
  EXPECT_EQ(log.lines.size(), 5u);  // the first error still writes the location block
}

// ---- Stops ----

TEST_F(ErrorReportTest, StopWritesTheLocationAndTheStopText) {
  // The flag selects both the text and which of the two outcomes is set, never both. A stop writes
  // the location but no source line, and it leaves error_text empty because it is not an error.
  struct Case {
    bool aborted;
    MessageCode text;
  } cases[] = {{false, msg::ProgramStopped}, {true, msg::StatementAborted}};
  for (const auto& c : cases) {
    RecordingLog case_log;
    // The boxes are new for each case too, so the count of one alert below belongs to this stop
    // alone.
    HeadlessMessageBoxes case_boxes;
    ErrorReport case_report(context, case_log, case_boxes);
    EXPECT_FALSE(case_report.ReportStop(c.aborted));
    EXPECT_EQ(case_log.lines, (Lines{"", "At line 3 in \"t.tsn\"", LoadMessage(c.text)}));
    EXPECT_EQ(case_report.error_pending(), -1);
    EXPECT_EQ(case_report.run_report().outcome_stopped, !c.aborted);
    EXPECT_EQ(case_report.run_report().outcome_aborted, c.aborted);
    EXPECT_EQ(case_report.run_report().error_text, "");
    EXPECT_EQ(case_boxes.alert_count(), 1);
    EXPECT_EQ(case_boxes.last_alert_text(), LoadMessage(c.text));
    EXPECT_EQ(case_boxes.last_alert_caption(), "Tessarin");
  }
}

TEST_F(ErrorReportTest, StopAlertOnlyForTheFirstStopAndWithTheDebuggerHidden) {
  report.ReportStop(false);
  // Without this reset the second stop would be ignored as coming after a pending event. The run
  // report is not cleared, so the report still knows of the first stop: the outcome changes to
  // aborted, but no second alert appears.
  report.set_error_pending(0);  // the next run of the same command
  report.ReportStop(true);
  EXPECT_EQ(boxes.alert_count(), 1);
  EXPECT_TRUE(report.run_report().outcome_aborted);
  EXPECT_FALSE(report.run_report().outcome_stopped);

  // A new report has had no stop yet, so the missing alert can only come from the debugger being
  // shown.
  HeadlessMessageBoxes debugger_boxes;
  ErrorReport debugger_report(context, log, debugger_boxes);
  context.debugger_shown = true;
  debugger_report.ReportStop(false);
  EXPECT_EQ(debugger_boxes.alert_count(), 0);
}

TEST_F(ErrorReportTest, StopAfterAnErrorOrOutsideARunWritesNothing) {
  report.Raise(msg::ReplaceExistingFile);
  Lines after_error = log.lines;
  // The pending error takes precedence: the stop adds no line, sets no outcome and shows no alert.
  report.ReportStop(false);
  EXPECT_EQ(log.lines, after_error);
  EXPECT_FALSE(report.run_report().outcome_stopped);
  EXPECT_EQ(boxes.alert_count(), 0);

  RecordingLog idle_log;
  ErrorReport idle_report(context, idle_log, boxes);
  context.running = false;
  // With no program running there is nothing to stop, so the pending state stays 0 and a later run
  // starts clean.
  idle_report.ReportStop(true);
  EXPECT_TRUE(idle_log.lines.empty());
  EXPECT_EQ(idle_report.error_pending(), 0);
}

TEST_F(ErrorReportTest, StopInEncryptedSourceRaisesAnErrorInstead) {
  context.encrypted = true;
  context.line.state = ReportLine::State::Unavailable;
  report.ReportStop(false);
  const std::string text = "The program has been stopped within an encrypted file.";
  EXPECT_EQ(log.lines, (Lines{"", "At line 3 in \"t.tsn\"", "**** unable to get source ****", text}));
  EXPECT_EQ(report.run_report().error_text, text);
  EXPECT_FALSE(report.run_report().outcome_stopped);
  EXPECT_EQ(boxes.alert_count(), 0);
}

// ---- Fatal errors ----

TEST_F(ErrorReportTest, InternalErrorIsFatalButContinuesWhenTheAnswerIsNo) {
  int exits = 0;
  // The exit is a callback, so the test can count calls instead of ending the process.
  report.set_fatal_exit([&] { ++exits; });
  EXPECT_FALSE(report.Raise(msg::InternalErrorFSe1));
  EXPECT_EQ(log.lines, (Lines{"", "At line 3 in \"t.tsn\"", "x = 1 + ?->*<-?  2", "FATAL: Internal error F_Se1."}));
  EXPECT_EQ(boxes.question_count(), 1);
  // The question repeats the logged text and adds the exit prompt. No answer is queued, so the
  // boxes give the default, which is No here, and Raise returns like any other error.
  EXPECT_EQ(boxes.last_question(), "FATAL: Internal error F_Se1.  Exit Tessarin?");
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(report.ErrorPending());

  // A queued answer takes the place of the default for the next question, so this time the exit
  // callback runs, once.
  boxes.QueueAnswer(YesNoCancel::Yes);
  report.FatalErrorCode(msg::InternalErrorFSe1);
  EXPECT_EQ(exits, 1);
}

// What makes an error fatal is its message code, not its wording. A program's own text raised
// under code 0 gets no FATAL prefix and no question.
TEST_F(ErrorReportTest, OwnTextBeginningInternalErrorIsAnOrdinaryError) {
  report.Raise(0, "Internal error in my program");
  EXPECT_EQ(boxes.question_count(), 0);
  EXPECT_EQ(log.lines.back(), "Internal error in my program");
}

// ---- Alerts and questions ----

TEST_F(ErrorReportTest, QuestionsShowTheFormattedTextAndGetTheirDefaults) {
  // With nothing queued the boxes return the default answer: the first argument true makes it No,
  // false makes it Yes. A retry question defaults to false.
  EXPECT_FALSE(report.AskYesNo(true, msg::SaveChangesSBeforeClosing, "a.tsn"));
  EXPECT_EQ(boxes.last_question(), "Save changes to \"a.tsn\" before closing?");
  EXPECT_TRUE(report.AskYesNo(false, msg::ReplaceExistingFile));
  EXPECT_FALSE(report.AskRetryCancel(msg::UnableOpenFileS, "b.dat"));
  EXPECT_EQ(boxes.last_question(), "Unable to open file \"b.dat\".");
  // The selector picks the default button: 2 gives Cancel, 7 gives No, and the other values tried
  // give Yes.
  struct Case {
    int selector;
    YesNoCancel answer;
  } cases[] = {{2, YesNoCancel::Cancel}, {7, YesNoCancel::No}, {0, YesNoCancel::Yes}, {1, YesNoCancel::Yes}};
  for (const auto& c : cases) {
    EXPECT_EQ(report.AskYesNoCancel(c.selector, msg::SaveChangesSBeforeClosing, "c"), c.answer) << c.selector;
  }
  // The retry question shares the answer queue with the others, and a queued Yes means retry.
  boxes.QueueAnswer(YesNoCancel::Yes);
  EXPECT_TRUE(report.AskRetryCancel(msg::UnableOpenFileS, "b.dat"));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ErrorReportTest, RaiseOrAlertAndWarnOrAlertFollowTheRunState) {
  report.set_application_title("Tessarin - t.tsn");
  // Outside a run both calls show an alert, captioned with the title set above, and leave the log
  // and the error text alone.
  context.running = false;
  EXPECT_FALSE(report.RaiseOrAlert(msg::UnableAccessFileD, 2));
  report.WarnOrAlert(msg::ReplaceExistingFile);
  EXPECT_EQ(boxes.alert_count(), 2);
  EXPECT_EQ(boxes.last_alert_text(), "Replace existing file?");
  EXPECT_EQ(boxes.last_alert_caption(), "Tessarin - t.tsn");
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(report.run_report().error_text, "");

  context.running = true;
  // During a run the same calls write to the log instead. The warning also beeps, and the alert
  // count stays at the two from before.
  report.WarnOrAlert(msg::ReplaceExistingFile);
  EXPECT_EQ(boxes.beep_count(), 1);
  EXPECT_EQ(log.lines, (Lines{"Warning: Replace existing file?"}));
  report.RaiseOrAlert(msg::UnableAccessFileD, 2);
  EXPECT_EQ(log.lines.back(), "Unable to access file 2.");
  EXPECT_EQ(boxes.alert_count(), 2);
}

// ---- Run outcome and nested runs ----

class RecordingDisplay : public RunOutcomeDisplay {
 public:
  explicit RecordingDisplay(ErrorReport& report) : report_(report) {}
  void ShowErrorBox(std::string_view error_text) override {
    boxes.emplace_back(error_text);
    // Read while the box is still up, because the flag is cleared again by the time ShowRunOutcome
    // returns to the test.
    box_was_open = report_.run_report().error_box_open;
    // Calls back into the report while the box counts as open. The report has to notice this and
    // only beep; if it opened another box, the two methods would call each other without end.
    report_.ShowRunOutcome(false);  // the message loop runs while the box is up
  }
  void ShowErrorLog() override { ++error_log_shown; }
  void ShowDebuggerNotRunning() override { ++debugger_refreshes; }

  std::vector<std::string> boxes;
  bool box_was_open = false;
  int error_log_shown = 0;
  int debugger_refreshes = 0;

 private:
  ErrorReport& report_;
};

TEST_F(ErrorReportTest, RunOutcomeWithoutWindowsRecordsAndBeeps) {
  // Set beforehand so that the check below can show that reporting an outcome clears it, even a
  // successful one.
  report.set_debugger_refreshed(true);
  report.ShowRunOutcome(true);
  EXPECT_FALSE(report.run_report().outcome_error);
  EXPECT_FALSE(report.run_report().debugger_refreshed);
  EXPECT_EQ(boxes.beep_count(), 0);
  // A failed run with no display attached still records the error outcome, and the beep is the
  // only sign given.
  report.ShowRunOutcome(false);
  EXPECT_TRUE(report.run_report().outcome_error);
  EXPECT_EQ(boxes.beep_count(), 1);
  report.ClearRunReport();
  EXPECT_FALSE(report.run_report().outcome_error);
}

TEST_F(ErrorReportTest, ErrorBoxShowsBothMessagesAndOpensOnce) {
  RecordingDisplay display(report);
  // The display keeps a reference to the report and the report is given the display, so the
  // display can only be attached once both exist.
  report.set_outcome_display(&display);
  context.debugger_shown = true;
  report.Raise(msg::UnableAccessFileD, 1);
  report.Raise(msg::UnableAccessFileD, 2);
  report.ShowRunOutcome(false);
  EXPECT_EQ(display.boxes, (Lines{"Unable to access file 1.\r\nUnable to access file 2."}));
  EXPECT_TRUE(display.box_was_open);
  EXPECT_FALSE(report.run_report().error_box_open);
  EXPECT_EQ(boxes.beep_count(), 1);  // the second outcome, while the box was up
  EXPECT_EQ(display.error_log_shown, 0);
  // Two outcomes were reported, the outer one and the one from inside the box, yet the debugger is
  // refreshed once.
  EXPECT_EQ(display.debugger_refreshes, 1);

  // With the debugger hidden the error log is shown instead of the box, together with a beep.
  context.debugger_shown = false;
  report.ShowRunOutcome(false);
  EXPECT_EQ(display.error_log_shown, 1);
  EXPECT_EQ(boxes.beep_count(), 2);
}

TEST_F(ErrorReportTest, NestedRunLeavesTheSuspendedProgramsReport) {
  context.line = Available("  z = 1 / q", 8, 1);
  report.Raise(msg::UnableAccessFileD, 1);
  report.ShowRunOutcome(false);
  RunReport before = report.SaveRunReport();
  // The slash stands at column 8 and the line begins with two blanks, so the marker column is 8 -
  // 2 = 6.
  ASSERT_EQ(before.marker_column, 6);

  report.ClearRunReport();
  // Clearing the report and the pending state is how the nested run begins. With the old error
  // still pending, the stop below would be ignored.
  report.set_error_pending(0);
  context.top_frame_index = 1;
  report.ReportStop(false);
  report.ShowRunOutcome(true);
  EXPECT_TRUE(report.run_report().outcome_stopped);
  EXPECT_FALSE(report.run_report().outcome_error);
  EXPECT_EQ(report.run_report().error_text, "");

  // Puts back the whole record as copied before the nested run, the pending state of -1 included,
  // so the suspended program is again seen as having failed and nothing of the nested stop
  // remains.
  report.RestoreRunReport(before);
  const RunReport& after = report.run_report();
  EXPECT_TRUE(after.outcome_error);
  EXPECT_FALSE(after.outcome_stopped);
  EXPECT_EQ(after.error_text, "Unable to access file 1.");
  EXPECT_EQ(after.marker_column, 6);
  EXPECT_EQ(after.error_pending, -1);
}

// ---- Math faults reach the report ----

TEST_F(ErrorReportTest, OneArmedPeriodReportsOneMathFault) {
  MathFaults faults(report);
  faults.set_armed(true);
  EXPECT_FALSE(faults.ReportMathError(MathFaults::Kind::Domain, "Sqr"));
  // The first fault is raised and returns false; the second, in the same armed period, is only
  // counted and returns true. The error text therefore holds the domain error alone while the
  // count is 2.
  EXPECT_TRUE(faults.ReportFloatFault(0x83));
  EXPECT_EQ(faults.fault_count(), 2u);
  EXPECT_EQ(report.run_report().error_text, "DOMAIN error in Sqr.");
}

}  // namespace
}  // namespace tessarin
