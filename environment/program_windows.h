// Program windows as documents, and the File commands over them: New, Open, Save, Save As (plain or
// encrypted), Close and Execute, showing a source at a line for the debugger, and the breakpoints a window's
// lines carry. The model owns each window's text and modified flag; the desktop's editor shows them and hands
// every edit back (SetText), and follows the changes through the observer. Questions and alerts go through
// the error report's message boxes, file names through the FileChooser; nothing here touches a widget.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "error_report.h"
#include "file_chooser.h"
#include "program_files.h"
#include "program_sources.h"

namespace tessarin {

struct ProgramWindow {
  ProgramWindowId id = kNoProgramWindow;
  std::string title;
  std::string text;  // the system's text, CR LF line ends
  bool modified = false;
  std::string path;  // the file the window is tied to; empty while untitled
  TextEncoding encoding = TextEncoding::kUtf8;
  // Kind word A: 0 untitled and never run, positive the source the window shows (a file, or its own text once
  // run), negative a command text's source shown in the window.
  int source = 0;
  std::set<int> breakpoints;  // 1-based lines
  int caret_line = 1;
  int current_line = 0;  // the line of the suspended statement shown in it; 0 none
};

class ProgramWindowObserver {
 public:
  virtual ~ProgramWindowObserver() = default;
  enum class Change { kCreated, kDestroyed, kTitle, kText, kActivated, kCaret, kMarks };
  virtual void ProgramWindowChanged(ProgramWindowId window, Change change) = 0;
};

class ProgramWindows {
 public:
  ProgramWindows(ProgramSources& sources, ErrorReport& report, FileChooser& chooser);

  void set_observer(ProgramWindowObserver* observer) { observer_ = observer; }
  // The file scramble's key (the "ScrambleKey" setting; kDefaultScrambleKey unless set).
  void set_scramble_key(std::uint8_t key) { scramble_key_ = key; }
  std::uint8_t scramble_key() const { return scramble_key_; }
  // Window menu "Show Directories": titles show the full path.
  void set_show_directories(bool on);
  bool show_directories() const { return show_directories_; }
  // How Execute runs its command and resets a suspended program (the debugger's).
  void set_run_command(std::function<void(const std::string&)> run) { run_command_ = std::move(run); }
  void set_reset_program(std::function<void()> reset) { reset_program_ = std::move(reset); }
  // Whether a program runs (the File commands are refused meanwhile) and whether one is suspended.
  void set_run_state(std::function<bool()> running, std::function<bool()> suspended) {
    running_ = std::move(running);
    suspended_ = std::move(suspended);
  }

  // ---- The File commands ----
  ProgramWindowId New();   // 161
  // A document for a window the desktop made itself (titled as it shows it, tied to `path` when given).
  ProgramWindowId Attach(std::string title, std::string path, std::string text);
  ProgramWindowId Open();  // 162: the dialog, then OpenProgramFile
  ProgramWindowId OpenProgramFile(const std::string& path);
  bool Save(ProgramWindowId window);                  // 164
  bool SaveAs(ProgramWindowId window, bool encrypt);  // 165, and 172 with encrypt
  bool Close(ProgramWindowId window);                 // 163: asks, then destroys
  bool MayClose(ProgramWindowId window);
  void Destroy(ProgramWindowId window);
  void Execute();  // 174
  // Shows a source at a line (the debugger's Goto file): opens a file, activates a window or puts a command
  // text into a new window. The window, or none when it could not be shown.
  ProgramWindowId ShowSourceLine(int source, int line);

  // The dialogs as StdOpen and StdSaveAs use them: the texts replace the prompt and the OK caption when given and
  // not empty; the filter (or proposed name) is the first. StdSaveAs asks "Replace existing file?" for a file that
  // exists. The chosen full name, or none for Cancel (and for No to that question).
  struct FileDialogTexts {
    std::string filter;
    std::string prompt;
    std::string ok_caption;
    std::string cancel_caption;  // the desktop's dialogs keep their own
  };
  std::optional<std::string> StdFileDialog(const FileDialogTexts& texts, bool open);

  // ---- Windows ----
  ProgramWindow* Find(ProgramWindowId window);
  const ProgramWindow* Find(ProgramWindowId window) const;
  ProgramWindowId active() const { return active_; }
  void Activate(ProgramWindowId window);
  const std::map<ProgramWindowId, ProgramWindow>& windows() const { return windows_; }
  // An edit: the text and the modified flag as the editor has them.
  void SetText(ProgramWindowId window, std::string text, bool modified = true);
  // The window's name for questions: its title (its file name, without directories).
  std::string NameOf(const ProgramWindow& window) const;
  // The window's source for a run: one is made (named with the title) the first time a window without a file
  // runs, and it always holds the window's current text. 0 when there is no such window.
  int SourceForRun(ProgramWindowId window);
  // Every window with a source hands its current text to it (before a suspended program goes on).
  void SyncSourceTexts();
  // F9: a breakpoint on or off at a line; the lines follow the window, the debugger applies them to runs.
  void ToggleBreakpoint(ProgramWindowId window, int line);
  // The suspended statement's line shown in its window (0 clears it everywhere).
  void MarkCurrentLine(int source, int line);

 private:
  bool Busy() const { return running_ && running_(); }
  ProgramWindowId MakeWindow(std::string title);
  std::string TitleFor(const ProgramWindow& window) const;
  void Retitle(ProgramWindow& window);
  bool WriteWindow(ProgramWindow& window, const std::string& path, bool encrypt);
  void Tell(ProgramWindowId window, ProgramWindowObserver::Change change) {
    if (observer_ != nullptr) observer_->ProgramWindowChanged(window, change);
  }

  ProgramSources& sources_;
  ErrorReport& report_;
  FileChooser& chooser_;
  ProgramWindowObserver* observer_ = nullptr;
  std::function<void(const std::string&)> run_command_;
  std::function<void()> reset_program_;
  std::function<bool()> running_;
  std::function<bool()> suspended_;
  std::map<ProgramWindowId, ProgramWindow> windows_;
  ProgramWindowId next_id_ = 1;
  ProgramWindowId active_ = kNoProgramWindow;
  int untitled_counter_ = 1;
  bool show_directories_ = false;
  std::uint8_t scramble_key_ = kDefaultScrambleKey;
};

}  // namespace tessarin
