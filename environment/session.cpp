// The headless session and the hand-over of statements and built-ins to their owners. Families that have not
// been built yet answer with one clear message naming what is missing.
#include "session.h"

#include <optional>
#include <vector>

#include "builtin_names.h"
#include "file_names.h"
#include "program_file.h"
#include "program_files.h"
#include "text_encoding.h"
#include "scanner.h"

namespace tessarin {

namespace {
// In a session without windows the Print Log and the Error Log start afresh once past this many characters; their
// echoes keep the whole output.
constexpr std::size_t kEchoedLogLimit = 10000;
}  // namespace

Session::Session(Host& host, LogSink* print_echo, LogSink* error_echo)
    : Session(nullptr, &host, print_echo, error_echo) {}

Session::Session(LogSink& print_echo, LogSink& error_echo, MessageBoxes& message_boxes)
    : Session(std::make_unique<HeadlessHost>(&message_boxes), nullptr, &print_echo, &error_echo) {}

Session::Session(std::unique_ptr<HeadlessHost> own_host, Host* host, LogSink* print_echo, LogSink* error_echo)
    : own_host_(std::move(own_host)), host_(host != nullptr ? *host : *own_host_),
      report_(interpreter_, error_forward_, host_.message_boxes()), interpreter_(report_, *this),
      procedures_(interpreter_, *this, host_.message_boxes()),
      builtins_(interpreter_.store(), report_, interpreter_.operators(), interpreter_),
      strings_(builtins_.checks(), interpreter_.system(), interpreter_, host_.clipboard(), &formats_),
      statistics_(builtins_.checks(), interpreter_.system(), interpreter_),
      element_functions_(interpreter_.store(), report_, interpreter_, interpreter_.faults()),
      vectors_(procedures_.random(), interpreter_),
      tools_(host_.windows(), report_),
      tool_commands_(tools_, builtins_.checks(), report_, interpreter_.store(), *this),
      logs_(tools_, tool_commands_, builtins_.checks(), report_, interpreter_.system(), formats_, interpreter_),
      externals_(interpreter_.store(), report_),
      font_service_(screen_fonts_),
      fonts_(tools_, tool_commands_, builtins_.checks(), report_, font_service_, interpreter_),
      sheets_(tools_, tool_commands_, builtins_.checks(), report_, interpreter_.store(), formats_, font_service_,
              host_.message_boxes(), &interpreter_.system().century_split),
      boards_(tools_, tool_commands_, builtins_.checks(), report_, interpreter_.store(), formats_, font_service_),
      files_(tools_, builtins_.checks(), interpreter_.system(), host_.message_boxes()),
      transfer_(files_, builtins_.checks(), interpreter_.system(), formats_, interpreter_.faults(), interpreter_),
      system_family_(vectors_, builtins_.checks(), interpreter_.system(), formats_, logs_, tools_, interpreter_.faults(),
                     frame_, host_.file_dialogs()),
      charts_(tools_, tool_commands_, builtins_.checks(), report_, interpreter_.store(), font_service_),
      print_engine_(font_service_, report_, host_.message_boxes(), interpreter_),
      tool_printing_(print_engine_, font_service_, report_, host_.windows(), sheets_) {
  externals_.set_library_search([this](const std::string& name) { return FindOnProgramPath(name); });
  interpreter_.system().ResetToDefaults("");
  logs_.set_warn_or_alert([this](MessageCode code) { report_.WarnOrAlert(code); });
  logs_.CreatePredefinedLogs();
  if (print_echo != nullptr) logs_.SetEcho(Logs::kPrintLogNumber, print_echo, kEchoedLogLimit);
  if (error_echo != nullptr) logs_.SetEcho(Logs::kErrorLogNumber, error_echo, kEchoedLogLimit);
  procedures_.set_input_source(host_.input());
  procedures_.set_message_loop(&host_.message_loop());
  if (host_.message_loop().HasWindows()) polled_loop_ = &host_.message_loop();
  procedures_.set_processes(&host_.processes());
  element_functions_.set_clock(&host_.clock());
  error_forward_.target = &logs_.error_writer();
  builtins_.RegisterFamily(family::kLogs, &logs_);
  files_.set_transfer(&transfer_);
  // With windows a user can be asked to retry a File that cannot be reopened.
  files_.set_interactive(host_.message_loop().HasWindows());
  builtins_.RegisterFamily(family::kFiles, &files_);
  procedures_.set_reset_hook([this](int flags) { ResetTools(flags); });
  builtins_.RegisterFamily(family::kStrings, &strings_);
  builtins_.RegisterFamily(family::kStrings + 1, &strings_);
  builtins_.RegisterFamily(family::kStatistics, &statistics_);
  builtins_.RegisterFamily(family::kSystem, &system_family_);
  system_family_.set_dialogs_shown([this] { return host_.message_loop().HasWindows(); });
  system_family_.set_source_name([this]() -> std::string {
    const CallFrame* frame = interpreter_.machine().top_frame();
    const Source* source = frame != nullptr ? interpreter_.sources().Get(frame->source) : nullptr;
    return source != nullptr ? source->name() : std::string();
  });
  interpreter_.set_element_functions(&element_functions_);
  interpreter_.set_poll_interval(kPollInterval);
  builtins_.RegisterFamily(family::kFonts, &fonts_);
  builtins_.RegisterFamily(family::kSheets, &sheets_);
  builtins_.RegisterFamily(family::kBoards, &boards_);
  for (int k = 0; k < 3; ++k) builtins_.RegisterFamily(family::kCharts + k, &charts_);
  logs_.set_printer(&print_engine_);
  procedures_.set_lflush([this] { return print_engine_.EndDocument(); });
  tool_commands_.set_print_hook([this](ToolRecord& tool, int flags, const std::array<std::int16_t, 4>& codes) {
    return tool_printing_.PrintTool(tool, flags, codes);
  });
}

Session::~Session() {
  error_forward_.target = nullptr;
  tools_.ClearTools(-1, /*shutting_down=*/true);
}

void Session::ResetTools(int flags) {
  if (flags & reset_flag::kSystemValues) {
    // A reset of the system values ends the printer document.
    print_engine_.EndDocument();
    logs_.ResetRoles();
    // With the variables gone, formats added by SetFormat can go too.
    if (flags & reset_flag::kVariables) formats_.Rebuild();
    else formats_.ResetDefaults();
  }
  tools_.ClearTools(flags);
  // Forms and procedures cleared together free the libraries loaded for EXTERNAL declarations.
  if ((flags & ClearFlagOf(ToolKind::Form)) && (flags & reset_flag::kProcedures)) externals_.FreeLibraries();
}

bool Session::RunProgramText(const std::string& name, std::string text) {
  report_.ClearRunReport();
  int source = interpreter_.sources().Add(SourceKind::ProgramFile, name, std::move(text));
  polls_ = 0;
  stop_requested_.store(false);
  TellRunState(RunState::kRunning);
  bool ok = interpreter_.RunSource(source);
  // The run is over before its outcome is shown (the program is reset right after).
  TellRunState(RunState::kIdle);
  bool stopped = report_.run_report().outcome_stopped || report_.run_report().outcome_aborted;
  report_.ShowRunOutcome(ok || stopped);
  logs_.FlushLogLine();
  interpreter_.ResetInterpreter();
  interpreter_.sources().RemoveIfUnused(source);
  return ok;
}

bool Session::RunInstantText(std::string text) {
  RunReport saved = report_.SaveRunReport();
  report_.ClearRunReport();
  int source = interpreter_.sources().Add(SourceKind::CommandText, "Instant Cmd", std::move(text));
  polls_ = 0;
  stop_requested_.store(false);
  TellRunState(RunState::kRunning);
  bool ok = interpreter_.RunInstantCommand(source);
  logs_.FlushLogLine();
  report_.RestoreRunReport(saved);
  interpreter_.sources().RemoveIfUnused(source);
  TellRunState(interpreter_.suspended() ? RunState::kSuspended : RunState::kIdle);
  return ok;
}

bool Session::RunCommand(const std::string& kind, const std::string& text) {
  const bool nested = interpreter_.suspended();
  RunReport saved;
  if (nested) saved = report_.SaveRunReport();
  report_.ClearRunReport();
  polls_ = 0;
  stop_requested_.store(false);
  TellRunState(RunState::kRunning);
  bool ok = interpreter_.RunCommandText(kind, text);
  TellRunState(interpreter_.suspended() ? RunState::kSuspended : RunState::kIdle);
  bool stopped = report_.run_report().outcome_stopped || report_.run_report().outcome_aborted;
  report_.ShowRunOutcome(ok || stopped);
  logs_.FlushLogLine();
  if (nested) report_.RestoreRunReport(saved);
  return ok;
}

bool Session::PollStop() {
  // Asked before every statement: the host keeps its windows alive (the desktop throttles this), then a plain
  // read first, the exchange only when a Stop is there.
  if (polled_loop_ != nullptr) polled_loop_->Poll();
  if (stop_requested_.load(std::memory_order_relaxed) && stop_requested_.exchange(false)) return true;
  if (poll_budget_ != 0 && ++polls_ > poll_budget_) return true;
  return false;
}

bool Session::ExecutePrint(Machine& machine, int statement, std::span<const OperandEntry> list) {
  return logs_.ExecutePrint(machine, statement, list);
}

bool Session::RunStatementProcedure(Machine& machine, int statement, const ArgumentList& arguments) {
  // RUN and EXECUTE never come here: the machine enters their macro levels itself.
  if (StatementProcedures::Handles(statement)) return procedures_.Run(machine, statement, arguments);
  return machine.diagnostics().Raise(msg::UnknownStatementProcedure);
}

int Session::OpenRunFile(Machine& machine, const std::string& name) {
  // Along the program search path (_MacroDir), with the default extension: the full path of the first
  // candidate that exists.
  std::optional<std::string> path =
      FindExistingFile(ResolveFileName(interpreter_.system().macro_dir, name, kProgramExtension, /*search=*/true));
  Diagnostics& diagnostics = machine.diagnostics();
  if (!path) {
    diagnostics.Raise(msg::UnableAccessS, name);
    return 0;
  }
  SourceTable& sources = interpreter_.sources();
  // A file already open, as a file or in a program window, is run from there.
  if (int open = sources.Find(SourceKind::ProgramFile, *path)) return open;
  if (int shown = sources.Find(SourceKind::WindowText, *path)) return shown;
  std::string bytes;
  switch (ReadProgramFileBytes(*path, &bytes)) {
    case ProgramFileResult::Read:
      break;
    case ProgramFileResult::UnableToAccess:
      diagnostics.Raise(msg::UnableAccessS, name);
      return 0;
    case ProgramFileResult::TooLarge:
      diagnostics.Raise(msg::TooLarge, name);
      return 0;
    case ProgramFileResult::UnableToRead:
      diagnostics.Raise(msg::UnableReadS, name);
      return 0;
  }
  // An encrypted file runs as an encrypted source.
  std::string text;
  bool encrypted = false;
  if (!DecodeProgramForRunning(bytes, program_file_key_, &text, &encrypted)) {
    diagnostics.Raise(msg::TooLarge, name);
    return 0;
  }
  return sources.Add(SourceKind::ProgramFile, *path, std::move(text), encrypted);
}

bool Session::DeclareExternal(Machine& machine, int list_index, std::span<const OperandEntry> values,
                              bool* wants_expression) {
  return externals_.Declare(machine, list_index, values, wants_expression);
}

bool Session::CallExternal(Machine&, ValueId procedure, const ArgumentList& arguments, ValueId* result) {
  return externals_.Call(procedure, arguments, result);
}

std::optional<std::string> Session::FindOnProgramPath(const std::string& name) {
  // Along the program search path (_MacroDir), as RUN looks for program files.
  std::string file = NativeSeparators(name);
  if (!file.empty() && file[0] == '/') return FindExistingFile(file);
  std::string_view list = interpreter_.system().macro_dir;
  while (!list.empty()) {
    std::size_t end = list.find(';');
    std::string folder = NativeSeparators(list.substr(0, end));
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (folder.empty()) continue;
    std::string candidate = folder == "." ? file : folder + (folder.back() == '/' ? "" : "/") + file;
    if (std::optional<std::string> path = FindExistingFile(candidate)) return path;
  }
  return std::nullopt;
}

bool Session::CallBuiltin(Machine& machine, int kind, int number, const ArgumentList& arguments, ValueId* result) {
  return builtins_.Call(machine, kind, number, arguments, result);
}

}  // namespace tessarin
