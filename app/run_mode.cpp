// The --run mode. It never loses output silently: a failed write or flush of standard output or standard error
// is reported (on standard error while that still works) and makes the exit status 1. Standard streams that the
// process was started without are held by a descriptor that cannot be written, so that no file opened by the
// program takes their place and receives its output.
#include "run_mode.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "headless_message_boxes.h"
#include "input_source.h"
#include "message_format.h"
#include "program_file.h"
#include "session.h"
#include "run_printing.h"
#include "text_encoding.h"

namespace tessarin {

namespace {

// Where a predefined Log's flushed text leaves the process: converted to UTF-8 for the terminal. The stream's own
// buffer collects it; INPUT flushes standard output before it reads an answer, and a run's end flushes both. The
// first failure is kept for the end of the run.
class StreamLog final : public LogSink {
 public:
  explicit StreamLog(std::FILE* stream) : stream_(stream) {}
  ~StreamLog() override { Flush(); }
  void AppendText(std::string_view text) override {
    if (text.empty()) return;
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      Write(text);  // plain ASCII reads the same in UTF-8
    } else {
      Write(Cp1252ToUtf8(text));
    }
    open_ = true;
  }
  void EndLine() override {
    Write("\n");
    open_ = false;
  }
  // Ends a line left open and hands everything to the system. False once anything failed.
  bool Flush() {
    if (open_) EndLine();
    if (std::fflush(stream_) != 0) NoteFailure();
    if (std::ferror(stream_)) NoteFailure();
    return error_ == 0;
  }
  int error() const { return error_; }

 private:
  void Write(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) NoteFailure();
  }
  void NoteFailure() {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  }

  std::FILE* stream_;
  bool open_ = false;
  int error_ = 0;
};

Session* g_session = nullptr;
// Set by the first Ctrl+C of a run: the stop is pending until the run has ended.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
  // A second Ctrl+C while a stop is pending (or one before the run began) ends the process as it would have
  // without a handler.
  if (g_interrupted || g_session == nullptr) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    return;
  }
  g_interrupted = 1;
  g_session->RequestStop();
}

// The handler restarts interrupted writes (SA_RESTART), so that output is never cut short by Ctrl+C; INPUT's
// wait is ended all the same, since it waits in poll(), which a signal always interrupts.
void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

// A standard stream the process was started without gets /dev/null opened for reading: standard input then
// ends at once, and writes to standard output or standard error fail (and are reported) instead of going to
// whatever file the program opens next.
void HoldClosedStandardStreams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// "tessarin: " and a message, with the system's reason when there is one.
void ReportStartFailure(const std::string& message, int error) {
  if (error != 0) {
    std::fprintf(stderr, "tessarin: %s (%s)\n", message.c_str(), std::strerror(error));
  } else {
    std::fprintf(stderr, "tessarin: %s\n", message.c_str());
  }
}

}  // namespace

int RunWithoutWindows(const std::string& program_file, Engine engine) {
  HoldClosedStandardStreams();
  std::string text;
  int error = 0;
  switch (ReadProgramFile(program_file, &text, &error)) {
    case ProgramFileResult::Read:
      break;
    case ProgramFileResult::UnableToAccess:
      ReportStartFailure(FormatMessage(msg::UnableAccessS, program_file), error);
      return 2;
    case ProgramFileResult::TooLarge:
      ReportStartFailure(FormatMessage(msg::TooLarge, program_file), 0);
      return 2;
    case ProgramFileResult::UnableToRead:
      ReportStartFailure(FormatMessage(msg::UnableReadS, program_file), error);
      return 2;
  }

  StreamLog print_log(stdout);
  StreamLog error_log(stderr);
  HeadlessMessageBoxes message_boxes;
  RunPrinting printing;  // outlives the session
  Session session(print_log, error_log, message_boxes);
  // INPUT reads its answers from standard input; a person at a terminal sees each prompt (on standard error
  // when standard output goes elsewhere).
  std::FILE* prompts = nullptr;
  if (::isatty(STDIN_FILENO)) prompts = ::isatty(STDOUT_FILENO) ? stdout : stderr;
  StreamInputSource answers(STDIN_FILENO, prompts, [] { return g_interrupted != 0; });
  session.set_input_source(&answers);
  session.interpreter().set_engine(engine);
  printing.Attach(session);
  g_session = &session;
  InstallInterruptHandler();
  const bool ok = session.RunProgramText(PathText(program_file), std::move(text));
  g_session = nullptr;
  // Leaving ends an open printer document (the question's default answer).
  session.report().ClearErrorPending();
  const bool printed = session.print_engine().QueryEndPrinting() != YesNoCancel::Cancel &&
                       !session.report().ErrorPending();

  int status = ok && printed ? 0 : 1;
  if (!print_log.Flush()) {
    std::fprintf(stderr, "tessarin: unable to write standard output: %s\n", std::strerror(print_log.error()));
    status = 1;
  }
  if (!error_log.Flush()) status = 1;  // nowhere left to say so
  return status;
}

}  // namespace tessarin
