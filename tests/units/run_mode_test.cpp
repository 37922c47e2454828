// `tessarin --run` as a user meets it at the edges: program files it must refuse before reading them, RUN of a
// file too large, endless standard input, output that cannot be written, Ctrl+C during INPUT and a second one
// while a stop is pending, and INPUT's prompt for a person at a terminal. Each case runs the real program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessarin {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimitPossible = false;  // the sanitizer's shadow memory needs the address space
#else
constexpr bool kMemoryLimitPossible = true;
#endif

struct Outcome {
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Where a standard stream of the child goes: a pipe the test reads (or, for input, writes), a file, a given
// descriptor, or nowhere (closed).
struct Stream {
  enum Kind { kPipe, kFile, kDescriptor, kClosed } kind = kPipe;
  std::string path;
  int fd = -1;
};

class Child {
 public:
  Child(const fs::path& folder, const std::vector<std::string>& arguments, Stream in, Stream out, Stream err) {
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (in.kind == Stream::kPipe) {
      EXPECT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
    }
    if (out.kind == Stream::kPipe) {
      EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
    }
    if (err.kind == Stream::kPipe) {
      EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      Attach(STDIN_FILENO, in, in_pipe[0], O_RDONLY);
      Attach(STDOUT_FILENO, out, out_pipe[1], O_WRONLY);
      Attach(STDERR_FILENO, err, err_pipe[1], O_WRONLY);
      // What an unbounded read would need is far more than any run here may use.
      if (kMemoryLimitPossible) {
        const rlimit limit{std::size_t{512} << 20, std::size_t{512} << 20};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      std::vector<char*> argv;
      std::string program = TESSARIN_PROGRAM;
      argv.push_back(program.data());
      std::vector<std::string> copies = arguments;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    input_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  pid_t pid() const { return pid_; }
  int input() const { return input_; }

  // Reads standard output until it holds `text` (false when the output ends first or after 30 seconds).
  bool WaitForOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (outcome_.out.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(out_, &outcome_.out, 100)) return false;
    }
    return true;
  }
  bool Running() {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  // Collects both outputs to their ends and the way the child ended; a child still running after 60 seconds is
  // killed and the test fails.
  Outcome Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool out_open = out_ >= 0, err_open = err_ >= 0;
    while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
      if (out_open) out_open = ReadSome(out_, &outcome_.out, 10);
      if (err_open) err_open = ReadSome(err_, &outcome_.err, 10);
    }
    if (out_open || err_open) {
      ADD_FAILURE() << "the run did not end";
      ::kill(pid_, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    if (WIFEXITED(status)) outcome_.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome_.signal = WTERMSIG(status);
    return outcome_;
  }

 private:
  static void Attach(int target, const Stream& stream, int pipe_end, int mode) {
    int fd = -1;
    switch (stream.kind) {
      case Stream::kPipe:
        fd = pipe_end;
        break;
      case Stream::kFile:
        fd = ::open(stream.path.c_str(), mode);
        break;
      case Stream::kDescriptor:
        fd = stream.fd;
        break;
      case Stream::kClosed:
        ::close(target);
        return;
    }
    if (fd < 0 || ::dup2(fd, target) < 0) ::_exit(126);
  }
  // Reads what is there within `milliseconds`; false at the end of the stream.
  static bool ReadSome(int fd, std::string* into, int milliseconds) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, milliseconds) <= 0) return true;
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    into->append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int input_ = -1;
  int out_ = -1;
  int err_ = -1;
  Outcome outcome_;
};

class RunModeTest : public ::testing::Test {
 protected:
  RunModeTest() {
    folder = fs::temp_directory_path() / ("tessarin-run-mode-" + std::to_string(::getpid()));
    fs::create_directories(folder / "config");
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  }
  ~RunModeTest() override { fs::remove_all(folder); }

  void Write(const std::string& name, const std::string& text) { std::ofstream(folder / name, std::ios::binary) << text; }
  Outcome Run(const std::string& file, Stream in = {Stream::kFile, "/dev/null"}, Stream out = {}, Stream err = {}) {
    Child child(folder, {"--run", file}, in, out, err);
    return child.Finish();
  }

  fs::path folder;
};

TEST_F(RunModeTest, FilesThatCannotBeProgramsAreRefusedBeforeTheyAreRead) {
  fs::create_directories(folder / "folder.tsn");
  std::ofstream(folder / "big.tsn").close();
  fs::resize_file(folder / "big.tsn", std::uintmax_t{1} << 30);
  std::string utf8 = "x = \"";
  for (int i = 0; i < 16400; ++i) utf8 += "\xc3\xa9";
  Write("utf8.tsn", utf8 + "\"\r\nPRINT Len(x)\r\n");  // its text would be short enough, its bytes are not
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"folder.tsn", "tessarin: Unable to access folder.tsn. (Is a directory)\n"},
      {"missing.tsn", "tessarin: Unable to access missing.tsn. (No such file or directory)\n"},
      {"/dev/zero", "tessarin: Unable to access /dev/zero.\n"},
      {"big.tsn", "tessarin: big.tsn too large.\n"},
      {"utf8.tsn", "tessarin: utf8.tsn too large.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome outcome = Run(c.file);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(RunModeTest, RunOfAFileTooLargeIsAnErrorOfTheRun) {
  std::ofstream(folder / "big.tsn").close();
  fs::resize_file(folder / "big.tsn", std::uintmax_t{1} << 30);
  fs::create_directories(folder / "folder.tsn");
  Write("main.tsn", "RUN \"big.tsn\"\r\n");
  Write("other.tsn", "RUN \"folder\"\r\n");
  Outcome outcome = Run("main.tsn");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "\nAt line 1 in \"main.tsn\"\nRUN \"big.tsn\"<-?\nbig.tsn too large.\n");
  outcome = Run("other.tsn");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "\nAt line 1 in \"other.tsn\"\nRUN \"folder\"<-?\nUnable to access folder.\n");
}

TEST_F(RunModeTest, InputFromAnEndlessStreamTakesOneAnswerAtTheLimit) {
  Write("input.tsn", "INPUT \"x\"; a\r\nPRINT Len(a)\r\nb = \"none\"\r\nINPUT b\r\nPRINT b\r\n");
  const Outcome outcome = Run("input.tsn", {Stream::kFile, "/dev/zero"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "   256.0000\nnone\n");  // the second INPUT finds the input at its end: Cancel
}

TEST_F(RunModeTest, LostOutputIsReportedAndFailsTheRun) {
  Write("hello.tsn", "PRINT \"hello\"\r\n");
  Write("error.tsn", "x = y + 1\r\n");
  Write("quiet.tsn", "x = 1\r\n");
  struct Case {
    const char* file;
    Stream out;
    Stream err;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"hello.tsn", {Stream::kFile, "/dev/full"}, {}, 1,
       "tessarin: unable to write standard output: No space left on device\n"},
      {"hello.tsn", {Stream::kClosed, ""}, {}, 1, "tessarin: unable to write standard output: Bad file descriptor\n"},
      {"error.tsn", {}, {Stream::kFile, "/dev/full"}, 1, nullptr},
      {"quiet.tsn", {Stream::kClosed, ""}, {Stream::kClosed, ""}, 0, nullptr},  // nothing written, nothing lost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome outcome = Run(c.file, {Stream::kFile, "/dev/null"}, c.out, c.err);
    EXPECT_EQ(outcome.status, c.status);
    if (c.message != nullptr) {
      EXPECT_EQ(outcome.err, c.message);
    }
  }
}

TEST_F(RunModeTest, CtrlCEndsInputAtOnceWithTheStopMessage) {
  Write("ask.tsn", "PRINT \"ready\"\r\nINPUT \"x\"; a\r\nPRINT \"after\"\r\n");
  Child child(folder, {"--run", "ask.tsn"}, {}, {}, {});  // standard input: a pipe that stays open
  ASSERT_TRUE(child.WaitForOutput("ready\n"));
  ::kill(child.pid(), SIGINT);
  const Outcome outcome = child.Finish();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "ready\n");
  EXPECT_EQ(outcome.err, "\nAt line 2 in \"ask.tsn\"\nThe current statement has been aborted without completing.\n");
}

TEST_F(RunModeTest, ASecondCtrlCWhileAStopIsPendingEndsTheProcess) {
  // The output is never read, so the run soon waits in a PRINT (or, once stopped, in its last flush) where no
  // stop is seen: the first Ctrl+C stays pending, the second ends the process as the signal does by default.
  Write("loop.tsn", "WHILE 1\r\n  PRINT \"0123456789012345678901234567890123456789\"\r\nEND WHILE\r\n");
  Child child(folder, {"--run", "loop.tsn"}, {Stream::kFile, "/dev/null"}, {}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(child.pid(), SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(child.Running());
  ::kill(child.pid(), SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid(), &status, 0), child.pid());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  child.Finish();
}

TEST_F(RunModeTest, APersonAtATerminalSeesTheInputPrompt) {
  Write("name.tsn", "INPUT \"Name?\"; n\r\nPRINT n\r\n");
  int terminal = -1, keyboard_side = -1;
  ASSERT_EQ(::openpty(&terminal, &keyboard_side, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::write(terminal, "Ann\n", 4), 4);
  // Standard output is not the terminal, so the prompt goes to standard error.
  const Outcome outcome = Run("name.tsn", {Stream::kDescriptor, "", keyboard_side});
  ::close(keyboard_side);
  ::close(terminal);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Ann\n");
  EXPECT_EQ(outcome.err, "Name? ");
  // Piped answers show nothing.
  Write("answer.txt", "Bob\n");
  const Outcome piped = Run("name.tsn", {Stream::kFile, (folder / "answer.txt").string()});
  EXPECT_EQ(piped.out, "Bob\n");
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace tessarin
