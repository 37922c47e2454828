// The tessarin program. `tessarin --run FILE.tsn` runs one program without any window: the Print Log's
// lines go to standard output, the Error Log's to standard error; the exit status is 0 when the run ended
// normally, 1 when it ended with an error or a stop, 2 when it could not start.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "headless_message_boxes.h"
#include "input_source.h"
#include "message_format.h"
#include "session.h"
#include "text_encoding.h"

namespace {

using tessarin::LogSink;

// Where a predefined Log's flushed text leaves the process: converted to UTF-8 for the terminal. The stream's own
// buffer collects it; INPUT flushes standard output before it reads an answer, and a run's end flushes both.
class StreamLog final : public LogSink {
 public:
  explicit StreamLog(std::FILE* stream) : stream_(stream) {}
  ~StreamLog() override { Flush(); }
  void AppendText(std::string_view text) override {
    if (text.empty()) return;
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      std::fwrite(text.data(), 1, text.size(), stream_);  // plain ASCII reads the same in UTF-8
    } else {
      const std::string out = tessarin::Cp1252ToUtf8(text);
      std::fwrite(out.data(), 1, out.size(), stream_);
    }
    open_ = true;
  }
  void EndLine() override {
    std::fputc('\n', stream_);
    open_ = false;
  }
  // Ends a line left open.
  void Flush() {
    if (open_) EndLine();
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
  bool open_ = false;
};

tessarin::Session* g_session = nullptr;

extern "C" void OnInterrupt(int) {
  if (g_session != nullptr) g_session->RequestStop();
}

int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "tessarin: %s\n", message);
  std::fprintf(stderr,
               "usage: tessarin --run FILE.tsn [--ini PATH]\n"
               "  --run FILE   run one program without windows; Print Log to standard output,\n"
               "               Error Log to standard error; exit status 0 normal end, 1 error or stop,\n"
               "               2 could not start\n"
               "  --ini PATH   the settings file to use\n"
               "  --engine general|fast\n"
               "               run statements only on the general machine, or the fast way where it\n"
               "               applies (the default); the results are the same\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string run_file;
  bool run_mode = false;
  tessarin::Engine engine = tessarin::Engine::kFast;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--run") {
      if (i + 1 >= argc) return Usage("--run needs a program file");
      run_mode = true;
      run_file = argv[++i];
    } else if (arg == "--ini") {
      if (i + 1 >= argc) return Usage("--ini needs a settings file");
      ++i;  // the settings file is read by the environment's frame
    } else if (arg == "--engine") {
      if (i + 1 >= argc) return Usage("--engine needs general or fast");
      std::string_view name = argv[++i];
      if (name == "general") {
        engine = tessarin::Engine::kGeneral;
      } else if (name != "fast") {
        return Usage(("unknown engine: " + std::string(name)).c_str());
      }
    } else if (arg == "--help" || arg == "-h") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown argument: " + std::string(arg)).c_str());
    }
  }
  if (!run_mode) return Usage("the environment's windows are not part of this build; use --run FILE.tsn");

  std::ifstream in(run_file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tessarin: unable to open file \"%s\": %s\n", run_file.c_str(), std::strerror(errno));
    return 2;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "tessarin: unable to read file \"%s\"\n", run_file.c_str());
    return 2;
  }
  std::string text = tessarin::DecodeProgramFile(bytes.str());
  // Program files of 32768 bytes or more cannot be run.
  if (text.size() >= 32768) {
    std::fprintf(stderr, "tessarin: %s\n", tessarin::FormatMessage(tessarin::msg::TooLarge, run_file).c_str());
    return 2;
  }

  StreamLog print_log(stdout);
  StreamLog error_log(stderr);
  tessarin::HeadlessMessageBoxes message_boxes;
  tessarin::Session session(print_log, error_log, message_boxes);
  tessarin::StreamInputSource answers(stdin);  // INPUT reads its answers from standard input
  session.set_input_source(&answers);
  session.interpreter().set_engine(engine);
  g_session = &session;
  std::signal(SIGINT, OnInterrupt);
  bool ok = session.RunProgramText(tessarin::Utf8ToCp1252(run_file), std::move(text));
  g_session = nullptr;
  print_log.Flush();
  error_log.Flush();
  return ok ? 0 : 1;
}
