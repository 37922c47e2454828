// Logs: the text tools that PRINT writes into and error reports are written into. Two always exist, the Print Log
// (-1) and the Error Log (-2); programs create numbered ones with LogNew. This holds the Log's text, the one line
// buffer that collects a line before it is handed to a Log, the four roles that decide where text goes (current
// output Log, default Print Log, Error Log destination, selected Log), the PRINT family of statements and the Log
// built-ins.
//
// A Log's text is kept here as the model; a window that shows it reads it from the Log's state. Where a Log's
// flushed lines must also leave the process (standard output and error in a run without windows), an echo sink
// receives them as they are flushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "builtin_dispatch.h"
#include "formats.h"
#include "log_sink.h"
#include "machine.h"
#include "system_values.h"
#include "tool_registry.h"

namespace tessarin {

// What happened to a Log's text, for the window that shows it.
enum class LogChange : std::uint8_t { Appended, Cleared, Replaced };

class LogObserver {
 public:
  virtual ~LogObserver() = default;
  // Appended: `text` is what was added at the end; Replaced: `text` is the whole new text; Cleared: empty.
  virtual void LogChanged(LogChange change, std::string_view text) = 0;
};

// The text of one Log: lines separated by CR LF. Changes go through Append, Clear and Replace so that the
// Log's window (its observer) follows them.
class LogState final : public ToolState {
 public:
  std::string text;
  LogObserver* observer = nullptr;

  void Append(std::string_view piece) {
    text.append(piece);
    if (observer != nullptr && !piece.empty()) observer->LogChanged(LogChange::Appended, piece);
  }
  void Clear() {
    text.clear();
    if (observer != nullptr) observer->LogChanged(LogChange::Cleared, {});
  }
  void Replace(std::string whole) {
    text = std::move(whole);
    if (observer != nullptr) observer->LogChanged(LogChange::Replaced, text);
  }
  // Receives every piece of text flushed into this Log (none: the text stays in the Log only).
  LogSink* echo = nullptr;
  // With an echo: the Log's text is cleared once it passes this many characters, so that output can go on
  // without limit (0: never).
  std::size_t clear_past = 0;

  void ClearAll() override { Clear(); }
};

// A Log's address: its number and the Form that holds it (0: the MDI area).
struct LogAddress {
  std::int16_t number = 0;
  std::int16_t form = 0;
};

class Logs final : public BuiltinFamily {
 public:
  static constexpr std::size_t kDefaultCapacity = 32767;
  static constexpr int kPrintLogNumber = -1;
  static constexpr int kErrorLogNumber = -2;
  static constexpr int kMaxPrintItems = 128;

  Logs(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
       SystemValues& system, const FormatLists& formats, StopPoll& poll);

  // Creates the Print Log and the Error Log (start-up).
  void CreatePredefinedLogs();
  // The most characters a Log's text holds (a setting; 32767 by default).
  void set_capacity(std::size_t capacity) { capacity_ = capacity; }
  // Where WarnOrAlert goes (the error report's; without it the warning is raised as a warning).
  void set_warn_or_alert(std::function<void(MessageCode)> warn) { warn_or_alert_ = std::move(warn); }
  // Where LPRINT and LROWPRINT write (none: they report that printing is not available).
  void set_printer(class PrintEngine* printer) { printer_ = printer; }
  // Attaches an echo to a predefined Log (see LogState).
  void SetEcho(int number, LogSink* echo, std::size_t clear_past);

  // While the batch test runner works, every piece of text flushed into any Log also goes here (lines end in
  // CR LF); null when no batch runs.
  void set_batch_log(LogSink* batch_log) { batch_log_ = batch_log; }

  // ---- Operations offered to the rest of the environment ----
  // The current output Log, re-established when it has gone; null when not even the Print Log exists.
  ToolRecord* CurrentOutputLog();
  // Flushes the line buffer, makes the Log the current output Log and returns the previous one.
  ToolId SetCurrentLog(ToolId log);
  // Feeds text through the line buffer into the current output Log; false when a Log could not take it.
  bool AppendLogText(std::string_view text);
  // Ends the pending line (CR LF) and flushes it.
  bool EndLogLine();
  // Hands the pending text to the current output Log; false when the Log is full or there is none.
  bool FlushLogLine();
  static void ClearLogText(ToolRecord& log);

  // The PRINT family (PRINT, ROWPRINT, LPRINT, LROWPRINT). False when the run has been stopped.
  bool ExecutePrint(Machine& machine, int statement, std::span<const OperandEntry> list);

  // RESET with _SysVar: _OutputWidth back to 512 and the roles to the predefined Logs.
  void ResetRoles();
  // _OutputWidth changed: the pending text is flushed first.
  void SetOutputWidth(int width);

  // The Error Log destination and the default Print Log, as SetSys and QSys see them.
  LogAddress error_destination() const { return error_address_; }
  // SetSys with _PrintLog: the Log becomes the default Print Log and the current output Log.
  void SetDefaultPrintLog(ToolRecord& log, LogAddress address);
  // SetSys with _ErrorLog: the Log becomes the Error Log destination.
  void SetErrorDestination(ToolRecord& log, LogAddress address);
  LogAddress default_print_log() const { return print_address_; }
  ToolRecord* selected() const;

  // Saves the Log's text to a file (UTF-8, lines ending in CR LF), replacing it only once the new file is
  // complete. On failure *error says why.
  static bool SaveLog(const ToolRecord& log, const std::string& path, std::string* error);

  // The text of a Log (empty for a tool that is not a Log).
  static std::string_view TextOf(const ToolRecord& log);
  // The pending text of the line buffer.
  std::string_view pending() const { return line_; }

  // The Log built-ins: procedures 180..183, functions 180..183.
  bool Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) override;
  bool Procedure(Machine& machine, int number, const ArgumentList& arguments) override;

  // The text sink the error report writes through: each line goes to the Error Log destination and the current
  // output Log is restored afterwards. A form feed in a message never clears the Error Log.
  LogSink& error_writer() { return error_writer_; }

 private:
  class ErrorWriter final : public LogSink {
   public:
    explicit ErrorWriter(Logs& logs) : logs_(logs) {}
    void AppendText(std::string_view text) override;
    void EndLine() override;

   private:
    void Enter();
    Logs& logs_;
    bool entered_ = false;
    ToolId previous_ = 0;
  };

  bool IsLog(const ToolRecord* tool) const;
  ToolRecord* FindLog(LogAddress address) const;
  void OnDestroy(ToolRecord& tool);
  bool Poll();

  bool LogNew(Machine& machine, const ArgumentList& arguments);
  bool LogSelect(const ArgumentList& arguments);
  bool LogQStr(Machine& machine, const ArgumentList& arguments, ValueId result);
  ToolRecord* SelectedOrRaise();

  ToolRegistry& registry_;
  ToolCommands& commands_;
  ArgumentChecks& checks_;
  Diagnostics& diagnostics_;
  SystemValues& system_;
  const FormatLists& formats_;
  StopPoll& poll_;
  std::function<void(MessageCode)> warn_or_alert_;
  LogSink* batch_log_ = nullptr;
  ErrorWriter error_writer_{*this};

  class PrintEngine* printer_ = nullptr;
  std::size_t capacity_ = kDefaultCapacity;
  std::string line_;  // the line buffer's pending text
  bool after_cr_ = false;
  ToolId current_ = 0;
  ToolId default_print_ = 0;
  LogAddress print_address_{kPrintLogNumber, 0};
  ToolId error_destination_ = 0;
  LogAddress error_address_{kErrorLogNumber, 0};
  ToolId selected_ = 0;
};

}  // namespace tessarin
