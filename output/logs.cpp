// Logs, the line buffer, the PRINT family and the Log built-ins.
#include "logs.h"

#include "print_engine.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "builtin_names.h"
#include "file_names.h"
#include "numeric.h"
#include "scanner.h"
#include "text_encoding.h"

namespace tessarin {

namespace {

constexpr char kShownForControl = 127;  // how a control character other than TAB appears in a Log
constexpr std::size_t kPieceLimit = 1024;
constexpr auto kOutputPollInterval = std::chrono::milliseconds(1000);

namespace fn = builtin_function;
namespace proc = builtin_procedure;

// One value of the print item list.
struct PrintItem {
  // An item without a value prints only its separator. ExecutePrint adds one when the item list is
  // empty, which is how a PRINT with nothing to print still ends its line.
  ValueId value = kNoValue;
  int separator = 0;  // 0 line break, 1 TAB, 2 nothing
};

// A value that is not shown on this row: a dummy of its type keeps the column's width.
FormatItem DummyOf(const ValueStore& store, ValueId id) {
  FormatItem item;
  item.type = store.type(id);
  item.format_index = store.format_ref(id);
  return item;
}

// Both ends belong to the range, so an array valid from 1 to 3 has a value on rows 1, 2 and 3 and
// a blank on row 4.
bool InRange(const ValueDesc& d, int index) { return index >= d.start_valid && index <= d.end_valid; }

}  // namespace

// ---- the writer of a direct sink ----

// Passes text on to the Log in pieces of at most 1024 characters that end after the first CR, polling for a
// user break at most once a second.
// LPRINT's text goes to the printer's line buffer.
class PrinterSinkWriter final : public SinkWriter {
 public:
  // The printer may be null, because ExecutePrint builds this writer for Log output too and then
  // leaves it unused. An LPRINT without a printer is refused before it gets that far.
  explicit PrinterSinkWriter(PrintEngine* printer) : printer_(printer) {}
  SinkStatus Write(std::string_view text) override {
    return printer_ != nullptr ? printer_->PrinterText(text) : SinkStatus::Ok;
  }

 private:
  PrintEngine* printer_;
};

class LogSinkWriter final : public SinkWriter {
 public:
  LogSinkWriter(Logs& logs, StopPoll& poll) : logs_(logs), poll_(poll), last_poll_(std::chrono::steady_clock::now()) {}

  SinkStatus Write(std::string_view text) override {
    while (!text.empty()) {
      // A piece normally ends at the limit or just after a CR. A LF directly behind the CR goes
      // along even past the limit: a CR at index 1023 gives n = 1024, and its LF makes it 1025.
      std::size_t n = std::min(text.size(), kPieceLimit);
      std::size_t cr = text.substr(0, n).find('\r');
      if (cr != std::string_view::npos) {
        n = cr + 1;
        if (n < text.size() && text[n] == '\n') ++n;
      }
      const auto now = std::chrono::steady_clock::now();
      // The poll comes before the piece is passed on, so a requested stop leaves this piece and
      // the rest of the text unwritten. The clock starts at construction, so short output never
      // polls here.
      if (now - last_poll_ > kOutputPollInterval) {
        last_poll_ = now;
        if (poll_.StopRequested()) return SinkStatus::Stopped;
      }
      if (!logs_.AppendLogText(text.substr(0, n))) return SinkStatus::LogFull;
      text.remove_prefix(n);
    }
    return SinkStatus::Ok;
  }

 private:
  Logs& logs_;
  StopPoll& poll_;
  std::chrono::steady_clock::time_point last_poll_;
};

// ---- the Logs ----

Logs::Logs(ToolRegistry& registry, ToolCommands& commands, ArgumentChecks& checks, Diagnostics& diagnostics,
           SystemValues& system, const FormatLists& formats, StopPoll& poll)
    : registry_(registry),
      commands_(commands),
      checks_(checks),
      diagnostics_(diagnostics),
      system_(system),
      formats_(formats),
      poll_(poll) {
  // The observer holds this object's address, so the object must still exist whenever the registry
  // reports a destroyed tool.
  registry_.AddDestroyObserver([this](ToolRecord& tool) { OnDestroy(tool); });
}

// Both Logs must exist before the registry places them. A Log that could not be created leaves id
// 0 in its roles, which the lookups treat as no Log.
void Logs::CreatePredefinedLogs() {
  auto make = [&](int number, const char* title) -> ToolId {
    ToolRecord* log = registry_.Create(ToolKind::Log, static_cast<std::int16_t>(number), 0, title, style::kDefaultTool);
    if (log == nullptr) return 0;
    registry_.AttachState(*log, std::make_unique<LogState>());
    log->kind_word_b = 16;
    return log->id;
  };
  default_print_ = current_ = make(kPrintLogNumber, "Print Log");
  error_destination_ = make(kErrorLogNumber, "Error Log");
  print_address_ = {kPrintLogNumber, 0};
  error_address_ = {kErrorLogNumber, 0};
  registry_.PlacePredefinedLogs();
}

// Does nothing when the Log does not exist. The echo is kept as a plain pointer and not owned, so
// it must outlive its use by FlushLogLine. A clear_past of 0 means the Log is not emptied on the
// echo's account.
void Logs::SetEcho(int number, LogSink* echo, std::size_t clear_past) {
  ToolRecord* log = FindLog({static_cast<std::int16_t>(number), 0});
  if (log == nullptr) return;
  auto* state = static_cast<LogState*>(log->state.get());
  state->echo = echo;
  state->clear_past = clear_past;
}

// The kind alone is not enough: a record has its kind from Create but its LogState only after
// AttachState. The static casts to LogState on results of FindLog and CurrentOutputLog rely on
// this check.
bool Logs::IsLog(const ToolRecord* tool) const {
  return tool != nullptr && tool->kind == ToolKind::Log && dynamic_cast<const LogState*>(tool->state.get()) != nullptr;
}

ToolRecord* Logs::FindLog(LogAddress address) const {
  ToolRecord* tool = registry_.Find(ToolKind::Log, address.number, address.form);
  return IsLog(tool) ? tool : nullptr;
}

// The view points into the Log's own text, so it must not be kept across an append or a clear. A
// tool without a LogState gives an empty view.
std::string_view Logs::TextOf(const ToolRecord& log) {
  const auto* state = dynamic_cast<const LogState*>(log.state.get());
  return state != nullptr ? std::string_view(state->text) : std::string_view();
}

void Logs::ClearLogText(ToolRecord& log) {
  if (auto* state = dynamic_cast<LogState*>(log.state.get())) state->Clear();
}

// The Log's text is held as Windows-1252 bytes, so the UTF-8 file is longer than the Log when
// characters above 127 occur.
bool Logs::SaveLog(const ToolRecord& log, const std::string& path, std::string* error) {
  return ReplaceFileAtomically(path, Cp1252ToUtf8(TextOf(log)), error);
}

ToolRecord* Logs::selected() const {
  ToolRecord* tool = registry_.Get(selected_);
  return IsLog(tool) ? tool : nullptr;
}

// Roles of a destroyed Log fall back to the predefined ones. The record may still be found while
// it is being destroyed, hence the comparison with &tool: when the Print Log itself goes, the role
// becomes 0 instead of pointing back at it. A current Log that is not the default is left alone
// here, and CurrentOutputLog replaces it at the next output.
void Logs::OnDestroy(ToolRecord& tool) {
  if (tool.kind != ToolKind::Log) return;
  if (tool.id == selected_) selected_ = 0;
  if (tool.id == error_destination_) {
    ToolRecord* error_log = FindLog({kErrorLogNumber, 0});
    error_destination_ = error_log != nullptr && error_log != &tool ? error_log->id : 0;
    error_address_ = {kErrorLogNumber, 0};
  }
  if (tool.id == default_print_) {
    ToolRecord* print_log = FindLog({kPrintLogNumber, 0});
    default_print_ = print_log != nullptr && print_log != &tool ? print_log->id : 0;
    print_address_ = {kPrintLogNumber, 0};
    current_ = default_print_;
  }
}

// Finds where pending text goes: the current Log, else the default print Log, else, with a
// warning, the Print Log. It repairs current_ on the way, so the warning is not repeated for each
// line. Null means that not even the Print Log exists, and callers then report the output as
// refused.
ToolRecord* Logs::CurrentOutputLog() {
  if (ToolRecord* log = registry_.Get(current_); IsLog(log)) return log;
  if (ToolRecord* log = registry_.Get(default_print_); IsLog(log)) {
    current_ = default_print_;
    return log;
  }
  if (warn_or_alert_) {
    warn_or_alert_(msg::CurrentLogChangedDefault);
  } else {
    diagnostics_.Warn(msg::CurrentLogChangedDefault);
  }
  ToolRecord* print_log = FindLog({kPrintLogNumber, 0});
  default_print_ = current_ = print_log != nullptr ? print_log->id : 0;
  print_address_ = {kPrintLogNumber, 0};
  return print_log;
}

ToolId Logs::SetCurrentLog(ToolId log) {
  // Pending text must go out before current_ changes, or it would land in the new Log instead of
  // the one it was written for.
  FlushLogLine();
  ToolId previous = current_;
  current_ = log;
  return previous;
}

// Gathers characters in line_ and hands them on at a line end or when the width is reached; the
// remainder waits for FlushLogLine. Returns false when there is no Log or its text is full, and
// the rest of the piece is then dropped.
bool Logs::AppendLogText(std::string_view text) {
  // The clamp holds whatever the system value contains, so a width of 0 cannot force a line end
  // before every character.
  const std::size_t width = static_cast<std::size_t>(std::clamp(system_.output_width, 10, 512));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A NUL ends the piece: what follows it in this call is dropped, and the call still succeeds.
    if (c == 0) break;
    // A LF right after a CR belongs to that line end, also when the two arrive in separate pieces.
    const bool follows_cr = after_cr_;
    // Clearing the flag at each character limits the rule to a LF directly after a CR. So CR LF
    // ends one line and CR CR LF ends two, while a LF on its own is shown as a control character.
    after_cr_ = false;
    if (c == '\n' && follows_cr) continue;
    // A form feed empties the Log. The pending line is thrown away first, so it reaches neither
    // the Log nor the echo.
    if (c == '\f') {
      line_.clear();
      ToolRecord* log = CurrentOutputLog();
      if (log == nullptr) return false;
      ClearLogText(*log);
      continue;
    }
    if (c == '\r') {
      if (!EndLogLine()) return false;
      after_cr_ = true;
      continue;
    }
    // The width is tested before a character is added. At width 10, ten characters and a CR give
    // one line, and an eleventh character starts a second. Only line_ is counted, not text already
    // flushed without a line end.
    if (line_.size() >= width && !EndLogLine()) return false;
    line_ += (c < 32 && c != '\t') ? kShownForControl : static_cast<char>(c);
  }
  return true;
}

bool Logs::EndLogLine() {
  // The added line end makes line_ non-empty, so an empty line is written too and not skipped by
  // FlushLogLine.
  line_ += "\r\n";
  return FlushLogLine();
}

bool Logs::FlushLogLine() {
  // With nothing pending this succeeds without looking for a Log, so it raises no warning about a
  // missing one.
  if (line_.empty()) return true;
  ToolRecord* log = CurrentOutputLog();
  // The pending text is kept when there is no Log. Later text is added to it, so line_ can come to
  // hold several line ends, which the echo loop below allows for.
  if (log == nullptr) return false;
  auto* state = static_cast<LogState*>(log->state.get());
  if (batch_log_ != nullptr) batch_log_->AppendText(line_);
  if (state->echo != nullptr) {
    // The echo is the lasting record of this Log: once its text passes the limit it starts afresh.
    if (state->clear_past != 0 && state->text.size() > state->clear_past) state->Clear();
    std::string_view rest = line_;
    while (!rest.empty()) {
      std::size_t end = rest.find("\r\n");
      // Without a line end, end is npos and the whole rest is passed on. EndLine is then not
      // called, so the echo's line stays open for the text that follows.
      state->echo->AppendText(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      state->echo->EndLine();
      rest.remove_prefix(end + 2);
    }
  }
  // The pending text always goes at the end of the Log's text; what does not fit is refused.
  const std::size_t room = capacity_ > state->text.size() ? capacity_ - state->text.size() : 0;
  const bool fits = line_.size() <= room;
  // With room for 5 and a pending "abcdef" plus its line end, 8 characters in all, "abcde" is
  // added and the result is false. The batch log and the echo have by then received the full text.
  state->Append(std::string_view(line_).substr(0, std::min(line_.size(), room)));
  line_.clear();
  return fits;
}

void Logs::SetDefaultPrintLog(ToolRecord& log, LogAddress address) {
  default_print_ = log.id;
  print_address_ = address;
  // SetCurrentLog comes last because it flushes: text still pending belongs to the Log that was
  // current until now.
  SetCurrentLog(log.id);
}

void Logs::SetErrorDestination(ToolRecord& log, LogAddress address) {
  error_destination_ = log.id;
  error_address_ = address;
}

void Logs::ResetRoles() {
  // Flushed first, so that pending output still reaches the Log that was current before the roles
  // are reset.
  FlushLogLine();
  system_.output_width = 512;
  ToolRecord* print_log = FindLog({kPrintLogNumber, 0});
  ToolRecord* error_log = FindLog({kErrorLogNumber, 0});
  default_print_ = print_log != nullptr ? print_log->id : 0;
  print_address_ = {kPrintLogNumber, 0};
  error_destination_ = error_log != nullptr ? error_log->id : 0;
  error_address_ = {kErrorLogNumber, 0};
  SetCurrentLog(default_print_);
}

void Logs::SetOutputWidth(int width) {
  // Flushing first means that text gathered under the old width is not counted against the new
  // one.
  FlushLogLine();
  system_.output_width = std::clamp(width, 10, 512);
}

bool Logs::Poll() { return poll_.StopRequested(); }

// ---- the error report's writer ----

void Logs::ErrorWriter::Enter() {
  // Enter runs at each piece of a report, but only the first may switch Logs. A second switch
  // would overwrite previous_ with the error destination, and the program's output would stay
  // there.
  if (entered_) return;
  ToolRecord* destination = logs_.registry_.Get(logs_.error_destination_);
  if (!logs_.IsLog(destination)) destination = logs_.FindLog({kErrorLogNumber, 0});
  // The switch flushes the program's unfinished output into its own Log before the report starts.
  // When there is no error destination at all, the current Log is kept and receives the report.
  previous_ = logs_.SetCurrentLog(destination != nullptr ? destination->id : logs_.current_);
  if (destination != nullptr && destination->window != 0 && !logs_.registry_.windows().IsVisible(destination->window)) {
    logs_.registry_.windows().Show(destination->window, false);
  }
  entered_ = true;
}

void Logs::ErrorWriter::AppendText(std::string_view text) {
  Enter();
  std::string shown(text);
  // AppendLogText takes a form feed as an order to empty the Log, so one inside an error text is
  // replaced to keep earlier reports.
  std::replace(shown.begin(), shown.end(), '\f', kShownForControl);
  logs_.AppendLogText(shown);
}

void Logs::ErrorWriter::EndLine() {
  // A report line may be empty, with no AppendText before it, so the switch must also be made
  // here. Each report has to finish with EndLine, since only this gives the output back to the
  // previous Log.
  Enter();
  logs_.EndLogLine();
  logs_.SetCurrentLog(previous_);
  entered_ = false;
}

// ---- PRINT ----

bool Logs::ExecutePrint(Machine& machine, int statement, std::span<const OperandEntry> list) {
  ValueStore& store = machine.store();
  const bool to_printer = statement == tok::kLprint || statement == tok::kLrowprint;
  if (to_printer && printer_ == nullptr) {
    return diagnostics_.Raise(0, std::string("Printing is not available in this version."));
  }
  const bool row_mode = statement == tok::kRowprint || statement == tok::kLrowprint;
  // The list holds the Log number, the form number, a format flag, the format string if the flag
  // is set, a separator code for an empty item list, and then pairs of value and separator.
  // Without a format the shortest list therefore has 4 entries.
  if (list.size() < 4) return diagnostics_.Raise(msg::InternalErrorFOs5);
  auto entry = [&](std::size_t i) { return static_cast<ValueId>(list[i]); };
  auto code_at = [&](std::size_t i) { return store.desc(entry(i)).payload.integer; };
  const LogAddress address{static_cast<std::int16_t>(code_at(0)), static_cast<std::int16_t>(code_at(1))};
  const bool using_format = code_at(2) != 0;
  std::size_t at = 3;
  std::string format;
  if (using_format) {
    if (!checks_.String(entry(at))) return false;
    format = std::string(store.Text(entry(at)));
    ++at;
  }

  // The print item list.
  std::vector<PrintItem> items;
  int low = 32767;
  int high = 0;
  int last_separator = code_at(at);
  ++at;
  // Adds an item and widens the rows to cover every array: arrays valid over 1..3 and 0..5 give
  // rows 0 to 5. Single values leave the rows alone.
  auto add = [&](ValueId value, int separator) {
    if (items.size() >= static_cast<std::size_t>(kMaxPrintItems)) return diagnostics_.Raise(msg::TooManyItemsPrintOnce);
    items.push_back({value, separator});
    const ValueDesc& d = store.desc(value);
    if (d.is_array()) {
      low = std::min<int>(low, d.start_valid);
      high = std::max<int>(high, d.end_valid);
    }
    return true;
  };
  if (at >= list.size()) {
    items.push_back({kNoValue, last_separator});
  }
  for (; at + 1 < list.size() + 1 && at < list.size(); at += 2) {
    ValueId value = entry(at);
    // A value at the very end of the list without a separator counts as followed by a line break.
    const int separator = at + 1 < list.size() ? code_at(at + 1) : 0;
    last_separator = separator;
    // A value with members is printed as its defined data members; other members are skipped, and
    // it is an error only when none are left.
    if (value != kNoValue && store.HasMembers(value)) {
      std::vector<ValueId> members;
      for (ValueId member : store.Members(value)) {
        ValueId data = store.Resolve(member);
        if (store.desc(data).defined() && IsDataType(store.type(data))) members.push_back(data);
      }
      if (members.empty()) return diagnostics_.Raise(msg::UnablePrintUndefinedVariable);
      for (ValueId member : members) {
        // The members stay on one row: three members followed by a line break get the codes 1, 1
        // and 0, so TABs stand between them and the line ends after the last. A code of 2 is kept
        // for all three.
        if (!add(member, separator == 0 ? 1 : separator)) return false;
      }
      if (separator == 0) items.back().separator = 0;
      continue;
    }
    if (value != kNoValue) value = store.Resolve(value);
    if (value == kNoValue || !store.desc(value).defined()) return diagnostics_.Raise(msg::UnablePrintUndefinedVariable);
    if (!checks_.DataValue(value)) return false;
    if (!add(value, separator)) return false;
  }
  // Without arrays low is still 32767 and high 0, which would print no row at all. Setting low to
  // 0 gives the single row that single values need.
  if (high == 0) low = 0;
  // Row mode prints each array in full within one row, so the rows are not counted by index.
  if (row_mode) low = high = 0;

  // Destination.
  bool switched = false;
  ToolId previous = 0;
  // Number 0 stands for the current Log. The named Log is looked up before anything is switched,
  // so a failure here has nothing to restore.
  if (!to_printer && address.number != 0) {
    ToolRecord* named = FindLog(address);
    if (named == nullptr) return diagnostics_.Raise(msg::UnableFindLog);
    previous = SetCurrentLog(named->id);
    switched = true;
  }
  // Called for its effect on current_: a missing Log is replaced, and any warning given, before
  // the first value is formatted.
  if (!to_printer) CurrentOutputLog();

  LogSinkWriter log_writer(*this, poll_);
  PrinterSinkWriter printer_writer(printer_);
  SinkWriter& writer = to_printer ? static_cast<SinkWriter&>(printer_writer) : log_writer;
  SinkSetup setup;
  if (using_format) setup.format = format;
  setup.report_errors = true;
  setup.diagnostics = &diagnostics_;
  setup.lists = &formats_;
  OutputSink sink(writer, setup);

  auto separate = [&](int code) {
    if (diagnostics_.ErrorPending() || code == 2) return;
    // A CR alone is enough for a Log, since AppendLogText turns it into a full line end.
    sink.PutChar(code == 0 ? '\r' : '\t');
    sink.ReportStatus();
  };
  auto stopped = [&] {
    if (diagnostics_.ErrorPending()) return true;
    if (Poll()) {
      sink.set_status(SinkStatus::Stopped);
      sink.ReportStatus();
      return true;
    }
    return false;
  };

  bool ended = false;
  for (int row = low; row <= high && !ended; ++row) {
    // Every row uses the format from its beginning, so the columns of all rows match.
    sink.set_format_position(0);
    for (const PrintItem& item : items) {
      if (stopped()) {
        ended = true;
        break;
      }
      if (item.value != kNoValue) {
        const ValueDesc& d = store.desc(item.value);
        if (d.is_array() && row_mode) {
          const std::size_t kept = sink.format_position();
          for (int i = d.start_valid; i <= d.end_valid; ++i) {
            if (i != d.start_valid && stopped()) {
              ended = true;
              break;
            }
            // Going back to the kept position makes every element of the array use the same part
            // of the format, instead of each element moving on through it.
            sink.set_format_position(kept);
            FormatValue(FormatItemOf(store, item.value, i), sink);
            if (diagnostics_.ErrorPending()) break;
            // Elements are parted by the item's own separator, with a TAB in place of a line
            // break: 1..3 with code 0 gives value, TAB, value, TAB, value. The line break itself
            // follows from the separator after the item.
            if (!sink.has_format() && i != d.end_valid) separate(item.separator == 0 ? 1 : item.separator);
          }
        } else if (d.is_array() && !InRange(d, row)) {
          // An array that is shorter than the others leaves its column blank: beside one valid
          // over 1..5, an array over 1..3 shows nothing on rows 4 and 5, and the columns after it
          // stay in place.
          sink.set_blank(true);
          FormatValue(DummyOf(store, item.value), sink);
          sink.set_blank(false);
        } else {
          // A single value has index 0 and is printed again on every row.
          FormatValue(FormatItemOf(store, item.value, d.is_array() ? row : 0), sink);
        }
      }
      if (ended || diagnostics_.ErrorPending()) {
        ended = true;
        break;
      }
      // With a format, the format itself lays out the row, so separators between items are not
      // written. Only the last one counts, after the trailing text.
      if (!using_format) separate(item.separator);
    }
    if (ended) break;
    WriteTrailingText(sink);
    sink.ReportStatus();
    if (using_format) separate(last_separator);
    if (diagnostics_.ErrorPending()) ended = true;
  }

  // End of the statement.
  if (to_printer) return printer_->EndLprintStatement() && !diagnostics_.ErrorPending();
  // The last text may only now prove too long for the Log. That is reported only when no earlier
  // stop or error has already ended the statement.
  if (!FlushLogLine() && sink.status() == SinkStatus::Ok && !diagnostics_.ErrorPending()) {
    sink.set_status(SinkStatus::LogFull);
    sink.ReportStatus();
  }
  // Restored only after the flush above, and also after an error, so that a PRINT to a named Log
  // leaves the current Log as it was.
  if (switched) SetCurrentLog(previous);
  return !diagnostics_.ErrorPending();
}

// ---- the Log built-ins ----

ToolRecord* Logs::SelectedOrRaise() {
  // The selected Log is what the Log built-ins work on; it is separate from the current Log that
  // receives output.
  ToolRecord* log = selected();
  if (log == nullptr) diagnostics_.Raise(msg::NoLogSelected);
  return log;
}

bool Logs::Procedure(Machine& machine, int number, const ArgumentList& arguments) {
  if (number != proc::LogControl && number != proc::LogNew && arguments.modifiers > 0) {
    return diagnostics_.Raise(msg::UnknownModifiers);
  }
  switch (number) {
    case proc::LogControl: {
      ToolRecord* log = SelectedOrRaise();
      return log != nullptr && commands_.ControlTool(*log, arguments);
    }
    case proc::LogNew:
      return LogNew(machine, arguments);
    case proc::LogSelect:
      return LogSelect(arguments);
    case proc::LogSetProc: {
      ToolRecord* log = SelectedOrRaise();
      if (log == nullptr) return false;
      if (log->number < 0) return diagnostics_.Raise(msg::UnableLogSetProcPredefinedLog);
      return commands_.SetToolProc(log, nullptr, ToolKind::Log, arguments);
    }
    default:
      return BuiltinFamily::Procedure(machine, number, arguments);
  }
}

bool Logs::Function(Machine& machine, int number, const ArgumentList& arguments, ValueId result) {
  if (number != fn::LogQ && arguments.modifiers > 0) return diagnostics_.Raise(msg::UnknownModifiers);
  ValueStore& store = machine.store();
  switch (number) {
    case fn::LogQ: {
      ToolRecord* log = selected();
      // With modifiers the query goes ahead without a selected Log, and QueryTool is then given a
      // null one.
      if (log == nullptr && arguments.modifiers == 0) return diagnostics_.Raise(msg::NoLogSelected);
      return commands_.QueryTool(log, ToolKind::Log, arguments, msg::SyntaxLogQ, result);
    }
    case fn::LogQSize: {
      ToolRecord* log = SelectedOrRaise();
      if (log == nullptr) return false;
      // Counts the stored characters including both characters of each line end, so a Log with the
      // one line "ab" has size 4. Text still pending in line_ is not included.
      store.SetReal(result, static_cast<double>(TextOf(*log).size()));
      return true;
    }
    case fn::LogQStr:
      return LogQStr(machine, arguments, result);
    case fn::LogQUnique:
      return commands_.QueryUnique(ToolKind::Log, result);
    default:
      return BuiltinFamily::Function(machine, number, arguments, result);
  }
}

bool Logs::LogNew(Machine& machine, const ArgumentList& arguments) {
  ValueStore& store = machine.store();
  if (arguments.modifiers > 2) return diagnostics_.Raise(msg::SyntaxLogNew);
  long number = 0;
  if (!checks_.IntegerInRange(arguments.parameter(0), "Log number", 1, 32767, &number)) {
    return diagnostics_.Raise(msg::SyntaxLogNew);
  }
  std::string title;
  if (arguments.modifiers >= 1 && arguments.modifier(0) != kNoValue) {
    if (!checks_.String(arguments.modifier(0))) return diagnostics_.Raise(msg::SyntaxLogNew);
    title = std::string(store.Text(arguments.modifier(0)));
  }
  std::uint16_t style = style::kDefaultTool;
  if (arguments.modifiers >= 2 && arguments.modifier(1) != kNoValue) {
    if (!commands_.ParseToolStyle(arguments.modifier(1), &style)) return diagnostics_.Raise(msg::SyntaxLogNew);
  }
  if (title.empty()) title = "Log " + std::to_string(number);
  ToolRecord* log = registry_.Create(ToolKind::Log, static_cast<std::int16_t>(number), 0, title, style);
  if (log == nullptr) {
    if (warn_or_alert_) warn_or_alert_(msg::NotEnoughMemoryCreateNewProgram);
    return diagnostics_.Raise(msg::UnableCreateLog);
  }
  // Until the state is attached, IsLog refuses the record, so this must come before the Log is
  // used for output or selection.
  registry_.AttachState(*log, std::make_unique<LogState>());
  log->kind_word_b = 16;
  selected_ = log->id;
  return true;
}

bool Logs::LogSelect(const ArgumentList& arguments) {
  ToolRecord* log = commands_.SelectTool(arguments, ToolKind::Log, msg::SyntaxLogSelect);
  if (log == nullptr) return false;
  // Reached only on success, so a failed selection leaves the earlier one in place.
  selected_ = log->id;
  return true;
}

bool Logs::LogQStr(Machine& machine, const ArgumentList& arguments, ValueId result) {
  ValueStore& store = machine.store();
  if (arguments.parameters > 2) return diagnostics_.Raise(msg::SyntaxLogQStr);
  long start = 0;
  if (arguments.parameters >= 1 && arguments.parameter(0) != kNoValue) {
    const ValueId given = arguments.parameter(0);
    const ValueDesc& d = store.desc(given);
    if (!d.defined() || d.is_array() || !IsRealType(d.type)) return diagnostics_.Raise(msg::SyntaxLogQStr);
    const double s = store.NumberOf(given) - 1;
    // The position given counts from 1 and start from 0, so 1 becomes 0 and 4 becomes 3. The tests
    // come before the cast because converting a NaN or a far too large number to long is
    // undefined: a NaN gives 0 and large values give 32767.
    start = s >= 32767 ? 32767 : (s <= 0 || s != s ? 0 : static_cast<long>(RoundHalfAway(s)));
  }
  long length = 32767;
  if (arguments.parameters >= 2 && arguments.parameter(1) != kNoValue) {
    if (!checks_.IntegerInRange(arguments.parameter(1), "rsLen", 0, 32767, &length)) return false;
  }
  ToolRecord* log = SelectedOrRaise();
  if (log == nullptr) return false;
  std::string_view text = TextOf(*log);
  const long size = static_cast<long>(text.size());
  // Cuts the length to what the Log holds: size 10, start 8 and length 5 give 2. A start of 20
  // gives -10, which becomes 0 and so an empty text.
  const long n = std::max(0L, std::min(length, size - start));
  // The test for 0 is needed because substr throws when start lies beyond the end of the text.
  return store.SetText(result, n == 0 ? std::string_view() : text.substr(static_cast<std::size_t>(start),
                                                                         static_cast<std::size_t>(n)));
}

}  // namespace tessarin
