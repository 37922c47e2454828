// The debugger's model: run commands, the stop list, the strip's state and the texts of its dialogs.
#include "debugger.h"

#include <algorithm>
#include <cstdio>

#include "message_format.h"
#include "scanner.h"
#include "text_encoding.h"

namespace tessarin {

namespace {

// Starts, continues and skips through program runs, and keeps a list of the statements where they
// were suspended. A new run first gets a call frame on the machine, a continued one uses the
// frames already there, and both then go through StartRun, which handles the report, the
// breakpoints, the stop list and the marked line. Runs in instant mode work on top of a suspended
// program and must leave its report and its stop list as they were. The remaining methods read the
// interpreter, the value store and the run report to build button states and dialog texts. Rows of
// the stop list hold references to sources, so whatever removes a row must release its reference
// first.
constexpr std::size_t kStopTextLimit = 254;
// Longer patterns are cut to this length before anything else is looked at, so a "*" in 17th place
// has no effect.
constexpr std::size_t kNamePatternLimit = 16;
constexpr std::size_t kLevelLineLimit = 38;
// Counted from the first valid index: an array starting at 5 shows the elements 5 to 104 at most.
constexpr int kShownElements = 100;
// Gives at most 100 rows of ten bytes. The last offset is then 990, which still fits the three
// digits of the offset column.
constexpr std::size_t kDumpedBytes = 1000;

// Changes only the letters A to Z; accented letters of the code page are compared as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A names-list pattern: "?" any one character, at most one "*" any characters; a second "*", or "*" alone,
// matches everything. Letters match without regard to case.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (pattern.size() > kNamePatternLimit) pattern = pattern.substr(0, kNamePatternLimit);
  const std::size_t star = pattern.find('*');
  // The code below can split a pattern at one star only, so "a*b*" is accepted here for every
  // name.
  if (pattern == "*" || (star != std::string_view::npos && pattern.find('*', star + 1) != std::string_view::npos)) {
    return true;
  }
  // The lengths must be equal, so each "?" stands for exactly one character and never for none.
  auto same = [](std::string_view p, std::string_view n) {
    if (p.size() != n.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i] != '?' && Lower(p[i]) != Lower(n[i])) return false;
    }
    return true;
  };
  if (star == std::string_view::npos) return same(pattern, name);
  const std::string_view head = pattern.substr(0, star);
  const std::string_view tail = pattern.substr(star + 1);
  // The length is tested first because head and tail may not share characters: "ab*ba" needs at
  // least four, so "aba" does not match. It also keeps the subtraction for the tail from going
  // below zero.
  return name.size() >= head.size() + tail.size() && same(head, name.substr(0, head.size())) &&
         same(tail, name.substr(name.size() - tail.size()));
}

// Names that differ only in case count as equal here; ListNames sorts stably, so such names keep
// the order in which they were found.
bool LessWithoutCase(const NameLine& a, const NameLine& b) {
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

// The statement's text as the stop list shows it.
std::string StopText(std::string_view line) {
  // Without a line end find_first_of gives npos, the largest value, and the minimum falls back to
  // the whole length.
  line = line.substr(0, std::min(line.size(), line.find_first_of("\r\n")));
  std::size_t lead = 0;
  while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
  // The blanks are dropped before the cut, so deep indentation does not use up the limit.
  std::string text(line.substr(lead, kStopTextLimit));
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

// The format must take exactly one long, as "%ld" does. Results over 63 characters are cut to fit
// the buffer.
std::string Printf(const char* format, long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

// The results are the numbers of the command table. The Go button serves as Stop while a program
// runs, hence 175 (kStop) in place of 201 (kGo).
int CommandOfButton(DebuggerButton button, bool running) {
  switch (button) {
    case DebuggerButton::kGo:
      return running ? 175 : 201;
    case DebuggerButton::kReset:
      return 202;
    case DebuggerButton::kStep:
      return 205;
    case DebuggerButton::kTraceOut:
      return 208;
    case DebuggerButton::kSkip:
      return 207;
    case DebuggerButton::kTraceIn:
      return 206;
    case DebuggerButton::kCallTree:
      return 209;
    case DebuggerButton::kVariables:
      return 200;
  }
  return 0;
}

// The callbacks set here hold a pointer to this object, so the sources and windows must not call
// them once the debugger is gone.
Debugger::Debugger(Interpreter& interpreter, ErrorReport& report, Logs& logs, ProgramSources& sources,
                   ProgramWindows& windows, MessageBoxes& boxes, const FormatLists& formats)
    : interpreter_(interpreter),
      report_(report),
      logs_(logs),
      sources_(sources),
      windows_(windows),
      boxes_(boxes),
      formats_(formats) {
  sources_.set_remove_stop_lines([this](int source) {
    // Rows are blanked and not erased, so the other rows keep their index. Several rows may name
    // the same source, and each of them releases a reference of its own.
    for (StopLine& line : stop_list_) {
      if (line.source == source) {
        sources_.ReleaseStopLineReference(source);
        line = StopLine{};
      }
    }
    Changed();
  });
  sources_.set_reset_program([this] { ResetProgram(); });
  windows_.set_reset_program([this] { ResetProgram(); });
  windows_.set_run_command([this](const std::string& command) { RunCommandText("Execute Cmd", command); });
  windows_.set_run_state([this] { return interpreter_.program_running(); },
                         [this] { return interpreter_.suspended(); });
}

void Debugger::Changed() {
  if (observer_ != nullptr) observer_->DebuggerChanged();
}

// ---- Runs ----

void Debugger::ApplyBreakpoints() {
  // The set is rebuilt from the windows before each run, so breakpoints changed while a program
  // was suspended count from the next Go or Step on.
  interpreter_.ClearBreakpoints();
  for (const auto& [id, window] : windows_.windows()) {
    // The window's number may be negative, while breakpoints are set under its absolute value.
    // With 0 there is no source to set them in.
    const int source = window.source < 0 ? -window.source : window.source;
    if (source == 0) continue;
    for (int line : window.breakpoints) interpreter_.SetBreakpoint(source, line);
  }
}

// Carries out one run from start to report. For a new run the caller must have pushed the call
// frame already; `resuming` is passed as true only by Continue, for a program that is suspended.
RunOutcome Debugger::StartRun(RunMode mode, bool resuming) {
  const bool instant = mode == RunMode::kInstant;
  RunReport saved;
  // The suspended program's report still holds its error text and outcome, which the stop list
  // shows. It is put aside here and put back after the instant run has been reported.
  if (instant) saved = report_.SaveRunReport();
  report_.ClearRunReport();
  // Only a new full run begins with an empty list. A resumed run adds to the list, and an instant
  // one does not touch it.
  if (!instant && !resuming) ClearStopList();
  ApplyBreakpoints();
  if (resuming) report_.set_changed_while_suspended(true);
  if (run_state_hook_) run_state_hook_(RunState::kRunning);
  RunOutcome outcome = interpreter_.Run(mode);
  if (run_state_hook_) run_state_hook_(interpreter_.suspended() && !instant ? RunState::kSuspended : RunState::kIdle);
  report_.set_changed_while_suspended(false);
  logs_.FlushLogLine();
  const RunReport& after = report_.run_report();
  // A failed outcome still counts as success when the report says the run was stopped or aborted.
  // The batch runner counts errors by this result, so a stop request does not become an error of
  // the item.
  const bool succeeded =
      outcome != RunOutcome::kFailed || after.outcome_stopped || after.outcome_aborted || after.error_pending == 2;
  report_.ShowRunOutcome(succeeded);
  if (!instant) {
    last_outcome_ = outcome;
    last_succeeded_ = succeeded;
    // Adds a row only when the run left the program suspended; a run that came to its end leaves
    // none.
    AddStopLine();
  }
  // An instant run on top of a suspended program does not get here, as that program is still
  // suspended and its frames must remain.
  if (!interpreter_.suspended()) interpreter_.ResetInterpreter();
  // Must follow ShowRunOutcome, which needs the report of the instant run itself.
  if (instant) report_.RestoreRunReport(std::move(saved));
  // The suspended statement's line is shown in its window.
  if (!instant) {
    std::vector<CallRecord> tree = interpreter_.CallTree();
    // The front record is the innermost call. A place in an encrypted source is not shown, so the
    // mark is taken away as if nothing were suspended.
    if (interpreter_.suspended() && !tree.empty() && !tree.front().encrypted) {
      windows_.MarkCurrentLine(tree.front().source, tree.front().line);
    } else {
      windows_.MarkCurrentLine(0, 0);
    }
  }
  Changed();
  return outcome;
}

// Runs the active window's program from its first character. Returns false without running when
// the window has no source or no frame could be pushed.
bool Debugger::StartActiveWindow(RunMode mode) {
  const int source = windows_.SourceForRun(windows_.active());
  if (source == 0) {
    boxes_.Beep();
    return false;
  }
  // Has to come before the push: it clears the interpreter, and the new frame must be the lowest
  // one.
  interpreter_.ResetInterpreter();
  if (!interpreter_.machine().PushCallFrame(source, 0, -1, block::kProgram)) return false;
  StartRun(mode, /*resuming=*/false);
  return true;
}

// Tells whether the suspended statement's line still begins where it did. The place counts as
// unchanged when the character before it is a line feed: for line_start 20 that is text[19].
// Nothing else in the text is compared.
bool Debugger::SuspendedSourceChanged() const {
  const CallFrame* frame = interpreter_.machine().top_frame();
  if (frame == nullptr || frame->cursor.source == nullptr) return false;
  std::string_view text = frame->cursor.source->text();
  const std::uint32_t start = frame->cursor.line_start;
  // The first line has no character before it, so it always counts as unchanged, and text[start -
  // 1] must not be read.
  if (start == 0) return false;
  // The length test comes first, because the text may have become shorter than the old position.
  return start > text.size() || text[start - 1] != '\n';
}

// Common path of Go, Step, Trace In and Trace Out: resumes what is suspended, or else starts the
// active window. False means that no run took place.
bool Debugger::Continue(RunMode mode) {
  if (interpreter_.program_running()) return false;
  if (!interpreter_.suspended()) return StartActiveWindow(mode);
  // The order matters: window edits go into the sources first, then the machine takes over the new
  // lengths, and only then can the change be tested and the run go on.
  windows_.SyncSourceTexts();
  interpreter_.machine().RefreshSourceLengths();
  // Only Go asks; Step and the two Trace commands resume without a question.
  if (mode == RunMode::kGo && SuspendedSourceChanged()) {
    switch (report_.AskYesNoCancel(1, msg::ProgramChangedResetProgramBeforeContinuing)) {
      case YesNoCancel::Yes:
        ResetProgram();
        // What starts now is the active window, which need not be the one that was suspended.
        return StartActiveWindow(RunMode::kGo);
      case YesNoCancel::No:
        // "No" leaves the switch and resumes the suspended program with the changed text.
        break;
      case YesNoCancel::Cancel:
        return false;
    }
  }
  StartRun(mode, /*resuming=*/true);
  return true;
}

void Debugger::Go() { Continue(RunMode::kGo); }
void Debugger::Step() { Continue(RunMode::kStep); }
void Debugger::TraceIn() { Continue(RunMode::kTraceIn); }

void Debugger::TraceOut() {
  // ButtonEnabled and CommandEnabled keep this from being called without a suspended caller frame,
  // so arriving here in that state is reported as an internal error.
  if (interpreter_.machine().frames().size() <= 1 || !interpreter_.suspended()) {
    report_.FatalErrorCode(msg::InternalErrorFDb1);
    return;
  }
  Continue(RunMode::kTraceOut);
}

// Moves the suspended program past its current statement without running it; the program stays
// suspended at the next one. BatchRunner::CountErrors uses this, followed by Go, to carry on after
// an error.
bool Debugger::Skip() {
  if (!interpreter_.suspended()) {
    report_.FatalErrorCode(msg::InternalErrorFDb2);
    return false;
  }
  windows_.SyncSourceTexts();
  interpreter_.machine().RefreshSourceLengths();
  // The failure that suspended the program is over: the scanner may move on.
  report_.ClearErrorPending();
  if (!interpreter_.SkipStatement()) {
    boxes_.Beep();
    return false;
  }
  // Must be set before AddStopLine, which would otherwise replace this row when the next statement
  // has the same line number and text.
  if (!stop_list_.empty()) stop_list_.back().flags |= stop_flag::kSkipped;
  // Cleared before the new row is made, so that the row does not take over the error flag of the
  // skipped statement.
  report_.ClearRunReport();
  last_outcome_ = RunOutcome::kStepped;
  last_succeeded_ = true;
  AddStopLine();
  std::vector<CallRecord> tree = interpreter_.CallTree();
  if (!tree.empty()) windows_.MarkCurrentLine(tree.front().source, tree.front().line);
  Changed();
  return true;
}

// Runs a piece of a window's text, by start and length. True only when the run came to its end; a
// failure, or a stop on the way, gives false.
bool Debugger::Instant(ProgramWindowId window, std::size_t start, std::size_t length) {
  if (interpreter_.program_running()) return false;
  const int source = windows_.SourceForRun(window);
  if (source == 0) return false;
  // Taken before the push, so that frames left by the instant run can be told from those of the
  // suspended program. With a depth of 2, levels from 2 upward are closed afterwards and levels 0
  // and 1 stay.
  const std::size_t depth = interpreter_.machine().frames().size();
  // A frame reads its text up to an end position.
  if (!interpreter_.machine().PushCallFrame(source, static_cast<std::uint32_t>(start), static_cast<int>(start + length),
                                            block::kProgram)) {
    return false;
  }
  RunOutcome outcome = StartRun(RunMode::kInstant, /*resuming=*/false);
  if (interpreter_.machine().frames().size() > depth) interpreter_.machine().CloseLevelsFrom(static_cast<int>(depth));
  return outcome == RunOutcome::kEnded;
}

// Returns start and length of the text to run: the selection, or the caret's line without its line
// end when nothing is selected. In "ab\ncd" with the caret at 4 the result is {3, 2}, the text
// "cd".
std::pair<std::size_t, std::size_t> Debugger::InstantRange(std::string_view text, std::size_t selection_start,
                                                           std::size_t selection_end) {
  selection_start = std::min(selection_start, text.size());
  selection_end = std::min(selection_end, text.size());
  // The two ends may come in either order.
  if (selection_start > selection_end) std::swap(selection_start, selection_end);
  if (selection_start != selection_end) return {selection_start, selection_end - selection_start};
  // Looks for a line feed before the caret, not at it: a caret standing on a line feed still
  // belongs to the line that ends there. At position 0 the subtraction would wrap around, so that
  // case is taken out here and in the next line.
  std::size_t start = text.rfind('\n', selection_start == 0 ? std::string_view::npos : selection_start - 1);
  start = start == std::string_view::npos || selection_start == 0 ? 0 : start + 1;
  std::size_t end = text.find_first_of("\r\n", selection_start);
  if (end == std::string_view::npos) end = text.size();
  return {start, end - start};
}

// Runs a text as a source of its own. True also when the program was left suspended by a step or a
// breakpoint; false when a program is running, no frame could be pushed or the run failed.
bool Debugger::RunCommandText(std::string_view kind, const std::string& text) {
  if (interpreter_.program_running()) {
    boxes_.Beep();
    return false;
  }
  SourceTable& table = interpreter_.sources();
  const int source = table.Add(SourceKind::CommandText, std::string(kind), text);
  // With a program suspended the command becomes an instant run on top of it; otherwise it is a
  // full run with its own stop list. The batch runner resets the debugger after an item that left
  // a program suspended for this reason.
  const bool instant = interpreter_.suspended();
  const std::size_t depth = interpreter_.machine().frames().size();
  if (!instant) interpreter_.ResetInterpreter();
  RunOutcome outcome = RunOutcome::kFailed;
  if (interpreter_.machine().PushCallFrame(source, 0, -1, block::kProgram)) {
    outcome = StartRun(instant ? RunMode::kInstant : RunMode::kGo, /*resuming=*/false);
    if (instant && interpreter_.machine().frames().size() > depth) {
      interpreter_.machine().CloseLevelsFrom(static_cast<int>(depth));
    }
  }
  // Comes last, when the frames of a finished run are gone. A program suspended inside this text
  // still needs its source.
  table.RemoveIfUnused(source);
  return outcome == RunOutcome::kEnded || outcome == RunOutcome::kStepped || outcome == RunOutcome::kBreakpoint;
}

void Debugger::ResetProgram() {
  report_.ClearRunReport();
  ClearStopList();
  interpreter_.ResetInterpreter();
  windows_.MarkCurrentLine(0, 0);
  // The state left behind is that of a successful run, so an earlier failure is not reported again
  // through these two fields.
  last_outcome_ = RunOutcome::kEnded;
  last_succeeded_ = true;
  Changed();
}

// ---- The stop list ----

void Debugger::ClearStopList() {
  for (const StopLine& line : stop_list_) {
    if (line.source != 0) sources_.ReleaseStopLineReference(line.source);
  }
  // The list starts with six blank rows and not empty. New rows go in behind them, so the blanks
  // are the first to fall out when the limit is reached.
  stop_list_.assign(6, StopLine{});
}

void Debugger::AddStopLine() {
  const CallFrame* frame = interpreter_.machine().top_frame();
  // Without a suspended frame there is no statement to record, so a finished run ends here.
  if (!interpreter_.suspended() || frame == nullptr || frame->cursor.source == nullptr) return;
  StopLine line;
  line.source = frame->source;
  const Source& source = *frame->cursor.source;
  line.line = Scanner::LineNumber(source.text(), frame->cursor.line_start, source.encrypted());
  // The serial is stored with the id, so that StatementInformation can notice later that the id no
  // longer belongs to the same PROC or FUNC.
  if ((frame->kind == block::kProc || frame->kind == block::kFunc) && frame->callee != kNoValue) {
    line.procedure = frame->callee;
    line.serial = interpreter_.store().serial(frame->callee);
    line.function = frame->kind == block::kFunc;
  }
  // The text of an encrypted source must not show up in the list.
  if (source.encrypted()) {
    line.text = "**** unable to get source ****";
  } else if (frame->cursor.line_start >= source.text().size()) {
    // Also keeps substr below from being called with a start past the end of the text.
    line.text = "**** EOF ****";
  } else {
    line.text = StopText(source.text().substr(frame->cursor.line_start));
  }
  const RunReport& report = report_.run_report();
  if (report.outcome_aborted) line.flags |= stop_flag::kAborted;
  if (report.outcome_error) line.flags |= stop_flag::kError;
  // The same failing statement failing again replaces its line.
  if (!stop_list_.empty()) {
    const StopLine& last = stop_list_.back();
    // The text is compared too, because after an edit another statement may stand on the same
    // line. A skipped row stays as part of the history even if the next one looks the same.
    if ((last.flags & stop_flag::kError) && !(last.flags & stop_flag::kSkipped) && last.source == line.source &&
        last.line == line.line && last.text == line.text) {
      if (last.source != 0) sources_.ReleaseStopLineReference(last.source);
      stop_list_.pop_back();
    }
  }
  // Makes room before the push, so the list never grows beyond the limit.
  if (stop_list_.size() >= kStopListLimit) {
    if (stop_list_.front().source != 0) sources_.ReleaseStopLineReference(stop_list_.front().source);
    stop_list_.pop_front();
  }
  // Taken for this row alone; it is released again when the row is blanked, replaced, pushed out
  // or cleared.
  sources_.AddStopLineReference(line.source);
  stop_list_.push_back(std::move(line));
}

// The last row of a suspended program takes its mark from the live report, earlier rows from their
// stored flags. "(Stopped)" therefore appears only on the last row, as it is not among the flags
// stored by AddStopLine.
std::string Debugger::StopLineMark(std::size_t index) const {
  if (index >= stop_list_.size() || stop_list_[index].source == 0) return {};
  if (index + 1 == stop_list_.size() && interpreter_.suspended()) {
    const RunReport& report = report_.run_report();
    if (report.outcome_error) return "(Error)  ";
    if (report.outcome_aborted) return "(Aborted)  ";
    if (report.outcome_stopped) return "(Stopped)  ";
    return {};
  }
  const std::uint8_t flags = stop_list_[index].flags;
  if (flags & stop_flag::kError) return "(Error)  ";
  if (flags & stop_flag::kAborted) return "(Aborted)  ";
  return {};
}

std::string Debugger::SourceLabel(int source) const {
  const int kind = sources_.Kind(source);
  if (kind == source_kind::kFile) return "File: ";
  if (kind == source_kind::kWindow) return "Window: ";
  // Whatever is neither a file nor a window gets this label, the text of a command included.
  return "Buffer: ";
}

DialogText Debugger::StatementInformation(std::size_t index) const {
  DialogText info;
  info.title = "Statement Information";
  if (index >= stop_list_.size() || stop_list_[index].source == 0) return info;
  const StopLine& line = stop_list_[index];
  // Kind 0 means that the source is gone; its name can no longer be asked for.
  if (sources_.Kind(line.source) == 0) {
    info.lines.push_back("This source is no longer available.");
  } else {
    std::string where = SourceLabel(line.source) + PathText(sources_.Name(line.source));
    // The line number is added only for a positive kind; with a negative one the name stands
    // alone.
    if (sources_.Kind(line.source) > 0) where += " at line " + std::to_string(line.line) + ".";
    info.lines.push_back(where);
  }
  if (line.procedure != kNoValue) {
    const ValueStore& store = interpreter_.store();
    // A different serial means the symbol was removed since, and the id may now belong to
    // something else, whose name would be wrong here.
    if (store.serial(line.procedure) != line.serial) {
      info.lines.push_back("This PROC or FUNC has been CLEAR-ed.");
    } else {
      info.lines.push_back((line.function ? "Function: " : "Procedure: ") + store.DisplayName(line.procedure));
    }
  }
  // The error text is kept in the current report only, so earlier rows with an error cannot show
  // theirs.
  if (index + 1 == stop_list_.size() && report_.run_report().outcome_error) {
    info.lines.push_back("Error: " + report_.run_report().error_text);
  }
  return info;
}

bool Debugger::ShowStopLine(std::size_t index) {
  if (index >= stop_list_.size() || stop_list_[index].source == 0) return false;
  const StopLine& line = stop_list_[index];
  if (sources_.Kind(line.source) == 0) {
    report_.AlertBox(msg::SourceNoLongerAvailable);
    return false;
  }
  return windows_.ShowSourceLine(line.source, line.line) != kNoProgramWindow;
}

// ---- The strip's state ----

bool Debugger::ButtonEnabled(DebuggerButton button) const {
  const bool running = interpreter_.program_running();
  const bool suspended = interpreter_.suspended();
  // An active Log counts like a program window: its text can be run as well.
  const bool window = windows_.active() != kNoProgramWindow || log_active_;
  switch (button) {
    case DebuggerButton::kGo:
      // Stays enabled during a run because the button then means Stop, as CommandOfButton has it.
      return running || suspended || window;
    case DebuggerButton::kStep:
    case DebuggerButton::kTraceIn:
      return !running && (suspended || window);
    case DebuggerButton::kTraceOut:
      return !running && suspended && interpreter_.machine().frames().size() > 1;
    case DebuggerButton::kReset:
    case DebuggerButton::kSkip:
    case DebuggerButton::kCallTree:
      return !running && suspended;
    case DebuggerButton::kVariables:
      return true;
  }
  return false;
}

// The tests go by priority: a running program hides the suspended state, and that hides whether a
// window is active.
StatusPicture Debugger::status_picture() const {
  if (interpreter_.program_running()) return StatusPicture::kRunning;
  if (interpreter_.suspended()) {
    return interpreter_.machine().frames().size() > 1 ? StatusPicture::kSeveralFrames : StatusPicture::kOneFrame;
  }
  return windows_.active() != kNoProgramWindow || log_active_ ? StatusPicture::kWindowActive : StatusPicture::kNothing;
}

// ---- The call tree ----

std::vector<std::string> Debugger::CallTreeLines() const {
  std::vector<std::string> lines;
  for (const std::string& location : interpreter_.CallFrameLocations()) {
    // The first location is where the program stands, the others are its callers, so two frames
    // give an "At" line and a "From" line.
    lines.push_back((lines.empty() ? "At " : "     From ") + PathText(location));
  }
  return lines;
}

bool Debugger::ShowCallFrame(std::size_t index) {
  std::vector<CallRecord> tree = interpreter_.CallTree();
  if (index >= tree.size() || tree[index].encrypted) {
    boxes_.Beep();
    return false;
  }
  return windows_.ShowSourceLine(tree[index].source, tree[index].line) != kNoProgramWindow;
}

// ---- The names ----

std::vector<std::string> Debugger::LevelLines() const {
  // These two come before the frames, so the record i of the call tree stands in line i + 2.
  std::vector<std::string> lines = {"All", "Global"};
  const std::vector<CallRecord> tree = interpreter_.CallTree();
  for (std::size_t i = 0; i < tree.size(); ++i) {
    // Numbers the frames from the bottom: with three records the innermost is 2 and the lowest 0,
    // which is shown as blanks. ListNames counts symbol levels in the same way.
    const int index = static_cast<int>(tree.size() - 1 - i);
    std::string line = index == 0 ? std::string(6, ' ') : " (" + std::to_string(index) + ") ";
    line += tree[i].procedure + "@" + std::to_string(tree[i].line) + " - \"";
    std::string name = PathText(sources_.Name(tree[i].source));
    std::string tail = "\"";
    if (line.size() + name.size() + tail.size() > kLevelLineLimit) {
      // Shortened by keeping the source name's last component after "...".
      name = "..." + std::string(FileNamePart(name));
    }
    line += name + tail;
    // Even the last component may be too long; then the line is cut hard and loses its closing
    // quote.
    lines.push_back(line.substr(0, kLevelLineLimit));
  }
  return lines;
}

namespace {

// Gives the one-line description beside a name: size and range for an array, the signature for a
// procedure, the formatted value for a single data value and the type's name for the rest.
std::string Describe(const ValueStore& store, const FormatLists& formats, ValueId id) {
  const ValueDesc& d = store.desc(id);
  std::string text = d.linked() ? "public " : "";
  if (!d.defined()) return text + "undefined";
  if (d.is_array() && IsDataType(d.type)) {
    text +=
        store.TypeText(d.type) + " array [" + std::to_string(d.start_valid) + ":" + std::to_string(d.end_valid) + "]";
    long bytes = 0;
    if (d.type == ValueType::Alpha) {
      // Strings vary in length, so they are added up one by one, each with one byte more than its
      // text, on top of the header. Other element types take 8 bytes each: ten of them give 80.
      bytes = ValueStore::AlphaHeaderSize(d.element_count());
      for (int i = d.start_valid; i <= d.end_valid; ++i)
        bytes += static_cast<long>(store.GetAlphaElement(id, i).size()) + 1;
    } else {
      bytes = static_cast<long>(d.element_count()) * 8;
    }
    return text + Printf("(%ld bytes)", bytes);
  }
  switch (d.type) {
    case ValueType::Procedure: {
      const ProcedureInfo& p = d.payload.procedure;
      text += p.source < 0 ? "EXTERNAL " : "";
      text += p.function ? "FUNC" : "PROC";
      // Bit 1 of open_lists marks the parameters and bit 2 the modifiers as open-ended. Two
      // parameters, one modifier and the value 1 give "PROC(2, ..; 1)".
      text += "(" + std::to_string(p.parameters) + ((p.open_lists & 1) ? ", .." : "") + "; " +
              std::to_string(p.modifiers) + ((p.open_lists & 2) ? ", .." : "") + ")";
      return text;
    }
    case ValueType::Reference:
      return text + "Parameter referencing " + store.DisplayName(d.payload.link.target);
    case ValueType::Alpha:
    case ValueType::Real:
    case ValueType::Integer:
    case ValueType::DateTime: {
      FormatItem item = FormatItemOf(store, id, 0);
      return text + FormatToBuffer(kFormatTextLimit, item, formats.FormatOf(item.type, item.format_index));
    }
    default:
      return text + store.TypeText(d.type);
  }
}

}  // namespace

// Lists the symbols of one level that fit the filter, sorted by name. A dot splits the filter into
// a pattern for the name and one for the member: "ab*.c?" asks for two-letter members starting
// with c in families starting with ab.
std::vector<NameLine> Debugger::ListNames(std::string_view filter, NameLevel level, bool variables,
                                          bool procedures) const {
  const std::size_t dot = filter.find('.');
  const std::string_view name_pattern = filter.substr(0, dot);
  const std::string_view member_pattern = dot == std::string_view::npos ? std::string_view() : filter.substr(dot + 1);
  const ValueStore& store = interpreter_.store();
  const int frames = static_cast<int>(interpreter_.machine().frames().size());
  std::vector<NameLine> lines;
  auto wanted = [&](ValueId id) {
    const ValueDesc& d = store.desc(id);
    if (d.is_private()) return false;
    // An undefined procedure is listed among the variables, since it has no signature to show.
    const bool procedure = d.type == ValueType::Procedure && d.defined();
    return procedure ? procedures : variables;
  };
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ValueId id = IdOfSlot(slot);
    if (store.kind(id) != SymbolKind::Named) continue;
    const int symbol_level = store.level(id);
    if (level.kind == NameLevel::kGlobal && symbol_level >= 0) continue;
    // Frame 0 of the request is the innermost one: with three frames it selects the symbols of
    // level 2.
    if (level.kind == NameLevel::kFrame && symbol_level != frames - 1 - level.frame) continue;
    const std::string name = store.DisplayName(id);
    // Nothing before the dot means any name, so ".x" finds the member x in every family of the
    // level.
    if (!MatchesPattern(name_pattern.empty() ? "*" : name_pattern, name)) continue;
    // A filter with a dot asks for members, so a family's own line is left out then. A name
    // without members is still listed.
    if (dot == std::string_view::npos || !store.HasMembers(id)) {
      if (wanted(id)) lines.push_back({id, name, Describe(store, formats_, id)});
    }
    if (dot != std::string_view::npos || store.HasMembers(id)) {
      for (ValueId member : store.Members(id)) {
        const std::string full_name = store.DisplayName(member);
        const std::size_t own = full_name.find('.');
        // Only the part after the dot is compared, because the pattern for the family has already
        // been applied to the name.
        const std::string_view member_name =
            own == std::string::npos ? std::string_view(full_name) : std::string_view(full_name).substr(own + 1);
        if (dot != std::string_view::npos && !MatchesPattern(member_pattern, member_name)) continue;
        if (wanted(member)) lines.push_back({member, full_name, Describe(store, formats_, member)});
      }
    }
  }
  std::stable_sort(lines.begin(), lines.end(), LessWithoutCase);
  // The list is never empty. This row carries kNoValue, which ClearName, ShowValue and
  // ShowProcedure turn away.
  if (lines.empty()) lines.push_back({kNoValue, "No symbols found.", {}});
  return lines;
}

bool Debugger::ClearName(ValueId id) {
  ValueStore& store = interpreter_.store();
  const SymbolKind kind = store.kind(id);
  if (id == kNoValue || (kind != SymbolKind::Named && kind != SymbolKind::Member)) return false;
  // Only a named symbol at level 0 or above is local; a member is not, whatever its level.
  const bool local = store.level(id) >= 0 && kind == SymbolKind::Named;
  // A local variable that is already undefined has no value left to clear, so the user just gets
  // the message.
  if (local && !store.desc(id).defined()) {
    report_.AlertBox(msg::LOCALVariablesOnlyPurgedLeavingDefining);
    return false;
  }
  store.DeleteSymbol(id, /*keep_local=*/true);
  Changed();
  return true;
}

// Fills the dialog for an array or a single string. For anything else it comes back without title
// and lines; the names list already shows other single values in full.
DialogText Debugger::ShowValue(ValueId id) const {
  DialogText dialog;
  const ValueStore& store = interpreter_.store();
  if (id == kNoValue || store.kind(id) == SymbolKind::Free) return dialog;
  const ValueDesc& d = store.desc(id);
  if (!d.defined() || !IsDataType(d.type)) return dialog;
  auto visible = [](std::string text) {
    for (char& c : text) {
      // A line break inside an element would split its row, so control characters are replaced,
      // except the tab. The cast is needed because a signed char above 127 would be negative and
      // taken for a control character.
      if (static_cast<unsigned char>(c) < ' ' && c != '\t') c = '\x7F';
    }
    return text;
  };
  if (d.is_array()) {
    dialog.title = store.DisplayName(id);
    for (int i = d.start_valid; i <= d.end_valid && i < d.start_valid + kShownElements; ++i) {
      FormatItem item = FormatItemOf(store, id, i);
      dialog.lines.push_back(
          "[" + std::to_string(i) + "]\t" +
          visible(FormatToBuffer(kFormatTextLimit, item, formats_.FormatOf(item.type, item.format_index))));
    }
    return dialog;
  }
  if (d.type != ValueType::Alpha) return dialog;
  const std::string_view text = store.Text(id);
  dialog.title = store.DisplayName(id) + ", " + std::to_string(text.size()) + " bytes.";
  // Only the dump is cut; the title above gives the full length.
  const std::string_view shown = text.substr(0, std::min(text.size(), kDumpedBytes));
  // Each row holds ten bytes in two groups of five: 23 bytes give rows 000, 010 and 020, the last
  // with three bytes in the first group.
  for (std::size_t offset = 0; offset < shown.size(); offset += 10) {
    const std::string_view piece = shown.substr(offset, 10);
    std::string first, second, characters;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(piece[i]));
      std::string& group = i < 5 ? first : second;
      if (!group.empty()) group += ' ';
      group += hex;
      // Here a tab is replaced as well, because tabs separate the columns of the row.
      characters += static_cast<unsigned char>(piece[i]) < ' ' ? '.' : piece[i];
    }
    char number[8];
    std::snprintf(number, sizeof number, "%03d", static_cast<int>(offset));
    dialog.lines.push_back(std::string(number) + "\t" + first + "\t" + second + "\t" + characters);
  }
  return dialog;
}

DialogText Debugger::ShowProcedure(ValueId id) const {
  DialogText dialog;
  const ValueStore& store = interpreter_.store();
  if (id == kNoValue || store.kind(id) == SymbolKind::Free) return dialog;
  const ValueDesc& d = store.desc(id);
  // Only a source number above 0 has a text to point to; an EXTERNAL procedure, with its negative
  // number, gives an empty dialog.
  if (d.type != ValueType::Procedure || !d.defined() || d.payload.procedure.source <= 0) return dialog;
  dialog.title = store.DisplayName(id);
  const int source = d.payload.procedure.source;
  const Source* text = interpreter_.sources().Get(source);
  // The symbol can outlast its source, so the number alone does not prove that there is still a
  // text.
  if (text == nullptr) {
    dialog.lines.push_back("This source is no longer available.");
    return dialog;
  }
  dialog.lines.push_back(SourceLabel(source) + PathText(sources_.Name(source)));
  dialog.lines.push_back(
      "Line: " + std::to_string(Scanner::LineNumber(text->text(), d.payload.procedure.start, text->encrypted())));
  return dialog;
}

// Opens the source at the line where the procedure starts. Returns false when it has no source of
// its own, the source is gone or no window could show it.
bool Debugger::ShowProcedureSource(ValueId id) {
  const ValueStore& store = interpreter_.store();
  const ValueDesc& d = store.desc(id);
  if (d.type != ValueType::Procedure || !d.defined() || d.payload.procedure.source <= 0) return false;
  const Source* text = interpreter_.sources().Get(d.payload.procedure.source);
  if (text == nullptr) return false;
  const int line = Scanner::LineNumber(text->text(), d.payload.procedure.start, text->encrypted());
  return windows_.ShowSourceLine(d.payload.procedure.source, line) != kNoProgramWindow;
}

}  // namespace tessarin
