// The interpreter: the public face of the language core. It owns the value store, the scanner, the operators,
// the machine and the source table, and provides the run driver (start, resume and step a run, reset the
// interpreter). The environment's windows, the batch runner and the command line all drive it through this
// class; it does no I/O of its own: output, errors and polls go through Diagnostics and StatementOwners.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "machine.h"
#include "math_faults.h"
#include "operators.h"
#include "run_context.h"
#include "scanner.h"
#include "set_proc.h"
#include "source.h"
#include "system_values.h"
#include "value_store.h"

namespace tessarin {

// How a run is driven.
enum class RunMode : std::uint8_t {
  kGo,        // plain run: until the program ends, an error, a stop or a breakpoint
  kInstant,   // an instant command on top of a stopped program (or of none), with the full stack limits
  kStep,      // stop before the next statement at the current call depth or above
  kTraceIn,   // stop before the very next statement
  kTraceOut,  // stop after returning to the caller
};

// How a run ended.
enum class RunOutcome : std::uint8_t {
  kEnded,       // the program ended (or the instant command finished): nothing is suspended by this run
  kStepped,     // a step or trace completed: the program is suspended before its next statement
  kBreakpoint,  // a breakpoint was reached: suspended before the statement on that line
  kStopped,     // a Stop request or a STOP statement: suspended at the statement it came before
  kFailed,      // an error was reported (or a statement was cut short); suspended at the failing statement
                // when frames remain
};

// Which way statements run: the fast way (the default) wherever it applies, or only the general machine, so
// that the two can be compared; kFlushing is the fast way with every call's lazy frame slots flushed as soon as
// they are bound, so that what flushing makes of them is compared too. Every observable result is the same.
enum class Engine : std::uint8_t { kGeneral, kFast, kFlushing };

// Where the interpreter is, for whoever shows it (the debugger strip, the frame's menus).
enum class RunState : std::uint8_t { kIdle, kRunning, kSuspended };

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Called whenever the state changes: a run starts, ends, stops or the interpreter is reset.
  virtual void RunStateChanged(RunState state) = 0;
};

// One call frame as the call tree shows it.
struct CallRecord {
  int source = 0;           // the source number
  int line = 0;             // 1-based line of the frame's current statement
  std::uint8_t kind = 0;    // block::kProc, kFunc, kProgram, kMacro
  std::string procedure;    // the PROC's or FUNC's display name; empty for program and macro levels
  bool encrypted = false;   // no position inside it may be shown
};

class Interpreter final : public RunContext, public StopPoll {
 public:
  // The interpreter keeps references to both; neither is used before the first run.
  Interpreter(Diagnostics& diagnostics, StatementOwners& owners);
  ~Interpreter() override;

  ValueStore& store() { return store_; }
  Scanner& scanner() { return scanner_; }
  Operators& operators() { return operators_; }
  Machine& machine() { return machine_; }
  SourceTable& sources() { return sources_; }
  SystemValues& system() { return system_; }
  MathFaults& faults() { return faults_; }
  void set_element_functions(ElementFunctions* functions) { operators_.set_element_functions(functions); }

  // The run driver. step_depth: -2 instant mode, -1 plain run, 0 or more a step. Returns true when the run ended
  // normally or the step completed. After a failure the program stays suspended at the failing statement.
  bool RunProgram(int step_depth);
  // The run driver by mode: starts the frame that was pushed, resumes a stopped program or runs an instant
  // command (whose frame was pushed on top), and tells how it ended.
  RunOutcome Run(RunMode mode);
  RunOutcome last_outcome() const { return last_outcome_; }
  RunState run_state() const;
  void set_run_observer(RunObserver* observer) { observer_ = observer; }

  // Breakpoints by source number and 1-based line; see Machine::SetBreakpoint.
  void SetBreakpoint(int source, int line, bool on = true) { machine_.SetBreakpoint(source, line, on); }
  void ClearBreakpoints() { machine_.ClearBreakpoints(); }
  const std::vector<Machine::Breakpoint>& breakpoints() const { return machine_.breakpoints(); }
  // A Stop request, safe from another thread or a signal handler.
  void RequestStop() { machine_.set_stop_requested(true); }
  // The owners' PollStop (the environment's PollDuringRun) is asked once every this many statements.
  void set_poll_interval(int statements) { machine_.set_poll_interval(statements); }
  void set_engine(Engine engine) {
    machine_.set_quick_expressions(engine != Engine::kGeneral);
    machine_.set_frame_slots(engine == Engine::kGeneral    ? Machine::FrameSlots::kLinked
                             : engine == Engine::kFlushing ? Machine::FrameSlots::kFlushed
                                                           : Machine::FrameSlots::kLazy);
  }
  Engine engine() const {
    if (!machine_.quick_expressions()) return Engine::kGeneral;
    return machine_.frame_slots() == Machine::FrameSlots::kFlushed ? Engine::kFlushing : Engine::kFast;
  }
  // The call frames innermost first, as records.
  std::vector<CallRecord> CallTree() const;
  // The debugger's run commands on a stopped program: Step stops before the next statement at this call depth
  // or above, Trace In before the very next statement, Trace Out after returning to the caller. Skip passes over
  // the current statement without executing it; false when there is no statement after it.
  bool Step() { return Succeeded(Run(RunMode::kStep)); }
  bool TraceIn() { return Succeeded(Run(RunMode::kTraceIn)); }
  bool TraceOut() { return Succeeded(Run(RunMode::kTraceOut)); }
  bool SkipStatement();
  // The location of every call frame, innermost first (as the debugger's call tree shows them).
  std::vector<std::string> CallFrameLocations() const;
  // Pushes a program-level frame over a source's text (Go on a window's text, a program file run from the
  // command line) and runs it as a plain run.
  bool RunSource(int source_number);
  // Runs a source as an instant command on top of whatever frames exist (a stopped program, or none), with the
  // full stack limits; the stopped program is not disturbed. A failing command's level is closed again.
  bool RunInstantCommand(int source_number);
  // Copies a command text into a new source of the given kind (scrambled when private, so that it runs as an
  // encrypted source) and runs it: as a plain run when no program exists, as an instant command on top of a
  // stopped one. The Scheduler, DDE, the start-up settings and SetProc events run their commands this way.
  bool RunCommandText(const std::string& kind, const std::string& text, bool private_text = false);
  // Calls a tool's SetProc with an event. Returns true when nothing ran, otherwise the event vector's element 7
  // after the run (non-zero is true). A procedure cleared or redefined since SetProc was called is dropped.
  bool InvokeSetProc(SetProcValue& setproc, const SetProcEvent& event);
  // Ends all frames, empties every stack, purges locals and frees intermediate values and undefined names.
  void ResetInterpreter();

  bool program_running() const { return running_; }
  bool suspended() const { return !machine_.frames().empty() && !running_; }
  bool exit_system_requested() const { return exit_system_; }

  // RunContext.
  bool HasRunFrame() const override { return !machine_.frames().empty(); }
  bool ProgramRunning() const override { return running_; }
  // The index of the top call frame: the location line shows it (less one) when calls are nested.
  int TopRunFrameIndex() const override { return machine_.call_depth() > 0 ? machine_.call_depth() : 0; }
  std::string FrameLocation() const override;
  std::string FrameLocation(const CallFrame& frame) const;
  ReportLine CurrentReportLine() const override;
  bool TopFrameEncrypted() const override;

  // StopPoll: asked between chunks of long array operations.
  bool StopRequested() override;

 private:
  int CountCallLevels() const;
  static bool Succeeded(RunOutcome outcome) {
    return outcome == RunOutcome::kEnded || outcome == RunOutcome::kStepped || outcome == RunOutcome::kBreakpoint;
  }
  RunOutcome RunAtDepth(int step_depth);
  void NotifyState();

  Diagnostics& diagnostics_;
  StatementOwners& owners_;
  ValueStore store_;
  Scanner scanner_;
  MathFaults faults_;
  SystemValues system_;
  Operators operators_;
  SourceTable sources_;
  Machine machine_;
  bool running_ = false;
  bool exit_system_ = false;
  RunOutcome last_outcome_ = RunOutcome::kEnded;
  RunObserver* observer_ = nullptr;
  RunState shown_state_ = RunState::kIdle;
};

}  // namespace tessarin
