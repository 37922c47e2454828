// The environment's side of the source table: the kind and name every running text is shown with, which
// program window shows a source, how many users it has (its window, the run frames, the debugger's stop lines,
// the procedures defined in it), and the question asked before a source in use is closed or replaced. The
// texts themselves live in the interpreter's SourceTable; this never reads a file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error_report.h"
#include "interpreter.h"

namespace tessarin {

// Source kinds as reports and titles show them.
namespace source_kind {
inline constexpr int kFile = 1;    // a program file, not shown in a window
inline constexpr int kWindow = 2;  // a program window or Log
inline constexpr int kScheduled = -1;
inline constexpr int kAutoMacro = -2;
inline constexpr int kInitMacro = -3;
inline constexpr int kExecute = -4;
inline constexpr int kExecuteStatement = -5;
inline constexpr int kBatch = -6;
}  // namespace source_kind

// "Scheduled Cmd", "Auto-Macro Cmd", "Init Macro", "Execute Cmd", "EXECUTE Statement", "Zorvik Cmd"; any other
// kind "?? unknown ??".
std::string_view CommandSourceName(int kind);

using ProgramWindowId = int;  // 0: none
inline constexpr ProgramWindowId kNoProgramWindow = 0;

enum class ReleaseMode { kSilent = 0, kClosing = 1, kReplacing = 2 };
inline constexpr int kReleaseRefused = 0;
inline constexpr int kReleaseDone = 1;
inline constexpr int kReleaseNotInUse = 255;

class ProgramSources {
 public:
  ProgramSources(Interpreter& interpreter, ErrorReport& report);

  // What a release does beyond the table: reset the suspended program (the debugger's Reset Program), and remove
  // the debugger's stop lines that point into a source.
  void set_reset_program(std::function<void()> reset) { reset_program_ = std::move(reset); }
  void set_remove_stop_lines(std::function<void(int)> remove) { remove_stop_lines_ = std::move(remove); }

  // The kind of the source (above), 0 when the number names none.
  int Kind(int source) const;
  // The window that shows a kind 2 source, else none.
  ProgramWindowId Window(int source) const;
  // The name: the file's path, a window's path or title, a command text's kind name.
  std::string Name(int source) const;
  // The entry for a file or window with that path (a trailing dot ignored, letters compared without regard to
  // case), or 0.
  int FindByName(std::string_view path) const;

  // A window takes up a source: a file already in the table for that path (kept alive by a suspended program or
  // its procedures) is taken over, otherwise a new one is made; the text is the window's. A window without a
  // file passes its title as the name.
  int TieWindow(ProgramWindowId window, const std::string& name, std::string text);
  // A command text's source goes into a window (the debugger shows it there).
  void AdoptCommandText(int source, ProgramWindowId window);
  // The window lets its source go: a file source still in use turns back into a file (the run goes on from the
  // file); an unused one is dropped.
  void UntieWindow(int source, bool file);
  // Drops an entry that nothing uses any more (a file replaced by Save As).
  void Forget(int source);
  // A window's text changed (the run reads it afresh).
  void UpdateWindowText(int source, std::string text);
  void RenameWindowSource(int source, const std::string& name);

  // Users of a source besides its window.
  int FramesUsing(int source) const;
  int ProceduresIn(int source) const;
  bool InUse(int source) const { return FramesUsing(source) > 0 || ProceduresIn(source) > 0; }
  // A stop line holds a reference on its source while it lists it.
  void AddStopLineReference(int source);
  void ReleaseStopLineReference(int source);

  // Before a source in use is closed or replaced: asks (closing and replacing modes; No the default), resets
  // the program when frames use it and clears the procedures defined in it. kReleaseRefused, kReleaseDone, or
  // kReleaseNotInUse when nothing uses it.
  int ConfirmSourceRelease(int source, ReleaseMode mode, std::string_view name);

  Interpreter& interpreter() { return interpreter_; }

 private:
  Interpreter& interpreter_;
  ErrorReport& report_;
  std::function<void()> reset_program_;
  std::function<void(int)> remove_stop_lines_;
  std::unordered_map<int, ProgramWindowId> windows_;  // kind 2 sources and their windows
  std::unordered_map<int, int> stop_lines_;           // stop lines per source
};

}  // namespace tessarin
