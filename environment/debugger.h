// The debugger: the Run commands (Go, Stop, Step, Trace In, Trace Out, Skip, Instant, Reset Program) over the
// interpreter's run control, the stop list of the statements at which the program stopped, the state of the
// strip's eight buttons and its status picture, and the texts of the call tree, the names list and the value
// and procedure dialogs. A model only: the strip and the dialogs are views that read it and send it commands,
// and tests drive it directly.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error_report.h"
#include "formats.h"
#include "interpreter.h"
#include "logs.h"
#include "program_sources.h"
#include "program_windows.h"

namespace tessarin {

namespace stop_flag {
inline constexpr std::uint8_t kSkipped = 0x01;
inline constexpr std::uint8_t kAborted = 0x02;
inline constexpr std::uint8_t kError = 0x04;
}  // namespace stop_flag

// One line of the stop list; a blank line has source 0 and line -1.
struct StopLine {
  int source = 0;
  std::uint8_t flags = 0;
  int line = -1;
  ValueId procedure = kNoValue;  // the PROC or FUNC the statement lies in
  Serial serial = 0;             // that procedure's definition serial then
  bool function = false;
  std::string text;  // the statement: leading blanks and tabs removed, tabs as blanks, at most 254 characters
};

// The strip's buttons, in their numbering, with the commands they send.
enum class DebuggerButton : std::uint8_t {
  kGo = 1,
  kReset = 2,
  kStep = 3,
  kTraceOut = 4,
  kSkip = 5,
  kTraceIn = 6,
  kCallTree = 7,
  kVariables = 8
};
int CommandOfButton(DebuggerButton button, bool running);

enum class StatusPicture : std::uint8_t { kRunning, kNothing, kWindowActive, kOneFrame, kSeveralFrames };

// One line of the names list.
struct NameLine {
  ValueId id = kNoValue;
  std::string name;
  std::string description;
};

// The level choice of the names list: every level, globals only, or one run frame's locals.
struct NameLevel {
  enum Kind : std::uint8_t { kAll, kGlobal, kFrame } kind = kAll;
  int frame = 0;
};

// A dialog's text: a title and lines.
struct DialogText {
  std::string title;
  std::vector<std::string> lines;
};

class DebuggerObserver {
 public:
  virtual ~DebuggerObserver() = default;
  // The stop list, the buttons' states or the status picture changed.
  virtual void DebuggerChanged() = 0;
};

class Debugger {
 public:
  static constexpr std::size_t kStopListLimit = 100;
  static constexpr std::size_t kFilterLimit = 33;

  Debugger(Interpreter& interpreter, ErrorReport& report, Logs& logs, ProgramSources& sources, ProgramWindows& windows,
           MessageBoxes& boxes, const FormatLists& formats);

  void set_observer(DebuggerObserver* observer) { observer_ = observer; }
  // A Log window (or a desktop text window) is the active window: Go, Step and Trace In are enabled as for a
  // program window.
  void set_log_active(bool active) { log_active_ = active; }

  // ---- The Run commands ----
  // Go (201): continues a suspended program (asking first when its source changed under it), or starts the
  // active program window's program. Step (205), Trace In (206) and Trace Out (208) likewise.
  void Go();
  void Step();
  void TraceIn();
  void TraceOut();
  // Stop (175): asks the running program to stop before its next statement.
  void Stop() { interpreter_.RequestStop(); }
  // Skip (207): passes over the current statement. False (with a beep) when there is no statement after it.
  bool Skip();
  // Instant (203): `length` characters of the window's text from `start` (its selection or line) run on top of
  // the suspended program, which stays as it was.
  bool Instant(ProgramWindowId window, std::size_t start, std::size_t length);
  // What Instant runs of a window's text: the selection, or when it is empty the caret's line (start, length).
  static std::pair<std::size_t, std::size_t> InstantRange(std::string_view text, std::size_t selection_start,
                                                          std::size_t selection_end);
  // Reset Program (202).
  void ResetProgram();
  // The command-text run: a plain run when nothing is suspended, an instant one on top of a suspended program.
  // The kind is a command source's name ("Execute Cmd", "Zorvik Cmd", ...). True when it ran without failing.
  bool RunCommandText(std::string_view kind, const std::string& text);

  RunOutcome last_outcome() const { return last_outcome_; }
  bool running() const { return interpreter_.program_running(); }
  // Told when a run command starts (kRunning) and ends (kSuspended or kIdle), so that the frame follows it.
  void set_run_state_hook(std::function<void(RunState)> hook) { run_state_hook_ = std::move(hook); }
  bool last_run_succeeded() const { return last_succeeded_; }

  // ---- The strip ----
  const std::deque<StopLine>& stop_list() const { return stop_list_; }
  // "(Stopped)  ", "(Aborted)  ", "(Error)  " or nothing, as the line's right edge shows it.
  std::string StopLineMark(std::size_t index) const;
  bool ButtonEnabled(DebuggerButton button) const;
  StatusPicture status_picture() const;
  // The "Statement Information" popup of a stop line; and a double click on it (its source at its line).
  DialogText StatementInformation(std::size_t index) const;
  bool ShowStopLine(std::size_t index);

  // ---- The call tree and the names ----
  // "At " + the top frame's location, then "     From " + each caller's.
  std::vector<std::string> CallTreeLines() const;
  bool ShowCallFrame(std::size_t index);
  // The "Level:" list: "All", "Global", then one line per run frame from the top.
  std::vector<std::string> LevelLines() const;
  // The names matching the filter at the level, in name order.
  std::vector<NameLine> ListNames(std::string_view filter, NameLevel level, bool variables, bool procedures) const;
  std::string& filter() { return filter_; }
  // Clear: deletes the name (a local is only made undefined). False when nothing was cleared.
  bool ClearName(ValueId id);
  // Dialog 17 for an array or an alpha scalar; dialog 20 for a procedure. An empty title: nothing to show.
  DialogText ShowValue(ValueId id) const;
  DialogText ShowProcedure(ValueId id) const;
  bool ShowProcedureSource(ValueId id);

  // Whether the suspended statement's source changed so that the statement no longer starts a line.
  bool SuspendedSourceChanged() const;

 private:
  // resuming: a suspended program goes on (else a frame was just pushed, or an instant command on top).
  RunOutcome StartRun(RunMode mode, bool resuming);
  // Starts the active window's program in the mode; false when there is none to start.
  bool StartActiveWindow(RunMode mode);
  bool Continue(RunMode mode);
  void ApplyBreakpoints();
  void AddStopLine();
  void ClearStopList();
  void Changed();
  std::string SourceLabel(int source) const;

  Interpreter& interpreter_;
  ErrorReport& report_;
  Logs& logs_;
  ProgramSources& sources_;
  ProgramWindows& windows_;
  MessageBoxes& boxes_;
  const FormatLists& formats_;
  DebuggerObserver* observer_ = nullptr;
  bool log_active_ = false;
  std::deque<StopLine> stop_list_;
  std::string filter_ = "*";
  RunOutcome last_outcome_ = RunOutcome::kEnded;
  bool last_succeeded_ = true;
  std::function<void(RunState)> run_state_hook_;
};

}  // namespace tessarin
