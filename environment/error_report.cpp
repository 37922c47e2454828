// The error report: error records in the Error Log, the marked source line, stops, warnings, fatal errors,
// alerts and questions, and the run report.
#include "error_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "message_format.h"
#include "text_encoding.h"

namespace tessarin {

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kInternalErrorPrefix = "Internal error";
// The longest line a Log holds before it breaks it (the widest output width). A marked line is kept within it, so
// that its marker is never broken off onto a line of its own.
constexpr std::size_t kLongestLogLine = 512;
constexpr std::string_view kMarkBefore = " ?->";
constexpr std::string_view kMarkAfter = "<-? ";
constexpr std::string_view kMarkAtEnd = "<-?";

bool IsLeadingSpace(char c) { return c == ' ' || c == '\t'; }
bool IsAboveBlank(char c) { return static_cast<unsigned char>(c) > ' '; }

std::int16_t ToMarkerColumn(std::size_t column) {
  return static_cast<std::int16_t>(std::min<std::size_t>(column, std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

ErrorReport::ErrorReport(RunContext& run_context, LogSink& error_log, MessageBoxes& message_boxes)
    : run_context_(run_context),
      error_log_(error_log),
      message_boxes_(message_boxes),
      fatal_exit_([] {
        std::fflush(nullptr);
        std::_Exit(70);
      }) {}

bool ParseFrameLocation(std::string_view location, ErrorRecord* record) {
  std::size_t at = 0;
  if (location.starts_with("PROC ") || location.starts_with("FUNC ")) {
    at = location.find(", line ");
    if (at == std::string_view::npos) return false;
    record->procedure = std::string(location.substr(0, at));
    at += 2;
  }
  if (location.substr(at, 5) != "line ") return false;
  at += 5;
  int line = 0;
  while (at < location.size() && location[at] >= '0' && location[at] <= '9' && line < 1000000) {
    line = line * 10 + (location[at++] - '0');
  }
  constexpr std::string_view kIn = " in \"";
  if (line == 0 || location.substr(at, kIn.size()) != kIn || !location.ends_with('"')) return false;
  at += kIn.size();
  record->line = line;
  record->source = std::string(location.substr(at, location.size() - at - 1));
  return true;
}

bool ErrorReport::Raise(MessageCode code, MessageArg first, MessageArg second) {
  std::string text = FormatMessage(code, first, second);
  // A user's own text passed with code 0 is never taken for an internal consistency failure.
  if (code != 0 && std::string_view(text).starts_with(kInternalErrorPrefix)) return FatalError(text);
  raising_ = code;
  bool result = ReportError(text);
  raising_ = 0;
  return result;
}

void ErrorReport::TellRecord(MessageCode code, std::string_view text, bool stop) {
  if (!record_observer_) return;
  ErrorRecord record;
  record.code = code;
  record.text = std::string(text);
  record.stop = stop;
  if (run_context_.HasRunFrame() && run_context_.ProgramRunning()) {
    ParseFrameLocation(PathText(run_context_.FrameLocation()), &record);
    if (!stop && !run_context_.TopFrameEncrypted()) {
      ReportLine line = run_context_.CurrentReportLine();
      if (line.state == ReportLine::State::Available) {
        std::string_view statement = line.text;
        record.statement = std::string(statement.substr(0, std::min(statement.size(), statement.find_first_of("\r\n"))));
        record.column = std::clamp<int>(line.error_column, 0, static_cast<int>(record.statement.size()));
      }
    }
  }
  record_observer_(record);
}

void ErrorReport::Warn(MessageCode code, MessageArg first, MessageArg second) {
  ReportWarning(FormatMessage(code, first, second));
}

void ErrorReport::AppendErrorText(std::string_view text) {
  std::string& error_text = report_.error_text;
  std::size_t room = kErrorTextLimit - std::min(kErrorTextLimit, error_text.size());
  if (!error_text.empty()) {
    if (room < kLineBreak.size()) return;
    error_text += kLineBreak;
    room -= kLineBreak.size();
  }
  error_text.append(text.substr(0, room));
}

bool ErrorReport::ReportError(std::string_view text) {
  TellRecord(raising_, text, /*stop=*/false);
  AppendErrorText(text);
  std::string hint;
  WriteLocationBlock(/*with_marked_line=*/true, &hint);
  error_log_.AppendText(text);
  error_log_.EndLine();
  if (!hint.empty()) {
    error_log_.AppendText(hint);
    error_log_.EndLine();
  }
  return false;
}

bool ErrorReport::WriteLocationBlock(bool with_marked_line, std::string* hint) {
  if (!run_context_.HasRunFrame() || !run_context_.ProgramRunning() || report_.error_pending != 0) return false;
  report_.error_pending = -1;
  error_log_.EndLine();
  int frame_index = run_context_.TopRunFrameIndex();
  std::string location = frame_index > 0 ? "At (" + std::to_string(frame_index - 1) + ") " : std::string("At ");
  // The source's name is a file's path, as the file system spells it.
  location += PathText(run_context_.FrameLocation());
  error_log_.AppendText(location);
  error_log_.EndLine();
  if (with_marked_line) {
    WriteMarkedLine(run_context_.CurrentReportLine(), hint);
    error_log_.EndLine();
  }
  return true;
}

void ErrorReport::WriteMarkedLine(const ReportLine& line, std::string* hint) {
  // The text of an encrypted source is never written, whatever the frame offers.
  if (line.state != ReportLine::State::Available || run_context_.TopFrameEncrypted()) {
    bool at_end = line.state == ReportLine::State::AtEnd && !run_context_.TopFrameEncrypted();
    error_log_.AppendText(at_end ? "**** EOF ****" : "**** unable to get source ****");
    report_.marker_column = -1;
    return;
  }
  // The statement's text runs to the end of its source line; a line end that came along is not part of it.
  std::string_view text = line.text;
  text = text.substr(0, std::min(text.size(), text.find_first_of("\r\n")));
  // The column and length come from the scanner; they are kept within the text whatever they say.
  std::size_t column = static_cast<std::size_t>(std::clamp<long long>(line.error_column, 0, text.size()));
  std::size_t token_length =
      static_cast<std::size_t>(std::clamp<long long>(line.token_length, 0, text.size() - column));

  std::string_view before = text.substr(0, column);
  std::string_view from_column = text.substr(column);
  std::string marked;
  if (std::any_of(from_column.begin(), from_column.end(), IsAboveBlank)) {
    // Too long for one line of the Log: the rest after the token goes first, then the start of the line (what
    // stands next to the marker tells most), and only then the token's own end.
    std::string_view token = from_column.substr(0, token_length);
    std::string_view rest = from_column.substr(token_length);
    std::size_t room = kLongestLogLine - kMarkBefore.size() - kMarkAfter.size();
    token = token.substr(0, room);
    room -= token.size();
    if (before.size() > room) before.remove_prefix(before.size() - room);
    room -= before.size();
    rest = rest.substr(0, room);
    marked.append(before).append(kMarkBefore).append(token).append(kMarkAfter).append(rest);
  } else {
    // After "Line too long." the mark stands where the line became too long, at the end of what was read.
    before = before.substr(0, kLongestLogLine - kMarkAtEnd.size());
    marked.append(before).append(kMarkAtEnd);
  }
  error_log_.AppendText(marked);

  std::size_t leading = 0;
  while (leading < text.size() && IsLeadingSpace(text[leading])) ++leading;
  report_.marker_column = ToMarkerColumn(column - std::min(column, leading));

  if (report_.changed_while_suspended && !line.statement_starts_line) {
    *hint = LoadMessage(msg::ChangedWhileRunningHint);
    AppendErrorText(*hint);
  }
}

void ErrorReport::ReportWarning(std::string_view text) {
  std::string line = "Warning: ";
  line += text;
  error_log_.AppendText(line);
  error_log_.EndLine();
}

bool ErrorReport::FatalError(std::string_view text) {
  ReportError(FormatMessage(msg::Fatal, text));
  if (message_boxes_.AskYesNo(/*default_no=*/true, FormatMessage(msg::FatalExitQuestion, text)) && fatal_exit_) {
    fatal_exit_();
  }
  return false;
}

bool ErrorReport::FatalErrorCode(MessageCode code) { return FatalError(LoadMessage(code)); }

bool ErrorReport::ReportStop(bool aborted) {
  if (!run_context_.HasRunFrame() || !run_context_.ProgramRunning() || report_.error_pending != 0) return false;
  if (run_context_.TopFrameEncrypted()) return Raise(msg::ProgramStoppedInEncryptedFile);
  std::string text = LoadMessage(aborted ? msg::StatementAborted : msg::ProgramStopped);
  if (!report_.outcome_stopped && !report_.outcome_aborted && !DebuggerShown()) {
    message_boxes_.AlertBox(text, application_title_);
  }
  report_.outcome_stopped = !aborted;
  report_.outcome_aborted = aborted;
  TellRecord(aborted ? msg::StatementAborted : msg::ProgramStopped, text, /*stop=*/true);
  WriteLocationBlock(/*with_marked_line=*/false, nullptr);
  error_log_.AppendText(text);
  error_log_.EndLine();
  return false;
}

void ErrorReport::AlertBox(MessageCode code, MessageArg first, MessageArg second) {
  message_boxes_.AlertBox(FormatMessage(code, first, second), application_title_);
}

bool ErrorReport::RaiseOrAlert(MessageCode code, MessageArg first, MessageArg second) {
  if (run_context_.ProgramRunning()) return Raise(code, first, second);
  AlertBox(code, first, second);
  return false;
}

void ErrorReport::WarnOrAlert(MessageCode code, MessageArg first, MessageArg second) {
  if (run_context_.ProgramRunning()) {
    message_boxes_.Beep();
    Warn(code, first, second);
  } else {
    AlertBox(code, first, second);
  }
}

bool ErrorReport::AskYesNo(bool default_no, MessageCode code, MessageArg argument) {
  return message_boxes_.AskYesNo(default_no, FormatMessage(code, argument));
}

YesNoCancel ErrorReport::AskYesNoCancel(int default_selector, MessageCode code, MessageArg argument) {
  return message_boxes_.AskYesNoCancel(default_selector, FormatMessage(code, argument));
}

bool ErrorReport::AskRetryCancel(MessageCode code, MessageArg argument) {
  return message_boxes_.AskRetryCancel(FormatMessage(code, argument));
}

void ErrorReport::ClearRunReport() {
  report_.outcome_error = false;
  report_.outcome_stopped = false;
  report_.outcome_aborted = false;
  report_.error_text.clear();
}

void ErrorReport::ShowRunOutcome(bool succeeded) {
  // The box is modal but the message loop still runs: a second outcome only beeps.
  if (report_.error_box_open) {
    message_boxes_.Beep();
    return;
  }
  if (!succeeded) {
    report_.outcome_error = true;
    if (DebuggerShown() && outcome_display_ != nullptr) {
      report_.error_box_open = true;
      outcome_display_->ShowErrorBox(report_.error_text);
      report_.error_box_open = false;
    } else {
      if (outcome_display_ != nullptr) outcome_display_->ShowErrorLog();
      message_boxes_.Beep();
    }
  }
  if (outcome_display_ != nullptr) outcome_display_->ShowDebuggerNotRunning();
  report_.debugger_refreshed = false;
}

}  // namespace tessarin
