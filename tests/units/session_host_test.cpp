// What a session tells the windows that show it: Log text changes, tools that come and go, the run state, and
// the structured record of each error and stop; and what it takes from its host (the clock, the clipboard).
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "error_report.h"
#include "headless_host.h"
#include "session.h"

namespace tessarin {
namespace {

// Keeps the changes in the order they came. The text arrives as a view, so it is copied to be
// readable after the call.
struct LogEvents final : LogObserver {
  void LogChanged(LogChange change, std::string_view text) override { events.emplace_back(change, std::string(text)); }
  std::vector<std::pair<LogChange, std::string>> events;
};

// Notes each event as a word and the tool's number instead of keeping the reference, so the list
// can still be read once the tool is destroyed.
struct ToolEvents final : ToolObserver {
  void ToolCreated(ToolRecord& tool) override { events.push_back("created " + std::to_string(tool.number)); }
  void ToolChanged(ToolRecord& tool) override { events.push_back("changed " + std::to_string(tool.number)); }
  void ToolDestroyed(ToolRecord& tool) override { events.push_back("destroyed " + std::to_string(tool.number)); }
  std::vector<std::string> events;
};

struct RunStates final : RunStateObserver {
  void RunStateChanged(RunState state) override { states.push_back(state); }
  std::vector<RunState> states;
};

// Gives each test its own session on a headless host. The host is declared before the session
// because the session is built on it and must be destroyed first.
class SessionHostTest : public ::testing::Test {
 protected:
  SessionHostTest() : session(host, nullptr, nullptr) {}
  // The log must exist: the result of Find is used without a check. The cast relies on a tool of
  // kind Log having a LogState as its state.
  LogState& LogOf(int number) {
    return *static_cast<LogState*>(session.tools().Find(ToolKind::Log, static_cast<std::int16_t>(number), 0)->state.get());
  }
  HeadlessHost host;
  Session session;
};

TEST_F(SessionHostTest, LogWindowsHearOfAppendsAndClears) {
  LogEvents print;
  // PRINT writes to log -1. The observer is a local of this test while the session belongs to the
  // fixture, so it is taken off again after the run.
  LogOf(-1).observer = &print;
  EXPECT_TRUE(session.RunProgramText("t.tsn", "PRINT \"one\"\r\nPRINT \"two\";\r\nPRINT \"2\"\r\nPRINT Chr$(12);\r\n"));
  LogOf(-1).observer = nullptr;
  // What was appended, piece by piece, adds up to the text before the form feed cleared it.
  ASSERT_FALSE(print.events.empty());
  std::string appended;
  // Leaves out the last event, which must be the clear. Writing i + 1 on the left avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < print.events.size(); ++i) {
    EXPECT_EQ(print.events[i].first, LogChange::Appended);
    appended += print.events[i].second;
  }
  // The semicolon after "two" holds back the line end, so "2" follows on the same line.
  EXPECT_EQ(appended, "one\r\ntwo2\r\n");
  EXPECT_EQ(print.events.back().first, LogChange::Cleared);
  EXPECT_EQ(LogOf(-1).text, "");
}

TEST_F(SessionHostTest, ToolObserversHearCreationStateAndDestruction) {
  ToolEvents tools;
  session.tools().AddObserver(&tools);
  EXPECT_TRUE(session.RunProgramText("t.tsn", "LogNew(4)\r\nLogControl(_Close)\r\n"));
  session.tools().RemoveObserver(&tools);
  // LogControl gives no number, yet it closes log 4, the one just made. One change is reported
  // between creation and destruction.
  EXPECT_EQ(tools.events, (std::vector<std::string>{"created 4", "changed 4", "destroyed 4"}));
}

TEST_F(SessionHostTest, RunStateFollowsProgramsAndInstantCommands) {
  RunStates states;
  session.set_run_state_observer(&states);
  session.RunProgramText("t.tsn", "x = 1\r\n");
  session.RunInstantText("x = 2");
  session.set_run_state_observer(nullptr);
  // The program and the instant command each give a running and an idle state, so two runs make
  // four entries.
  EXPECT_EQ(states.states,
            (std::vector<RunState>{RunState::kRunning, RunState::kIdle, RunState::kRunning, RunState::kIdle}));
}

TEST_F(SessionHostTest, ErrorsAndStopsLeaveStructuredRecords) {
  std::vector<ErrorRecord> records;
  session.report().set_record_observer([&](const ErrorRecord& record) { records.push_back(record); });
  EXPECT_FALSE(session.RunProgramText("prog.tsn", "x = 1\r\nPROC p\r\n  y = 1 +\r\nEND PROC\r\np\r\n"));
  // The loop never ends by itself; the budget is what stops it and produces the second record.
  session.set_poll_budget(50);
  EXPECT_FALSE(session.RunProgramText("loop.tsn", "WHILE 1\r\nEND WHILE\r\n"));
  session.set_poll_budget(0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].source, "prog.tsn");
  EXPECT_EQ(records[0].procedure, "PROC p");
  EXPECT_EQ(records[0].line, 3);
  EXPECT_NE(records[0].statement.find("y = 1 +"), std::string::npos);
  EXPECT_GE(records[0].column, 4);
  EXPECT_NE(records[0].code, 0);
  EXPECT_FALSE(records[0].stop);
  EXPECT_EQ(records[1].source, "loop.tsn");
  EXPECT_TRUE(records[1].stop);
  // Where in the loop the budget runs out is left open; the line only has to be a real one,
  // counted from 1.
  EXPECT_GE(records[1].line, 1);
}

TEST(ParseFrameLocationTest, SplitsTheAtLineOrRefusesOtherForms) {
  struct Case {
    const char* location;
    bool ok;
    const char* procedure;
    int line;
    const char* source;
  };
  // The procedure part is optional and stays empty when the text starts with "line". The source
  // loses its quotes and may contain blanks and slashes. Text without a line number is refused.
  const Case cases[] = {
      {"line 3 in \"a.tsn\"", true, "", 3, "a.tsn"},
      {"PROC go, line 12 in \"/x/b c.tsn\"", true, "PROC go", 12, "/x/b c.tsn"},
      {"FUNC f, line 1 in \"Instant Cmd\"", true, "FUNC f", 1, "Instant Cmd"},
      {"??", false, "", 0, ""},
      {"line x in \"a\"", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    ErrorRecord record;
    EXPECT_EQ(ParseFrameLocation(c.location, &record), c.ok) << c.location;
    // After a refusal only the return value counts; what the record then holds is not checked.
    if (!c.ok) continue;
    EXPECT_EQ(record.procedure, c.procedure);
    EXPECT_EQ(record.line, c.line);
    EXPECT_EQ(record.source, c.source);
  }
}

// A clock that stands at the moment the test sets; its tick count stays 0, so no time passes.
struct FixedClock final : Clock {
  std::chrono::system_clock::time_point Now() const override { return moment; }
  std::uint64_t TickCount() const override { return 0; }
  std::chrono::system_clock::time_point moment;
};

TEST(SessionHostServices, NowAndTheClipboardComeFromTheHost) {
  HeadlessHost host;
  FixedClock clock;
  // Noon, 1 March 2001, local time.
  std::tm noon{};
  // Years count from 1900 and months from 0, so 101 and 2 mean March 2001.
  noon.tm_year = 101;
  noon.tm_mon = 2;
  noon.tm_mday = 1;
  noon.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving time applies.
  noon.tm_isdst = -1;
  clock.moment = std::chrono::system_clock::from_time_t(std::mktime(&noon));
  // The clock is declared before the session, so it outlives the session that reads it through the
  // host.
  host.set_clock(&clock);
  Session session(host, nullptr, nullptr);
  // The script takes the date from the clock and puts its printed form on the clipboard, so one
  // run covers both services.
  EXPECT_TRUE(session.RunProgramText("t.tsn", "d = QDate\r\nok = ClipSet(SPrint(d))\r\n"));
  std::string clip;
  EXPECT_EQ(host.clipboard().GetText(&clip), ClipboardStatus::Ok);
  // Month, day and two-digit year: 1 March 2001 gives 03, 01 and 01.
  EXPECT_EQ(clip, "03/01/01");
}

}  // namespace
}  // namespace tessarin
