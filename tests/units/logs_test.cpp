// The Logs: the line buffer's breaks and control characters, the Log's capacity and the full condition, the echo
// of the predefined Logs and their clearing, the roles when Logs come and go, and error records written while
// PRINT is directed at another Log.
#include "logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_names.h"
#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

class LogsTest : public ::testing::Test {
 protected:
  LogsTest() : session(print_log, error_log, boxes) {}

  bool Run(const std::string& text) { return session.RunProgramText("t.tsn", text); }
  Logs& logs() { return session.logs(); }
  ToolRecord* Log(int number) { return session.tools().Find(ToolKind::Log, static_cast<std::int16_t>(number), 0); }
  std::string TextOf(int number) { return std::string(Logs::TextOf(*Log(number))); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

TEST_F(LogsTest, LineBufferBreaksLinesAndShowsControlCharacters) {
  struct Case {
    const char* text;
    int width;
    std::string log_text;  // the Print Log's text after the text and a flush
  };
  const Case cases[] = {
      {"abc\rdef", 512, "abc\r\ndef"},
      {"abc\r\ndef\r\n", 512, "abc\r\ndef\r\n"},
      {"a\tb\nc", 512, "a\tb\x7f" "c"},
      {"\x01\x1f", 512, "\x7f\x7f"},
      {"abcdefghijklmnopqrstuvwxy", 10, "abcdefghij\r\nklmnopqrst\r\nuvwxy"},
      {"abcdefghij", 10, "abcdefghij"},
      {"lost\fkept", 512, "kept"},
      {"line\r\nlost\fkept", 512, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Logs::ClearLogText(*Log(-1));
    logs().SetOutputWidth(c.width);
    ASSERT_TRUE(logs().AppendLogText(c.text));
    ASSERT_TRUE(logs().FlushLogLine());
    EXPECT_EQ(TextOf(-1), c.log_text);
  }
}

TEST_F(LogsTest, FullLogStopsPrintingAndKeepsWhatItTook) {
  logs().set_capacity(40);
  EXPECT_FALSE(Run("LogNew(3)\nFOR i = 1 TO 10\n  PRINT #3; \"0123456789\"\nNEXT i\nPRINT \"after\""));
  EXPECT_EQ(LastError(), "Unable to continue printing - the Log is full.");
  const std::string text = TextOf(3);
  EXPECT_EQ(text.size(), 40u);
  EXPECT_EQ(text.substr(0, 12), "0123456789\r\n");
  EXPECT_TRUE(print_log.lines.empty());
}

TEST_F(LogsTest, LongLogsAppendAtTheEnd) {
  // A Log that holds more than 32767 characters still takes each new line at the end of its text.
  logs().set_capacity(100000);
  ASSERT_TRUE(Run("LogNew(3)\nFOR i = 1 TO 400\n  PRINT #3; String$(100, \"x\")\nNEXT i\nPRINT #3; \"last\""));
  const std::string text = TextOf(3);
  ASSERT_EQ(text.size(), 400u * 102 + 6);
  EXPECT_EQ(text.substr(text.size() - 6), "last\r\n");
}

TEST_F(LogsTest, EchoedLogsKeepEveryLineAndStartAfreshPastTheirLimit) {
  ASSERT_TRUE(Run("FOR i = 1 TO 300\n  PRINT String$(99, \"y\")\nNEXT i"));
  EXPECT_EQ(print_log.lines.size(), 300u);
  EXPECT_LE(TextOf(-1).size(), 10000u + 101);
  EXPECT_GT(TextOf(-1).size(), 0u);
}

TEST_F(LogsTest, ClosingTheSelectedLogForgetsItAndPrintReturnsToThePrintLog) {
  ASSERT_TRUE(Run("LogNew(4)\nLogControl(_Close)"));
  EXPECT_EQ(Log(4), nullptr);
  EXPECT_FALSE(Run("n = LogQSize"));
  EXPECT_EQ(LastError(), "No Log is selected.");
  // A predefined Log closed by a program hides and empties itself, and takes output again.
  ASSERT_TRUE(Run("PRINT \"one\"\nLogSelect(-1)\nLogControl(_Close)\nPRINT LogQSize"));
  EXPECT_EQ(TextOf(-1), "     0.0000\r\n");
}

TEST_F(LogsTest, ErrorsDuringPrintToAnotherLogGoToTheErrorLog) {
  EXPECT_FALSE(Run("LogNew(2)\nPRINT #2; \"partial\"; nothing"));
  EXPECT_EQ(LastError(), "Unable to print an undefined variable.");
  EXPECT_EQ(TextOf(2), "");
  // The current output Log is the Print Log again.
  ASSERT_TRUE(Run("PRINT \"back\""));
  EXPECT_EQ(print_log.lines.back(), "back");
}

TEST_F(LogsTest, FormFeedInAMessageDoesNotClearTheErrorLog) {
  EXPECT_FALSE(Run("x = 1\nSTOP USING \"one\" + Chr$(12) + \"two\""));
  const std::string text = TextOf(-2);
  EXPECT_NE(text.find("one\x7ftwo"), std::string::npos) << text;
  EXPECT_NE(text.find("At line 2"), std::string::npos) << text;
}

TEST_F(LogsTest, ResetRestoresTheRolesAndTheWidth) {
  ASSERT_TRUE(Run("LogNew(5)\nPRINT #5; \"five\""));
  logs().SetOutputWidth(10);
  ASSERT_TRUE(Run("RESET _SysVar\nPRINT String$(20, \"z\")"));
  EXPECT_EQ(print_log.lines.back(), std::string(20, 'z'));
  EXPECT_EQ(logs().default_print_log().number, -1);
  EXPECT_EQ(logs().error_destination().number, -2);
}

TEST_F(LogsTest, SaveLogReplacesTheFileWholeOrNotAtAll) {
  ASSERT_TRUE(Run("LogNew(3)\nPRINT #3; \"caf\" + Chr$(233)\nPRINT #3; \"two\""));
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "logs_test_save";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "notes.txt").string();
  {
    std::ofstream old(path, std::ios::binary);
    old << "old contents";
  }
  std::string error;
  ASSERT_TRUE(Logs::SaveLog(*Log(3), path, &error)) << error;
  EXPECT_EQ(ReadWholeFile(path).value_or(""), "caf\xc3\xa9\r\ntwo\r\n");
  EXPECT_FALSE(Logs::SaveLog(*Log(3), (folder / "missing" / "x.txt").string(), &error));
  EXPECT_FALSE(error.empty());
  // Nothing but the saved file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessarin
