// The batch test runner: runs the program files a batch file (*.rbt) lists, one after another and without a
// user, and writes a report of each into the current output Log and into a log file (.zrv) on disk. While it
// works every line flushed into any Log is also appended to the log file, and every built-in that would ask the
// user for input refuses. It drives the runs through the debugger (Go, Skip, Reset Program) as a user would.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "debugger.h"
#include "file_chooser.h"
#include "log_sink.h"
#include "logs.h"
#include "value_store.h"

namespace tessarin {

// The counters of one log.
struct BatchCounts {
  int items = 0;
  int good = 0;
  int bad = 0;
  int not_available = 0;
};

// What a whole batch came to.
struct BatchResult {
  bool started = false;     // the batch file was read and its first log made
  bool stopped = false;     // a stop request ended it
  bool log_failed = false;  // a log file could not be written (reported once)
  BatchCounts totals;       // over every log of the batch
  // Every item of every log was good, and everything was written.
  bool all_good() const { return started && !stopped && !log_failed && totals.bad == 0 && totals.not_available == 0; }
};

class BatchRunner {
 public:
  // A line of the batch file is at most this many bytes with its line end.
  static constexpr std::size_t kLineBlock = 82;
  static constexpr std::string_view kDateFormat = "D(M1/D1/Y1 h1:m1:s1)";

  BatchRunner(Debugger& debugger, Interpreter& interpreter, ErrorReport& report, Logs& logs, MessageBoxes& boxes);
  ~BatchRunner();

  // Batch mode on and off: the session's input built-ins refuse while it is on.
  void set_batch_mode_hook(std::function<void(bool)> hook) { batch_mode_hook_ = std::move(hook); }
  // Whether a stop was requested (the frame's Stop, Ctrl+C); asked between and inside items, never cleared here.
  void set_stop_requested(std::function<bool()> stop) { stop_requested_ = std::move(stop); }
  // The date-time written in the START and FINISH lines (the current one unless set).
  void set_clock(std::function<DateTime()> clock) { clock_ = std::move(clock); }

  // Command 171: asks for the batch file ("Open batch file:", "*.rbt") and runs it.
  BatchResult RunBatchFile(FileChooser& chooser);
  // Runs the batch file at `path` (the name as given is the one the report shows).
  BatchResult Run(const std::string& path);

 private:
  class LogFile;
  bool StartLog(const std::string& name, const std::string& batch_name);
  void FinishLog();
  void RunItem(std::string_view line);
  int CountErrors(const std::string& path, bool keep_going);
  bool StopRequested() const { return stop_requested_ && stop_requested_(); }
  void Alert(std::string_view what, std::string_view name);
  void Write(std::string_view text) { logs_.AppendLogText(text); }
  void Break(int count = 1) {
    for (int i = 0; i < count; ++i) logs_.EndLogLine();
  }
  std::string Now() const;

  Debugger& debugger_;
  Interpreter& interpreter_;
  ErrorReport& report_;
  Logs& logs_;
  MessageBoxes& boxes_;
  std::function<void(bool)> batch_mode_hook_;
  std::function<bool()> stop_requested_;
  std::function<DateTime()> clock_;
  LogFile* log_ = nullptr;
  BatchCounts counts_;
  BatchResult result_;
};

}  // namespace tessarin
