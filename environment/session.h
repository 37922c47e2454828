// One session of the environment: the interpreter wired to its error report, the Print Log and Error Log
// destinations, and the owners of the statements that the core hands over. Every platform service comes from
// the Host it is given: the command line's --run mode, the tests and the fuzzer give the headless host, the
// environment's windows the desktop one. Views follow the run state through a RunStateObserver.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "builtin_dispatch.h"
#include "clipboard.h"
#include "data_files.h"
#include "element_functions.h"
#include "error_report.h"
#include "external_calls.h"
#include "font_device.h"
#include "font_service.h"
#include "fonts.h"
#include "formats.h"
#include "boards.h"
#include "headless_host.h"
#include "host.h"
#include "charts.h"
#include "print_engine.h"
#include "tool_printing.h"
#include "sheets.h"
#include "frame_placement.h"
#include "interpreter.h"
#include "log_sink.h"
#include "logs.h"
#include "scramble.h"
#include "message_boxes.h"
#include "statistics.h"
#include "statement_procedures.h"
#include "string_functions.h"
#include "system_family.h"
#include "tool_registry.h"
#include "transfer.h"
#include "vector_functions.h"

namespace tessarin {

// Where a run command of the session stands (RunState: kRunning when one starts; kSuspended or kIdle when it
// ends), for the windows that follow it.
class RunStateObserver {
 public:
  virtual ~RunStateObserver() = default;
  virtual void RunStateChanged(RunState state) = 0;
};

class Session final : public StatementOwners, private SetProcRunner {
 public:
  // A session over the given host. Every line flushed into the Print Log also goes to print_echo (when given),
  // every line of the Error Log to error_echo; an echoed Log is cleared once past 10000 characters, so a program
  // can print without limit.
  Session(Host& host, LogSink* print_echo, LogSink* error_echo);
  // A session over a headless host of its own, with the message boxes given.
  Session(LogSink& print_echo, LogSink& error_echo, MessageBoxes& message_boxes);
  ~Session() override;

  Host& host() { return host_; }
  void set_run_state_observer(RunStateObserver* observer) { run_state_observer_ = observer; }
  // Runs a tool's SetProc (the registry's shared actions call it).
  SetProcRunner& set_proc_runner() { return *this; }
  // The tool actions every family shares.
  ToolCommands& tool_commands() { return tool_commands_; }

  Interpreter& interpreter() { return interpreter_; }
  ErrorReport& report() { return report_; }
  // BEEP, IDLE, INPUT, LFLUSH, RANDOMIZE, RESET and SHELL; also the random generator.
  StatementProcedures& procedures() { return procedures_; }
  // Where INPUT reads its answers (none: every INPUT is cancelled).
  void set_input_source(InputSource* source) { procedures_.set_input_source(source); }
  // The families of built-ins register their handlers here.
  BuiltinDispatcher& builtins() { return builtins_; }
  // The headless host's clipboard and windows (a session made without a host of its own has none).
  HeadlessClipboard& clipboard() { return own_host_->clipboard(); }
  // The predefined format lists every variable takes its default format from.
  FormatLists& formats() { return formats_; }
  // The tools of the session (no display: window records only) and the Logs among them.
  ToolRegistry& tools() { return tools_; }
  HeadlessToolWindows& windows() { return own_host_->windows(); }
  Logs& logs() { return logs_; }
  // The EXTERNAL declarations and the libraries loaded for them.
  ExternalCalls& externals() { return externals_; }
  // Fonts, Sheets and Boards. Without a display the screen's fonts have fixed metrics.
  FontService& font_service() { return font_service_; }
  Fonts& fonts() { return fonts_; }
  Sheets& sheets() { return sheets_; }
  Boards& boards() { return boards_; }
  // The numbered data files and FileImport / FileExport.
  DataFiles& files() { return files_; }
  // SetSys and QSys, and the standard dialogs (none without windows: they refuse as in batch mode).
  SystemFamily& system_family() { return system_family_; }
  Charts& charts() { return charts_; }
  // Printing: the engine, and the printers it prints on (none: printing reports it is unavailable).
  PrintEngine& print_engine() { return print_engine_; }
  ToolPrinting& tool_printing() { return tool_printing_; }
  void set_printers(Printers* printers) { print_engine_.set_printers(printers); }

  // The key of the program file scramble, for encrypted files that RUN reads (a setting).
  void set_program_file_key(std::uint8_t key) { program_file_key_ = key; }

  // Runs a program's text as the program level of a run (as Go runs a program window's text), then resets
  // the interpreter. Returns true when the run ended normally.
  bool RunProgramText(const std::string& name, std::string text);

  // Runs a command text as an instant command on top of a stopped program (or of none). The stopped program's
  // run report (its error text, marker and outcome) is kept as it was. Returns true when the command succeeded.
  bool RunInstantText(std::string text);

  // Runs a command text with its command source ("Init Macro", "Execute Cmd", ...) as a run command: on top of a
  // suspended program as an instant command, else as a new run, with the outcome shown. True when it succeeded.
  bool RunCommand(const std::string& kind, const std::string& text);

  // A Stop request from outside (Ctrl+C); safe to set from a signal handler: the next statement polls.
  void RequestStop() {
    stop_requested_.store(true);
    interpreter_.machine().WakeAttention();
  }
  // Ends the run with a stop once this many statements and polls have passed (0 = no budget). With a budget
  // every statement polls, so that it runs out at the same statement whichever way the program is run.
  void set_poll_budget(std::uint64_t polls) {
    poll_budget_ = polls;
    interpreter_.set_poll_interval(polls != 0 ? 1 : kPollInterval);
  }
  // Without a budget the poll is asked once every this many statements; a Stop request wakes it at once.
  static constexpr int kPollInterval = 256;

  // StatementOwners.
  bool PollStop() override;
  bool ExecutePrint(Machine& machine, int statement, std::span<const OperandEntry> list) override;
  bool RunStatementProcedure(Machine& machine, int statement, const ArgumentList& arguments) override;
  int OpenRunFile(Machine& machine, const std::string& name) override;
  bool DeclareExternal(Machine& machine, int list_index, std::span<const OperandEntry> values,
                       bool* wants_expression) override;
  bool CallExternal(Machine& machine, ValueId procedure, const ArgumentList& arguments, ValueId* result) override;
  bool CallBuiltin(Machine& machine, int kind, int number, const ArgumentList& arguments, ValueId* result) override;
  bool QuickStringBuiltins() const override { return true; }

 private:
  // The file a library name names along the program search path, if any.
  std::optional<std::string> FindOnProgramPath(const std::string& name);
  Session(std::unique_ptr<HeadlessHost> own_host, Host* host, LogSink* print_echo, LogSink* error_echo);
  bool InvokeSetProc(SetProcValue& set_proc, const SetProcEvent& event) override {
    return interpreter_.InvokeSetProc(set_proc, event);
  }
  void TellRunState(RunState state) {
    if (run_state_observer_ != nullptr) run_state_observer_->RunStateChanged(state);
  }
  // RESET's part beyond the variables and system values: the Log roles, the format lists and the tools.
  void ResetTools(int flags);

  // The error report writes into the Error Log, which exists only once the Logs do.
  class ErrorLogForward final : public LogSink {
   public:
    void AppendText(std::string_view text) override {
      if (target != nullptr) target->AppendText(text);
    }
    void EndLine() override {
      if (target != nullptr) target->EndLine();
    }
    LogSink* target = nullptr;
  };

  std::unique_ptr<HeadlessHost> own_host_;
  Host& host_;
  MessageLoop* polled_loop_ = nullptr;  // the host's loop when it has windows to keep alive
  RunStateObserver* run_state_observer_ = nullptr;
  ErrorLogForward error_forward_;
  ErrorReport report_;
  Interpreter interpreter_;
  StatementProcedures procedures_;
  BuiltinDispatcher builtins_;
  FormatLists formats_;
  StringFunctions strings_;
  Statistics statistics_;
  ElementFunctionSet element_functions_;
  VectorFunctions vectors_;
  ToolRegistry tools_;
  ToolCommands tool_commands_;
  Logs logs_;
  ExternalCalls externals_;
  HeadlessFontDevice screen_fonts_;
  FontService font_service_;
  Fonts fonts_;
  Sheets sheets_;
  Boards boards_;
  DataFiles files_;
  DataTransfer transfer_;
  HeadlessFramePlacement frame_;
  SystemFamily system_family_;
  Charts charts_;
  PrintEngine print_engine_;
  ToolPrinting tool_printing_;
  std::atomic<bool> stop_requested_{false};
  std::uint64_t poll_budget_ = 0;
  std::uint8_t program_file_key_ = kDefaultScrambleKey;
  std::uint64_t polls_ = 0;
};

}  // namespace tessarin
