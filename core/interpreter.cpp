// The run driver and the interpreter's answers to error reports.
#include "interpreter.h"

namespace tessarin {

Interpreter::Interpreter(Diagnostics& diagnostics, StatementOwners& owners)
    : diagnostics_(diagnostics),
      owners_(owners),
      store_(diagnostics),
      scanner_(store_, diagnostics),
      faults_(diagnostics),
      operators_(store_, diagnostics, system_, *this, faults_),
      machine_(store_, scanner_, operators_, diagnostics, sources_, system_, faults_, owners) {}

Interpreter::~Interpreter() = default;

bool Interpreter::RunSource(int source_number) {
  if (!machine_.frames().empty() && !running_) ResetInterpreter();
  if (!machine_.PushCallFrame(source_number, 0, -1, block::kProgram)) return false;
  return RunProgram(-1);
}

bool Interpreter::RunInstantCommand(int source_number) {
  const int depth = static_cast<int>(machine_.frames().size());
  if (!machine_.PushCallFrame(source_number, 0, -1, block::kProgram)) return false;
  bool ok = RunProgram(-2);
  if (static_cast<int>(machine_.frames().size()) > depth) machine_.CloseLevelsFrom(depth);
  return ok;
}

bool Interpreter::RunProgram(int step_depth) {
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
  ++run_nesting_;
  bool ok = machine_.ExecuteStatements(resume, step_depth, instant);
  if (machine_.exit_program()) {
    exit_system_ = machine_.exit_system();
    ok = !diagnostics_.ErrorPending();
    running_ = false;
    ResetInterpreter();
  } else if (!ok && !machine_.frames().empty()) {
    machine_.SuspendAfterFailure();
  }
  faults_.set_armed(false);
  running_ = false;
  --run_nesting_;
  return ok;
}

int Interpreter::CountCallLevels() const {
  int levels = 0;
  for (const Block& b : machine_.blocks()) {
    if (b.is_call_level()) ++levels;
  }
  return levels;
}

void Interpreter::ResetInterpreter() {
  machine_.Reset();
  store_.ResetInterpreterState();
}

std::string Interpreter::FrameLocation() const {
  const CallFrame* frame = machine_.top_frame();
  if (frame == nullptr || frame->cursor.source == nullptr) return "??";
  std::string location;
  if ((frame->kind == block::kProc || frame->kind == block::kFunc) && frame->callee != kNoValue) {
    location = std::string(frame->kind == block::kProc ? "PROC " : "FUNC ") + store_.DisplayName(frame->callee) + ", ";
  }
  int line = Scanner::LineNumber(frame->cursor.source->text(), frame->cursor.line_start, frame->cursor.source->encrypted());
  location += "line " + std::to_string(line) + " in \"" + frame->cursor.source->LocationName() + "\"";
  return location;
}

ReportLine Interpreter::CurrentReportLine() const {
  ReportLine report;
  const CallFrame* frame = machine_.top_frame();
  if (frame == nullptr || frame->cursor.source == nullptr || frame->cursor.source->encrypted()) return report;
  if (!scanner_.line_available()) {
    std::string_view text = frame->cursor.source->text();
    if (frame->cursor.line_start >= frame->cursor.length || frame->cursor.line_start >= text.size())
      report.state = ReportLine::State::AtEnd;
    return report;
  }
  report.state = ReportLine::State::Available;
  report.text = scanner_.line();
  report.error_column = scanner_.token_start();
  report.token_length = scanner_.token_length();
  std::string_view text = frame->cursor.source->text();
  std::uint32_t start = frame->cursor.line_start;
  report.statement_starts_line = start == 0 || (start <= text.size() && text[start - 1] == '\n');
  return report;
}

bool Interpreter::TopFrameEncrypted() const {
  const CallFrame* frame = machine_.top_frame();
  return frame != nullptr && (frame->flags & 0x01);
}

bool Interpreter::StopRequested() { return machine_.stop_requested() || owners_.PollStop(); }

}  // namespace tessarin
