// The run driver and the interpreter's answers to error reports.
#include "interpreter.h"

#include "numeric.h"
#include "scramble.h"

namespace tessarin {

// Drives runs of programs and commands on one machine and answers questions about its call frames.
// The starting methods push a program frame, and RunAtDepth then enters or resumes it, executes
// statements and turns the machine's exit, pause or failure into a RunOutcome. Frames that remain
// afterwards make the interpreter suspended, and stepping, skipping and the location reports work
// on them. The running_ flag separates a live run from a suspended one, so it has to be right
// before the state is announced. SetProc events take the same path as command texts, with a
// temporary seven-element vector carrying the event in and the answer out.
Interpreter::Interpreter(Diagnostics& diagnostics, StatementOwners& owners)
    : diagnostics_(diagnostics),
      owners_(owners),
      store_(diagnostics),
      scanner_(store_, diagnostics),
      faults_(diagnostics),
      operators_(store_, diagnostics, system_, *this, faults_),
      machine_(store_, scanner_, operators_, diagnostics, sources_, system_, faults_, owners) {}

Interpreter::~Interpreter() = default;

// Frames left by a stopped program are discarded first, so the new program starts on an empty
// stack.
bool Interpreter::RunSource(int source_number) {
  if (!machine_.frames().empty() && !running_) ResetInterpreter();
  if (!machine_.PushCallFrame(source_number, 0, -1, block::kProgram)) return false;
  return RunProgram(-1);
}

bool Interpreter::RunInstantCommand(int source_number) {
  const int depth = static_cast<int>(machine_.frames().size());
  if (!machine_.PushCallFrame(source_number, 0, -1, block::kProgram)) return false;
  bool ok = RunProgram(-2);
  // A level the command left behind is closed, while the stopped program's frames below stay. If
  // the command ended the whole program, the stack is already empty and nothing is closed.
  if (static_cast<int>(machine_.frames().size()) > depth) machine_.CloseLevelsFrom(depth);
  return ok;
}

bool Interpreter::RunProgram(int step_depth) { return Succeeded(RunAtDepth(step_depth)); }

RunOutcome Interpreter::Run(RunMode mode) {
  const int depth = machine_.call_depth();
  switch (mode) {
    case RunMode::kGo:
      return RunAtDepth(-1);
    case RunMode::kInstant:
      return RunAtDepth(-2);
    case RunMode::kStep:
      // A negative depth would select a plain run or instant mode, so it is raised to 0.
      return RunAtDepth(depth < 0 ? 0 : depth);
    case RunMode::kTraceIn:
      return RunAtDepth(32767);
    case RunMode::kTraceOut:
      // From depth 2 this pauses at depth 1 or above. From depth 0 it gives -1, a plain run,
      // because there is no caller to return to.
      return RunAtDepth(depth - 1);
  }
  return RunAtDepth(-1);
}

RunState Interpreter::run_state() const {
  if (running_) return RunState::kRunning;
  return suspended() ? RunState::kSuspended : RunState::kIdle;
}

void Interpreter::NotifyState() {
  const RunState state = run_state();
  // Repeated calls in the same state reach the observer once. The shown state is stored before the
  // callback, so a nested call doesn't announce it again.
  if (state == shown_state_) return;
  shown_state_ = state;
  if (observer_ != nullptr) observer_->RunStateChanged(state);
}

// Frames are compared with call levels to choose between starting and resuming. A freshly pushed
// program has one frame and no level, so it starts; once stopped it has one of each, so it
// resumes. An instant command above it makes two frames against one level and starts too.
RunOutcome Interpreter::RunAtDepth(int step_depth) {
  const bool instant = step_depth == -2;
  // A frame that has not been entered yet has no call level of its own: that starts a run (or an instant
  // command); otherwise the run resumes the stopped program.
  const bool resume = !machine_.frames().empty() && static_cast<int>(machine_.frames().size()) == CountCallLevels();
  diagnostics_.ClearErrorPending();
  StackLimits limits;
  if (instant) {
    limits = StackLimits{kCallFrameCount, kBlockStackSize, kSyntaxStackSize, kOperandStackSize, kOperatorStackSize};
  }
  machine_.set_limits(limits);
  running_ = true;
  NotifyState();
  bool ok = machine_.ExecuteStatements(resume, step_depth, instant);
  if (machine_.exit_program()) {
    exit_system_ = machine_.exit_system();
    ok = !diagnostics_.ErrorPending();
    // Cleared before the reset, which announces the state itself and would otherwise still report
    // a run in progress. The exit-system flag is likewise read before the machine is reset.
    running_ = false;
    ResetInterpreter();
  } else if (!ok && !machine_.frames().empty()) {
    if (TopFrameEncrypted()) {
      // No position inside an encrypted source is ever shown: its levels are closed and the failure is
      // reported at the first plain caller instead (or nowhere, when none is left).
      machine_.CloseEncryptedLevels();
      diagnostics_.ClearErrorPending();
      diagnostics_.Raise(msg::ErrorInEncryptedFile);
    }
    // Asked again because closing the encrypted levels may have removed the last frame.
    if (!machine_.frames().empty()) machine_.SuspendAfterFailure();
  }
  faults_.set_armed(false);
  running_ = false;
  RunOutcome outcome = RunOutcome::kEnded;
  // A Stop also arrives here as a failed execution; only the machine's last pause tells it from an
  // error.
  if (!ok) {
    outcome = machine_.last_pause() == Machine::Pause::kStop ? RunOutcome::kStopped : RunOutcome::kFailed;
  } else if (machine_.last_pause() == Machine::Pause::kStep) {
    outcome = RunOutcome::kStepped;
  } else if (machine_.last_pause() == Machine::Pause::kBreakpoint) {
    outcome = RunOutcome::kBreakpoint;
  }
  // Stored before the notification, so an observer that asks for the last outcome gets this run's.
  last_outcome_ = outcome;
  NotifyState();
  return outcome;
}

int Interpreter::CountCallLevels() const {
  int levels = 0;
  for (const Block& b : machine_.blocks()) {
    if (b.is_call_level()) ++levels;
  }
  return levels;
}

bool Interpreter::RunCommandText(const std::string& kind, const std::string& text, bool private_text) {
  if (running_) return false;
  std::string stored = text;
  if (private_text) {
    for (char& c : stored) c = ScrambleChar(c);
  }
  int source = sources_.Add(SourceKind::CommandText, kind, std::move(stored), private_text);
  bool ok = suspended() ? RunInstantCommand(source) : RunSource(source);
  // A plain command that fails stays suspended and keeps its frames; otherwise the interpreter is
  // reset before its source is offered for removal.
  if (!suspended()) ResetInterpreter();
  sources_.RemoveIfUnused(source);
  return ok;
}

bool Interpreter::InvokeSetProc(SetProcValue& setproc, const SetProcEvent& event) {
  if (setproc.procedure != kNoValue) {
    const ValueDesc& d = store_.desc(setproc.procedure);
    // The serial catches a value slot that was reused since the procedure was registered, even
    // when it holds a procedure again.
    if (store_.serial(setproc.procedure) != setproc.serial || d.type != ValueType::Procedure || !d.defined()) {
      setproc = SetProcValue{};  // the procedure was cleared or redefined
      return true;
    }
  }
  if (setproc.empty() || running_) return true;

  const bool private_vector = setproc.procedure != kNoValue && store_.desc(setproc.procedure).is_private();
  // The encrypted setting is shared store state, so each path from here, including the early
  // return, switches it off again.
  store_.set_encrypted(private_vector);
  ValueId vector = store_.UniqueName("_auto_vec", false);
  if (vector == kNoValue) {
    store_.set_encrypted(false);
    return true;
  }
  std::string vector_name = store_.DisplayName(vector);
  if (private_vector) vector_name = "_auto_vec";
  store_.set_encrypted(false);
  if (!store_.NewRealArray(vector, 7)) return true;
  // Coordinates keep 0, turn 1 into 1.1 and cap 30000 and above at 29999.999. Other values become
  // an unsigned 16-bit word: -1 is stored as 65535, and anything outside -65536 to 65535 as 0.
  auto stored = [&](double v) {
    if (event.coordinates) {
      if (v == 0) return 0.0;
      if (v == 1) return 1.1;
      return v >= 30000 ? 29999.999 : v;
    }
    auto word = RoundedInRange(v, -65536, 65535);
    return word ? static_cast<double>(static_cast<std::uint16_t>(*word & 0xFFFF)) : 0.0;
  };
  // Element 7 is the answer slot. It is preset to 1 for event code 1 and to 0 otherwise, so a
  // procedure that leaves it alone answers true or false accordingly.
  const double elements[7] = {static_cast<double>(event.code), static_cast<double>(event.form),
                              static_cast<double>(event.tool), static_cast<double>(event.clear_flag),
                              stored(event.values[0]), stored(event.values[1]), event.code == 1 ? 1.0 : 0.0};
  for (int i = 0; i < 7; ++i) store_.SetNumericElement(vector, i + 1, elements[i]);
  const Serial vector_serial = store_.serial(vector);

  std::string command;
  if (setproc.procedure != kNoValue) {
    command = store_.DisplayName(setproc.procedure);
  } else {
    // The macro's name goes into a string constant: a quote in it is doubled, so it cannot end the string.
    command = "RUN\"";
    for (char c : setproc.macro) {
      command += c;
      if (c == '"') command += '"';
    }
    command += '"';
  }
  command += "(" + vector_name;
  if (!event.text.empty()) command += "," + event.text;
  command += ")";
  bool result = true;
  // A longer command isn't run at all, and the result stays true.
  if (command.size() <= 255) {
    RunCommandText("Auto-Macro Cmd", command, private_vector);
    const ValueDesc& v = store_.desc(vector);
    // The command may have deleted or redefined the vector, so its serial, type and bounds are
    // checked before element 7 is read at index 6. If they no longer match, or the number is out
    // of range, the answer is true.
    if (store_.serial(vector) == vector_serial && v.defined() && v.is_array() && IsRealType(v.type) &&
        v.start_valid == 1 && v.end_valid == 7) {
      auto answer = RoundedInRange(store_.RealElements(vector)[6], -2147483647L, 2147483647L);
      result = !answer || *answer != 0;
    }
  }
  // Deletes the vector only while the slot still holds the one made here.
  if (store_.serial(vector) == vector_serial) store_.DeleteSymbol(vector, false);
  return result;
}

void Interpreter::ResetInterpreter() {
  machine_.Reset();
  store_.ResetInterpreterState();
  NotifyState();
}

std::vector<CallRecord> Interpreter::CallTree() const {
  std::vector<CallRecord> tree;
  const auto& frames = machine_.frames();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    CallRecord record;
    record.source = it->source;
    record.kind = it->kind;
    // Encrypted frames still get a line number in their record, so whoever displays the tree must
    // honour this flag.
    record.encrypted = it->flags & 0x01;
    if ((it->kind == block::kProc || it->kind == block::kFunc) && it->callee != kNoValue) {
      record.procedure = store_.DisplayName(it->callee);
    }
    if (it->cursor.source != nullptr) {
      record.line = Scanner::LineNumber(it->cursor.source->text(), it->cursor.line_start, it->cursor.source->encrypted());
    }
    tree.push_back(std::move(record));
  }
  return tree;
}

std::string Interpreter::FrameLocation() const {
  const CallFrame* frame = machine_.top_frame();
  return frame == nullptr ? std::string("??") : FrameLocation(*frame);
}

std::string Interpreter::FrameLocation(const CallFrame& frame) const {
  if (frame.cursor.source == nullptr) return "??";
  std::string location;
  if ((frame.kind == block::kProc || frame.kind == block::kFunc) && frame.callee != kNoValue) {
    location = std::string(frame.kind == block::kProc ? "PROC " : "FUNC ") + store_.DisplayName(frame.callee) + ", ";
  }
  int line = Scanner::LineNumber(frame.cursor.source->text(), frame.cursor.line_start, frame.cursor.source->encrypted());
  location += "line " + std::to_string(line) + " in \"" + frame.cursor.source->LocationName() + "\"";
  return location;
}

std::vector<std::string> Interpreter::CallFrameLocations() const {
  std::vector<std::string> locations;
  const auto& frames = machine_.frames();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) locations.push_back(FrameLocation(*it));
  return locations;
}

bool Interpreter::SkipStatement() {
  if (!suspended()) return false;
  return machine_.SkipStatement();
}

ReportLine Interpreter::CurrentReportLine() const {
  ReportLine report;
  const CallFrame* frame = machine_.top_frame();
  // Without a readable plain source the default report goes back, so no encrypted text gets out.
  if (frame == nullptr || frame->cursor.source == nullptr || frame->cursor.source->encrypted()) return report;
  if (!scanner_.line_available()) {
    std::string_view text = frame->cursor.source->text();
    if (frame->cursor.line_start >= frame->cursor.length || frame->cursor.line_start >= text.size())
      report.state = ReportLine::State::AtEnd;
    return report;
  }
  report.state = ReportLine::State::Available;
  report.text = std::string(scanner_.line());
  report.error_column = scanner_.token_start();
  report.token_length = scanner_.token_length();
  std::string_view text = frame->cursor.source->text();
  std::uint32_t start = frame->cursor.line_start;
  // With text "a\nb" and start 2, the character before is the newline, so the statement starts its
  // line. The size test comes first to keep the index inside the text.
  report.statement_starts_line = start == 0 || (start <= text.size() && text[start - 1] == '\n');
  return report;
}

bool Interpreter::TopFrameEncrypted() const {
  const CallFrame* frame = machine_.top_frame();
  return frame != nullptr && (frame->flags & 0x01);
}

// The machine's own flag is tested first, so the owners are polled only when no stop is pending.
bool Interpreter::StopRequested() { return machine_.stop_requested() || owners_.PollStop(); }

}  // namespace tessarin
