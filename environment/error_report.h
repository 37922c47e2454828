// The error report: how every message of a run reaches the user. Errors and stops leave their record in the
// Error Log (a location block once per run, then one line per message) and in the run report, which tells
// the rest of the environment whether the last run ended normally, was stopped, was aborted or failed.
// Questions and alerts go through the message boxes. Nothing here throws; a report never stops the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics.h"
#include "log_sink.h"
#include "message_boxes.h"
#include "message_codes.h"
#include "run_context.h"

namespace tessarin {

// The report state of the run command in progress or last finished.
struct RunReport {
  // 0: nothing reported in this run; -1: an error or a stop has been reported (the interpreter unwinds);
  // 2: the run is being abandoned without an error.
  std::int16_t error_pending = 0;
  bool outcome_error = false;
  bool outcome_stopped = false;
  bool outcome_aborted = false;
  // Every error message of the run command, separated by CR LF.
  std::string error_text;
  // Column of the mark within the statement text without its leading blanks and tabs; -1 when the source
  // line was not available.
  std::int16_t marker_column = -1;
  bool changed_while_suspended = false;
  bool error_box_open = false;
  bool debugger_refreshed = false;
};

// One message of a run as a record, for the windows that go to its place: the Error Log's text keeps the
// readable form, this keeps the parts.
struct ErrorRecord {
  std::string source;     // the source's location name as the "At" line gives it; empty outside a run
  std::string procedure;  // "PROC name" or "FUNC name" when the place is inside one
  int line = 0;           // 1-based line in the source; 0 when unknown
  int column = -1;        // 0-based column of the marked token within `statement`; -1 when not available
  std::string statement;  // the statement's text from its first character to the end of its source line
  MessageCode code = 0;   // 0: a text given as it is
  std::string text;
  bool stop = false;      // a stop or an abort rather than an error
};

// Splits an "At" line's location ("PROC name, line 3 in \"file.tsn\"") into the record's source, procedure
// and line. False when the text has another form.
bool ParseFrameLocation(std::string_view location, ErrorRecord* record);

// The windows that show the outcome of a run command. Without them (a run without a display) the outcome
// is only recorded, and a failure beeps.
class RunOutcomeDisplay {
 public:
  virtual ~RunOutcomeDisplay() = default;
  // The modal error box with the run's error text; returns when it closes.
  virtual void ShowErrorBox(std::string_view error_text) = 0;
  // Shows, restores and activates the Error Log window and scrolls its caret into view.
  virtual void ShowErrorLog() = 0;
  // Refreshes the debugger's status display as not running.
  virtual void ShowDebuggerNotRunning() = 0;
};

class ErrorReport final : public Diagnostics {
 public:
  // The error text is a block with a 16-bit length: text beyond this is dropped.
  static constexpr std::size_t kErrorTextLimit = 65535;

  ErrorReport(RunContext& run_context, LogSink& error_log, MessageBoxes& message_boxes);

  // Diagnostics.
  bool Raise(MessageCode code, MessageArg first = {}, MessageArg second = {}) override;
  void Warn(MessageCode code, MessageArg first = {}, MessageArg second = {}) override;
  bool ReportStop(bool aborted) override;
  bool ErrorPending() const override { return report_.error_pending != 0; }
  void ClearErrorPending() override { report_.error_pending = 0; }
  bool ProgramRunning() const override { return run_context_.ProgramRunning(); }

  // Appends the text to the error text and writes the error record into the Error Log. Returns false.
  bool ReportError(std::string_view text);
  bool RaiseError(MessageCode code, MessageArg first = {}, MessageArg second = {}) {
    return Raise(code, first, second);
  }
  void ReportWarning(std::string_view text);
  void RaiseWarning(MessageCode code, MessageArg first = {}, MessageArg second = {}) { Warn(code, first, second); }

  // Raises "FATAL: %s" with the text, then asks whether to exit (No the default). On Yes the fatal-exit
  // hook ends the process at once. Returns false so that the caller goes on as for an ordinary error.
  bool FatalError(std::string_view text);
  bool FatalErrorCode(MessageCode code);

  // Alerts and questions with the code's text formatted with the arguments.
  void AlertBox(MessageCode code, MessageArg first = {}, MessageArg second = {});
  // RaiseError while a program runs, else AlertBox. Returns false.
  bool RaiseOrAlert(MessageCode code, MessageArg first = {}, MessageArg second = {});
  // While a program runs: one beep, then RaiseWarning; else AlertBox.
  void WarnOrAlert(MessageCode code, MessageArg first = {}, MessageArg second = {});
  bool AskYesNo(bool default_no, MessageCode code, MessageArg argument = {});
  YesNoCancel AskYesNoCancel(int default_selector, MessageCode code, MessageArg argument = {});
  bool AskRetryCancel(MessageCode code, MessageArg argument = {});

  // Before a run command: clears the outcome flags and the error text.
  void ClearRunReport();
  // After a run command; succeeded is false only when the run failed and it was neither stopped nor aborted.
  void ShowRunOutcome(bool succeeded);
  // A nested run (an instant command while a program is suspended) saves the whole report before
  // ClearRunReport and restores it afterwards.
  RunReport SaveRunReport() const { return report_; }
  void RestoreRunReport(RunReport saved) { report_ = std::move(saved); }

  const RunReport& run_report() const { return report_; }
  std::int16_t error_pending() const { return report_.error_pending; }
  void set_error_pending(std::int16_t pending) { report_.error_pending = pending; }
  void set_changed_while_suspended(bool changed) { report_.changed_while_suspended = changed; }
  void set_debugger_refreshed(bool refreshed) { report_.debugger_refreshed = refreshed; }

  // The caption of alert boxes.
  void set_application_title(std::string title) { application_title_ = std::move(title); }
  // The windows that show a run's outcome; null for none.
  void set_outcome_display(RunOutcomeDisplay* display) { outcome_display_ = display; }
  // Told of every error and stop of a run before its text reaches the Error Log.
  void set_record_observer(std::function<void(const ErrorRecord&)> observer) { record_observer_ = std::move(observer); }
  // Whether the debugger is shown, when the environment knows better than the run context.
  void set_debugger_shown(std::function<bool()> shown) { debugger_shown_ = std::move(shown); }
  // Called when the user chooses to exit after a fatal error; ends the process unless replaced.
  void set_fatal_exit(std::function<void()> fatal_exit) { fatal_exit_ = std::move(fatal_exit); }

 private:
  // Writes the location block (once per run) when a run frame exists, a program runs and nothing has been
  // reported yet. Returns whether it was written.
  bool WriteLocationBlock(bool with_marked_line, std::string* hint);
  void WriteMarkedLine(const ReportLine& line, std::string* hint);
  void AppendErrorText(std::string_view text);
  void TellRecord(MessageCode code, std::string_view text, bool stop);
  bool DebuggerShown() const { return debugger_shown_ ? debugger_shown_() : run_context_.DebuggerShown(); }

  RunContext& run_context_;
  LogSink& error_log_;
  MessageBoxes& message_boxes_;
  RunOutcomeDisplay* outcome_display_ = nullptr;
  std::function<void()> fatal_exit_;
  std::function<void(const ErrorRecord&)> record_observer_;
  std::function<bool()> debugger_shown_;
  MessageCode raising_ = 0;  // the code of the message being reported
  std::string application_title_ = "Tessarin";
  RunReport report_;
};

}  // namespace tessarin
