// INPUT's answers from standard input: line ends, the answer limit and what happens to the rest of a longer
// line, endless input, the end of input, a stop while waiting, and the prompts and question shown to a person
// at a terminal.
#include "input_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tessarin {
namespace {

// A file descriptor holding the bytes, as standard input redirected from a file is.
int InputOf(const std::string& bytes) {
  // The anonymous memory file has no path to remove, and the caller has to close the descriptor.
  const int fd = memfd_create("input", MFD_CLOEXEC);
  // Writing leaves the offset after the last byte, so without the seek back to 0 a reader would
  // find the input already at its end.
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Every answer until Cancel.
std::vector<std::string> Answers(StreamInputSource& source) {
  std::vector<std::string> answers;
  std::string answer;
  while (source.ReadAnswer("Tessarin", "x", &answer)) answers.push_back(answer);
  return answers;
}

TEST(StreamInputSourceTest, ReadsOneAnswerPerLineWithinTheLimit) {
  const std::string at_limit(256, 'a');
  std::string utf8_at_limit;
  // Each round adds one character of two bytes, so the text is 512 bytes long but exactly 256
  // characters, and it comes back as 256 single \xe9 bytes.
  for (int i = 0; i < 256; ++i) utf8_at_limit += "\xc3\xa9";
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> answers;
  };
  // An empty line is an answer of its own and does not cancel. A lone \xe9 is not valid UTF-8 and
  // is kept as it is. In the last row 2,097,152 surplus bytes come before the line end, so "lost"
  // is never read.
  const Case cases[] = {
      {"LF, CR LF, a last line without an end", "1, 2\r\nabc\n\nlast", {"1, 2", "abc", "", "last"}},
      {"UTF-8 and code page 1252 text", "caf\xc3\xa9\ncaf\xe9\n", {"caf\xe9", "caf\xe9"}},
      {"a line at the limit", at_limit + "\r\nnext\n", {at_limit, "next"}},
      {"the rest of a longer line is skipped", at_limit + "bcd\r\nnext\n", {at_limit, "next"}},
      {"the limit counts characters, not bytes", utf8_at_limit + "\xc3\xa9\xc3\xa9\nnext\n",
       {std::string(256, '\xe9'), "next"}},
      {"a line longer than the skip limit ends the input", at_limit + std::string(2 << 20, 'z') + "\nlost\n",
       {at_limit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = InputOf(c.input);
    StreamInputSource source(fd);
    EXPECT_EQ(Answers(source), c.answers);
    ::close(fd);
  }
}

TEST(StreamInputSourceTest, EndlessInputGivesOneAnswerAtTheLimitThenCancel) {
  const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  StreamInputSource source(fd);
  std::string answer;
  ASSERT_TRUE(source.ReadAnswer("Tessarin", "x", &answer));
  // The zeros are compared by length, so all 256 of them count.
  EXPECT_EQ(answer, std::string(256, '\0'));
  // No line end ever comes, so the skip of the rest has to give up instead of reading forever.
  EXPECT_FALSE(source.ReadAnswer("Tessarin", "x", &answer));
  ::close(fd);
}

TEST(StreamInputSourceTest, AStopEndsTheWaitOfAnInputThatStaysOpen) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::atomic<bool> stop{false};
  StreamInputSource source(pipe_fds[0], nullptr, [&] { return stop.load(); });
  // Half a line arrives, then the stop; the writer never closes its end meanwhile.
  std::thread requester([&] {
    ASSERT_EQ(::write(pipe_fds[1], "half", 4), 4);
    // The pause lets the reader take the half line and go on waiting before the stop is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  std::string answer = "unchanged";
  EXPECT_FALSE(source.ReadAnswer("Tessarin", "x", &answer));
  // The four bytes already read are not handed out as an answer.
  EXPECT_EQ(answer, "unchanged");
  EXPECT_FALSE(source.AskTryAgain("again?"));
  requester.join();
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(StreamInputSourceTest, PipedInputAnswersTheQuestionByWhatIsLeft) {
  const int fd = InputOf("1\n2\n");
  StreamInputSource source(fd);
  std::string answer;
  ASSERT_TRUE(source.ReadAnswer("Tessarin", "x", &answer));
  // Asking does not use up the "2" that is left, as the next read returns it.
  EXPECT_TRUE(source.AskTryAgain("again?"));
  ASSERT_TRUE(source.ReadAnswer("Tessarin", "x", &answer));
  EXPECT_EQ(answer, "2");
  EXPECT_FALSE(source.AskTryAgain("again?"));
  ::close(fd);
}

TEST(StreamInputSourceTest, APersonSeesThePromptsAndAnswersTheQuestion) {
  // The lines serve in turn as answer, reply, answer and reply, which leaves the last prompt at
  // the end of input.
  const int fd = InputOf("3\ny\n3, 4\nno\n");
  std::FILE* shown = std::tmpfile();
  ASSERT_NE(shown, nullptr);
  StreamInputSource source(fd, shown);
  std::string answer;
  ASSERT_TRUE(source.ReadAnswer("Tessarin", "Size?", &answer));
  EXPECT_TRUE(source.AskTryAgain("Too few values.  Try again?"));
  ASSERT_TRUE(source.ReadAnswer("Tessarin", "Caf\xe9 ", &answer));
  EXPECT_EQ(answer, "3, 4");
  EXPECT_FALSE(source.AskTryAgain("Again?"));
  EXPECT_FALSE(source.ReadAnswer("Tessarin", "Last", &answer));
  // Switching the stream from writing to reading needs a reposition in between.
  std::rewind(shown);
  std::string text(256, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), shown));
  // A space follows "Size?" but none is added where the prompt already ends in one, and the
  // cancelled prompt is closed with a line end.
  EXPECT_EQ(text, "Size? Too few values.  Try again? (Y/N) Caf\xc3\xa9 Again? (Y/N) Last \n");
  std::fclose(shown);
  ::close(fd);
}

}  // namespace
}  // namespace tessarin
