// The batch test runner's mode of the tessarin program.
#include "batch_mode.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "environment_models.h"
#include "profile.h"
#include "settings.h"
#include "run_printing.h"
#include "session.h"
#include "text_encoding.h"

namespace tessarin {

namespace {

// A predefined Log's flushed text, converted to UTF-8 for the terminal.
class StreamLog final : public LogSink {
 public:
  explicit StreamLog(std::FILE* stream) : stream_(stream) {}
  ~StreamLog() override { Flush(); }
  // Empty text returns before open_ is set, so it cannot make Flush add a line end to a line that
  // holds nothing.
  void AppendText(std::string_view text) override {
    if (text.empty()) return;
    const std::string out = Cp1252ToUtf8(text);
    std::fwrite(out.data(), 1, out.size(), stream_);
    open_ = true;
  }
  void EndLine() override {
    std::fputc('\n', stream_);
    open_ = false;
  }
  // An unfinished line gets its line end here. EndLine clears open_, so the destructor's later
  // Flush adds no second line end after the explicit one in RunBatchMode.
  void Flush() {
    if (open_) EndLine();
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
  bool open_ = false;
};

// Nobody is there to answer: alerts are written to standard error, questions take their defaults.
class StreamMessageBoxes final : public MessageBoxes {
 public:
  void AlertBox(std::string_view text, std::string_view caption) override {
    const std::string out = Cp1252ToUtf8(text);
    // A string_view need not end in a NUL, so the caption is printed by its length; the converted
    // text is a std::string and can go through c_str().
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(caption.size()), caption.data(), out.c_str());
  }
  bool AskYesNo(bool default_no, std::string_view) override { return !default_no; }
  YesNoCancel AskYesNoCancel(int default_selector, std::string_view) override {
    return DefaultYesNoCancel(default_selector);
  }
  bool AskRetryCancel(std::string_view) override { return false; }
  void Beep() override {}
};

// Set in the signal handler and polled by the runner through the callback given to it. Nothing
// clears it, so a stop holds for the rest of the process.
std::atomic<bool> g_stop{false};
// Not null only while RunBatchMode is inside the runner's Run; the handler tests it before use.
Session* g_session = nullptr;

// The stop goes two ways: g_stop is what the batch runner asks about, RequestStop tells the
// session itself.
extern "C" void OnBatchInterrupt(int) {
  // A second Ctrl+C ends the process at once.
  std::signal(SIGINT, SIG_DFL);
  g_stop.store(true);
  if (g_session != nullptr) g_session->RequestStop();
}

int BatchUsage(const char* message) {
  std::fprintf(stderr,
               "tessarin: %s\n"
               "usage: tessarin --batch FILE.rbt [--ini PATH] [--engine general|fast|flushing]\n"
               "  runs the program files the batch file lists and writes their report to standard output and\n"
               "  to the log files it names; exit status 0 when every item was good, 1 otherwise, 2 when the\n"
               "  batch could not start\n",
               message);
  return 2;
}

}  // namespace

int RunBatchMode(int argc, char** argv) {
  std::string batch_file;
  std::string settings_path;
  Engine engine = Engine::kFast;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--batch") {
      if (i + 1 >= argc) return BatchUsage("--batch needs a batch file");
      // The value is taken as it stands, even when it looks like an option: "--batch --ini" makes
      // "--ini" the batch file. When the option is repeated, the last value wins.
      batch_file = argv[++i];
    } else if (arg == "--ini") {
      if (i + 1 >= argc) return BatchUsage("--ini needs a settings file");
      settings_path = argv[++i];
    } else if (arg == "--engine") {
      if (i + 1 >= argc) return BatchUsage("--engine needs general, fast or flushing");
      const std::string_view name = argv[++i];
      if (name == "general") {
        engine = Engine::kGeneral;
      } else if (name == "flushing") {
        engine = Engine::kFlushing;
      } else if (name != "fast") {
        return BatchUsage(("unknown engine: " + std::string(name)).c_str());
      }
    } else {
      return BatchUsage(("unknown argument: " + std::string(arg)).c_str());
    }
  }

  // Locals are destroyed in reverse order, so the logs and message boxes must stay declared before
  // the session that is given them.
  StreamLog print_log(stdout);
  StreamLog error_log(stderr);
  StreamMessageBoxes boxes;
  RunPrinting printing;  // outlives the session
  Session session(print_log, error_log, boxes);
  printing.Attach(session);
  session.interpreter().set_engine(engine);
  HeadlessFileChooser chooser;  // every dialog that would ask for a file is cancelled
  EnvironmentModels models(session, chooser, boxes);
  // Encrypted programs are read with the settings' scramble key.
  ProfileFile profile(settings_path.empty() ? DefaultSettingsPath() : settings_path);
  profile.Load();
  // A setting that is absent, or that ParseScrambleKey gives no value for, leaves the session's
  // key untouched.
  if (std::optional<std::string> key = profile.Find(kApplicationName, kScrambleKeySetting)) {
    if (std::optional<std::uint8_t> value = ParseScrambleKey(*key)) session.set_program_file_key(*value);
  }
  BatchRunner& runner = models.batch();
  runner.set_stop_requested([] { return g_stop.load(); });
  // The pointer is set before the handler is installed and cleared after it is removed, so an
  // interrupt during the run finds the session.
  g_session = &session;
  std::signal(SIGINT, OnBatchInterrupt);
  const BatchResult result = runner.Run(batch_file);
  std::signal(SIGINT, SIG_DFL);
  g_session = nullptr;
  // Leaving ends an open printer document.
  session.print_engine().QueryEndPrinting();
  // Flushed after the print engine has finished, so that text logged while it ends a document is
  // still written.
  print_log.Flush();
  error_log.Flush();
  // Tested first, because a batch that never started must give 2 whatever all_good says.
  if (!result.started) return 2;
  return result.all_good() ? 0 : 1;
}

}  // namespace tessarin
