// The batch test runner: the report block by block with a fixed clock, the batch file's line rules, the two
// modes of counting errors, batch mode's refusal of input, a stop, and the failures the user is told about,
// among them a log file that cannot be written.
#include "batch_runner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "file_names.h"
#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

// Batch files and programs are written into a private folder, run through a runner wired to a
// complete session and debugger, and judged by the returned totals, the log files on disk, the Log
// on screen and the alerts. The folder is made the current directory, so the batch files can use
// plain relative names. The first line of a batch file names its log, and the lines after it name
// programs or, with ">", a further log. Clock, batch mode and stop request come from hooks, which
// keeps the reports repeatable and lets a test ask for a stop.
class BatchTest : public ::testing::Test {
 protected:
  BatchTest()
      : session(print_log, error_log, boxes),
        sources(session.interpreter(), session.report()),
        windows(sources, session.report(), chooser),
        debugger(session.interpreter(), session.report(), session.logs(), sources, windows, boxes, session.formats()),
        runner(debugger, session.interpreter(), session.report(), session.logs(), boxes) {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    folder = fs::temp_directory_path() / ("tessarin-batch-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Remembered before the change, so that the destructor can put it back for the next test.
    old_dir = fs::current_path();
    fs::current_path(folder);
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, and day 46000 is printed as 12/09/25; the
    // expected reports depend on both.
    runner.set_clock([] { return DateTime{46000, 3723}; });
    runner.set_batch_mode_hook([this](bool on) { session.procedures().set_batch_mode(on); });
    // The flag is read each time the runner asks, so a test may set it after the fixture has been
    // built.
    runner.set_stop_requested([this] { return stop; });
  }
  ~BatchTest() override {
    // The folder has to be left before it is removed, or the process would stand in a directory
    // that no longer exists.
    fs::current_path(old_dir);
    fs::remove_all(folder);
  }
  void Write(const std::string& name, std::string_view bytes) {
    // Binary mode keeps CR LF and LF exactly as given, which the line rules are tested on.
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
  }
  std::string Log(const std::string& name) {
    // A log that was never written reads as "<missing>", so the comparison fails with a readable
    // text.
    std::string text = ReadWholeFile((folder / name).string()).value_or("<missing>");
    std::string dir = folder.string();
    // The folder differs from run to run, so each occurrence is replaced to let the expected text
    // be fixed. The loop ends because the replacement does not contain the folder's path.
    for (std::size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "<dir>");
    return text;
  }

  // The order of the members matters from here on: each one is built from those above it, with the
  // runner last.
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  HeadlessFileChooser chooser;
  Session session;
  ProgramSources sources;
  ProgramWindows windows;
  Debugger debugger;
  BatchRunner runner;
  fs::path folder;
  fs::path old_dir;
  bool stop = false;
};

TEST_F(BatchTest, ABatchOfOnlyItsLogWritesStartAndFinish) {
  Write("only.rbt", "empty\r\n");
  // The name is given without an extension; the report shows that .rbt was added, and .zrv to the
  // log.
  chooser.QueueAnswer("only");
  const BatchResult result = runner.RunBatchFile(chooser);
  EXPECT_EQ(chooser.last_prompt(), "Open batch file:");
  EXPECT_EQ(chooser.last_proposal(), "*.rbt");
  EXPECT_TRUE(result.all_good());
  const std::string expected =
      "Electronic Zorvik  START: 12/09/25 01:02:03\r\n\r\n"
      "    Inp - <dir>/only.rbt\r\n"
      "    Log - <dir>/empty.zrv\r\n\r\n"
      "Electronic Zorvik  FINISH: 12/09/25 01:02:03\r\n"
      "SUMMARY: 0 good, 0 bad, 0 NA.  \r\n";
  EXPECT_EQ(Log("empty.zrv"), expected);
  // Seven lines counting the two blank ones: the Log gets the same report as the file, without the
  // line ends.
  EXPECT_EQ(print_log.lines.size(), 7u);
  EXPECT_EQ(print_log.lines.back(), "SUMMARY: 0 good, 0 bad, 0 NA.  ");
}

TEST_F(BatchTest, KeepGoingCountsEveryFailingStatementAndStopAtFirstOnlyOne) {
  Write("three.tsn", "x = nothing\r\ny = 1 / \"a\"\r\nz = Len(1, 2)\r\nPRINT \"end\"\r\n");
  Write("good.tsn", "PRINT 1\r\n");
  Write("stops.tsn", "STOP\r\nPRINT 2\r\n");
  // "@three" goes on after errors and counts all 3, while plain "three" ends at its first.
  // ">second" closes the first report with its own summary, and numbering starts again at 1 in the
  // new log.
  Write("two.rbt", "first\r\n@three\r\nthree\r\ngood\r\nstops\r\ngood\r\n>second\r\nnone\r\n");
  const BatchResult result = runner.Run("two.rbt");
  EXPECT_FALSE(result.all_good());
  // The totals cover both logs: good twice and the stopped program make 3, the two runs of three
  // make 2 bad, and the missing program counts as not available instead of bad.
  EXPECT_EQ(result.totals.good, 3);
  EXPECT_EQ(result.totals.bad, 2);
  EXPECT_EQ(result.totals.not_available, 1);
  const std::string first = Log("first.zrv");
  EXPECT_NE(first.find("1.  Batching <dir>/three.tsn\r\n\r\n"), std::string::npos);
  EXPECT_NE(first.find("end\r\n3 errors detected.\r\n\r\n2.  Batching"), std::string::npos);
  EXPECT_NE(first.find("1 error detected.\r\n\r\n3.  Batching <dir>/good.tsn"), std::string::npos);
  // A program that stops is reset before the next item, which then runs as a program of its own.
  EXPECT_NE(first.find("4.  Batching <dir>/stops.tsn\r\n"), std::string::npos);
  EXPECT_NE(first.find("The program has been stopped.\r\nNo problem detected."), std::string::npos);
  EXPECT_NE(first.find("5.  Batching <dir>/good.tsn\r\n\r\n     1.0000\r\nNo problem detected."), std::string::npos);
  EXPECT_NE(first.find("SUMMARY: 3 good, 2 bad, 0 NA.  \r\n"), std::string::npos);
  // The Error Log's records go into the log file too.
  EXPECT_NE(first.find("At (0) line 2 in \"<dir>/three.tsn\"\r\ny = 1 / \"a\"<-?\r\n"), std::string::npos);
  const std::string second = Log("second.zrv");
  EXPECT_NE(second.find("1.  Batching <dir>/none.tsn  ***** FILE NOT FOUND *****\r\n\r\n"), std::string::npos);
  EXPECT_NE(second.find("SUMMARY: 0 good, 0 bad, 1 NA.  "), std::string::npos);
  // Programs that failed or stopped must not leave the interpreter suspended once the batch is
  // over.
  EXPECT_FALSE(session.interpreter().suspended());
}

TEST_F(BatchTest, InputRefusesInBatchModeOnlyWhileItLasts) {
  Write("ask.tsn", "INPUT \"Name\"; n$\r\n");
  Write("ask.rbt", "ask\r\nask\r\n");
  EXPECT_FALSE(runner.Run("ask.rbt").all_good());
  EXPECT_NE(Log("ask.zrv").find("Unable to solicit input from batch mode."), std::string::npos);
  // The hook has to be called again at the end, even when the programs failed, or INPUT would stay
  // refused in the session afterwards.
  EXPECT_FALSE(session.procedures().batch_mode());
}

std::string Repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(BatchTest, TheBatchFileEndsAtALongLineOrOneWithoutItsEnd) {
  Write("good.tsn", "PRINT 1\r\n");
  struct Case {
    const char* name;
    std::string bytes;
    // The number of programs run; the log's name on the first line is not an item.
    int items;
  } cases[] = {
      {"long", "log\r\ngood\r\n" + std::string(90, 'g') + "\r\ngood\r\n", 1},
      {"unended", "log\r\ngood\r\ngood", 1},
      {"lf", "log\ngood\n\ngood\n", 2},  // lines that end in LF alone, as written on this system
      {"edge", "log\r\n" + Repeated("./", 38) + "good\r\ngood\r\n", 2},  // 80 characters and CR LF fit
  };
  // In "long" the 90 characters end the batch, so the good line after them is not run; in
  // "unended" the last name lacks its line end and is dropped. Both leave 1 item. The blank line
  // in "lf" is skipped without ending anything, and "edge" has 38 * 2 + 4 = 80 characters, which
  // is still allowed.
  for (const Case& c : cases) {
    Write(std::string(c.name) + ".rbt", c.bytes);
    const BatchResult result = runner.Run(std::string(c.name) + ".rbt");
    EXPECT_EQ(result.totals.items, c.items) << c.name;
    // Ending early for such a line does not count as a failure.
    EXPECT_TRUE(result.all_good()) << c.name;
  }
}

TEST_F(BatchTest, FailuresAreToldAndEndTheBatch) {
  // Without a readable batch file and an open log the batch never starts, which is told apart from
  // one that started and then failed.
  EXPECT_FALSE(runner.Run("nowhere.rbt").started);
  EXPECT_EQ(boxes.last_alert_text(), "Cannot open batch file??:  \"nowhere.rbt\".");
  Write("blank.rbt", "");
  EXPECT_FALSE(runner.Run("blank.rbt").started);
  EXPECT_EQ(boxes.last_alert_text(), "Invalid batch file:  \"blank.rbt\".");
  // The folder gone does not exist, so the log cannot be created. The alert quotes the name as
  // written in the batch file.
  Write("nolog.rbt", "gone/log\r\n");
  EXPECT_FALSE(runner.Run("nolog.rbt").started);
  EXPECT_EQ(boxes.last_alert_text(), "Cannot open zorvik log:  \"gone/log\".");
  Write("unnamed.rbt", "\r\ngood\r\n");  // a log needs a name
  EXPECT_FALSE(runner.Run("unnamed.rbt").started);
  EXPECT_EQ(boxes.last_alert_text(), "Cannot open zorvik log:  \"\".");
  Write("second.rbt", "log\r\n>gone/second\r\n");
  EXPECT_FALSE(runner.Run("second.rbt").all_good());

  // A stop ends the batch after the item.
  Write("good.tsn", "PRINT 1\r\n");
  Write("stop.rbt", "stopped\r\ngood\r\ngood\r\n");
  // Set before the run begins, yet the first item is still completed, because the stop ends the
  // batch after an item. The second good is not run, so the count is 1.
  stop = true;
  const BatchResult stopped = runner.Run("stop.rbt");
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.totals.items, 1);
  EXPECT_NE(Log("stopped.zrv").find("**** STOPPED ****\r\n\r\nElectronic Zorvik  FINISH"), std::string::npos);
  EXPECT_EQ(boxes.last_alert_text(), "Zorvik has been stopped in:  \"stop.rbt\".");
}

TEST_F(BatchTest, ALogFileThatCannotBeWrittenIsToldOnceAndFailsTheBatch) {
  Write("good.tsn", "PRINT 1\r\n");
  // The files are written before the limit is set, since the limit applies to everything this
  // process writes.
  Write("full.rbt", "full\r\ngood\r\ngood\r\n");
  // The disk fills up after the first few bytes.
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // 40 bytes end inside the START line, which takes 45 with its CR LF, so the log fails almost at
  // once.
  small.rlim_cur = 40;
  // By default this signal ends the process; when it is ignored, the write itself reports the
  // error and the runner can handle it.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  // Two items are run against the full file, so a count of exactly one more shows that the alert
  // is not repeated for later writes.
  const int alerts = boxes.alert_count();
  const BatchResult result = runner.Run("full.rbt");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Put back only after the limit has been lifted, so that no write can meet the limit with the
  // default action in force.
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(result.log_failed);
  EXPECT_FALSE(result.all_good());
  // The programs still run and count as good; it is the failed log alone that keeps the batch from
  // being all good.
  EXPECT_EQ(result.totals.good, 2);
  EXPECT_EQ(boxes.alert_count(), alerts + 1);
  EXPECT_EQ(boxes.last_alert_text(), "Unable to write file \"" + (folder / "full.zrv").string() + "\".");
  EXPECT_EQ(print_log.lines.back(), "SUMMARY: 2 good, 0 bad, 0 NA.  ");  // the Log has the whole report
}

}  // namespace
}  // namespace tessarin
