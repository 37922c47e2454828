// Program windows and the File commands.
#include "program_windows.h"

#include <algorithm>

#include "file_names.h"
#include "message_format.h"
#include "text_encoding.h"

namespace tessarin {

namespace {

// The count starts at 1, so an empty text has one line and a final line end opens another. Only
// the LF of a CR LF pair is counted: "a\r\nb\r\n" gives 3.
int LineCount(std::string_view text) {
  int lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

ProgramWindows::ProgramWindows(ProgramSources& sources, ErrorReport& report, FileChooser& chooser)
    : sources_(sources), report_(report), chooser_(chooser) {}

// The pointer leads into the map's own node, so it stays good while other windows are made or
// erased and dies only when this window is erased.
ProgramWindow* ProgramWindows::Find(ProgramWindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

const ProgramWindow* ProgramWindows::Find(ProgramWindowId window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

// An unknown id leaves the active window as it was. The observer is told even when the window was
// active already.
void ProgramWindows::Activate(ProgramWindowId window) {
  if (Find(window) == nullptr) return;
  active_ = window;
  Tell(window, ProgramWindowObserver::Change::kActivated);
}

// The window is in the map before the observer hears of it, so a handler can look it up by its id.
// It is not made active here; callers do that when they want it.
ProgramWindowId ProgramWindows::MakeWindow(std::string title) {
  ProgramWindow window;
  window.id = next_id_++;
  window.title = std::move(title);
  const ProgramWindowId id = window.id;
  windows_.emplace(id, std::move(window));
  Tell(id, ProgramWindowObserver::Change::kCreated);
  return id;
}

// An untitled window gives back the title it already has, so retitling it changes nothing.
std::string ProgramWindows::TitleFor(const ProgramWindow& window) const {
  if (window.path.empty()) return window.title;
  return show_directories_ ? window.path : std::string(FileNamePart(window.path));
}

void ProgramWindows::Retitle(ProgramWindow& window) {
  window.title = TitleFor(window);
  Tell(window.id, ProgramWindowObserver::Change::kTitle);
}

// Unlike the title, this leaves out the directories even while titles show the full path.
std::string ProgramWindows::NameOf(const ProgramWindow& window) const {
  return window.path.empty() ? window.title : std::string(FileNamePart(window.path));
}

void ProgramWindows::set_show_directories(bool on) {
  show_directories_ = on;
  for (auto& [id, window] : windows_) Retitle(window);
}

// Only the window's copy changes here. Its source keeps the older text until SourceForRun or
// SyncSourceTexts hands the new one over.
void ProgramWindows::SetText(ProgramWindowId id, std::string text, bool modified) {
  ProgramWindow* window = Find(id);
  if (window == nullptr) return;
  window->text = std::move(text);
  window->modified = modified;
  Tell(id, ProgramWindowObserver::Change::kText);
}

ProgramWindowId ProgramWindows::New() {
  if (Busy()) return kNoProgramWindow;
  char title[32];
  std::snprintf(title, sizeof title, "untitled %d", untitled_counter_);
  ProgramWindowId id = MakeWindow(title);
  ++untitled_counter_;  // only once the window was made
  Activate(id);
  return id;
}

// The title is kept as given, even with a path. Without a path the source stays 0 until
// SourceForRun makes one. No text change is told and the window is not activated.
ProgramWindowId ProgramWindows::Attach(std::string title, std::string path, std::string text) {
  ProgramWindowId id = MakeWindow(std::move(title));
  ProgramWindow& window = *Find(id);
  window.text = std::move(text);
  if (!path.empty()) {
    window.path = path;
    window.source = sources_.TieWindow(id, path, window.text);
  }
  return id;
}

ProgramWindowId ProgramWindows::Open() {
  if (Busy()) return kNoProgramWindow;
  std::optional<std::string> chosen = chooser_.ChooseOpenFile("Open file:", "*.tsn", "OK");
  if (!chosen) return kNoProgramWindow;
  // The dialog's field names a file of the current folder unless it says otherwise.
  const std::string path = ResolveFileName("", *chosen, kProgramExtension, /*search=*/true);
  if (HasDriveLetter(*chosen) || !FindExistingFile(path)) {
    report_.AlertBox(msg::UnableFindFileS, PathText(path));
    return kNoProgramWindow;
  }
  return OpenProgramFile(path);
}

ProgramWindowId ProgramWindows::OpenProgramFile(const std::string& path) {
  // An entry can exist without a window, for instance a file a suspended program runs from. Window
  // then gives none, and the path goes on to a normal open, where TieWindow takes that entry over.
  const int shown = sources_.FindByName(path);
  if (ProgramWindowId existing = shown != 0 ? sources_.Window(shown) : kNoProgramWindow) {
    if (!report_.AskYesNo(/*default_no=*/false, msg::FilenameUseAnotherWindowWouldYou)) {
      Activate(existing);
      return existing;
    }
    // A copy, not tied to the file.
    std::string text = Find(existing)->text;
    // New refuses while a program runs, so the copy can be missing; the text goes in only when a
    // window was made.
    ProgramWindowId copy = New();
    if (copy != kNoProgramWindow) SetText(copy, std::move(text), /*modified=*/false);
    return copy;
  }

  ProgramWindowId id = MakeWindow("untitled 0");
  ProgramFileText file;
  for (;;) {
    FileResult read = ReadProgramFileForWindow(path, &file);
    if (read.ok()) break;
    // Only a failed open or read can go better on a second try. Other codes get a plain alert, and
    // a declined retry gets no second message.
    const bool may_retry = read.code == msg::UnableOpenFileS || read.code == msg::UnableReadFileS;
    if (may_retry && report_.AskRetryCancel(read.code, PathText(path))) continue;
    if (!may_retry) report_.AlertBox(read.code, PathText(path));
    Destroy(id);
    return kNoProgramWindow;
  }
  ProgramWindow& window = *Find(id);
  // Copied, not moved: the same text is moved into the source table a few lines on.
  window.text = file.text;
  window.encoding = file.encoding;
  window.modified = false;
  window.path = path;
  window.source = sources_.TieWindow(id, path, std::move(file.text));
  Retitle(window);
  Tell(id, ProgramWindowObserver::Change::kText);
  Activate(id);
  return id;
}

// Tries until the file is written or the user cancels. The modified flag is cleared only after a
// successful write, and the text change told then lets the editor pick up the new flag.
bool ProgramWindows::WriteWindow(ProgramWindow& window, const std::string& path, bool encrypt) {
  for (;;) {
    // The window's text is only read: an encrypted save scrambles a copy.
    FileResult written = WriteProgramFile(path, window.text, window.encoding, encrypt, scramble_key_);
    if (written.ok()) {
      window.modified = false;
      Tell(window.id, ProgramWindowObserver::Change::kText);
      return true;
    }
    if (!report_.AskRetryCancel(written.code, PathText(path))) return false;
  }
}

bool ProgramWindows::Save(ProgramWindowId id) {
  ProgramWindow* window = Find(id);
  if (window == nullptr || Busy()) return false;
  if (window->path.empty()) return SaveAs(id, /*encrypt=*/false);
  return WriteWindow(*window, window->path, /*encrypt=*/false);
}

bool ProgramWindows::SaveAs(ProgramWindowId id, bool encrypt) {
  ProgramWindow* window = Find(id);
  if (window == nullptr || Busy()) return false;
  const std::string prompt = FormatMessageText("%s \"%s\" as:", encrypt ? "Encrypt" : "Save", NameOf(*window));
  const std::string proposal = window->path.empty() ? std::string("?.tsn") : std::string(FileNamePart(window->path));
  // Each refusal below goes back to the dialog with the same prompt and proposal. Only Cancel, a
  // failed write or a finished save leaves the loop.
  for (;;) {
    std::optional<std::string> chosen = chooser_.ChooseSaveFile(prompt, proposal);
    if (!chosen) return false;
    if (chosen->empty() || HasDriveLetter(*chosen)) {
      report_.AlertBox(msg::InvalidFileNameS, PathText(*chosen));
      continue;
    }
    const std::string path = ResolveFileName("", *chosen, kProgramExtension, /*search=*/true);
    const int other = sources_.FindByName(path);
    // A command text's negative source counts as no source of its own, so after the save the
    // window is tied to the file through TieWindow instead of a rename.
    const int own = window->source > 0 ? window->source : 0;
    bool asked = false;
    if (other != 0 && other != own) {
      // A file shown in another window is not replaced, since two windows would then stand for one
      // path. Saving to the window's own file passes, because other equals own.
      if (sources_.Kind(other) == source_kind::kWindow && sources_.Window(other) != kNoProgramWindow) {
        report_.AlertBox(msg::FilenameSUseAnotherWindow, PathText(path));
        continue;
      }
      if (sources_.InUse(other)) {
        if (sources_.ConfirmSourceRelease(other, ReleaseMode::kReplacing, PathText(FileNamePart(path))) ==
            kReleaseRefused) {
          continue;
        }
        // The release question already covered replacing the file, so the general question below
        // is skipped.
        asked = true;
      }
    }
    if (!asked && FindExistingFile(path) && path != window->path &&
        !report_.AskYesNo(/*default_no=*/false, msg::ReplaceExistingFile)) {
      continue;
    }
    // Path, source and title change only after the write, so a cancelled write leaves the window
    // tied to its former file.
    if (!WriteWindow(*window, path, encrypt)) return false;
    // The replaced file's entry goes before the rename or tie, otherwise TieWindow would find it
    // under the same path and take it over.
    if (other != 0 && other != own) sources_.Forget(other);
    window->path = path;
    if (own != 0) {
      sources_.RenameWindowSource(own, path);
    } else {
      window->source = sources_.TieWindow(id, path, window->text);
    }
    Retitle(*window);
    return true;
  }
}

// Changes in an empty window are dropped without a question. Yes hands the decision to Save, so a
// cancelled dialog or failed write keeps the window open.
bool ProgramWindows::MayClose(ProgramWindowId id) {
  ProgramWindow* window = Find(id);
  if (window == nullptr) return true;
  bool answered_no = false;
  if (window->modified && !window->text.empty()) {
    switch (report_.AskYesNoCancel(2, msg::SaveChangesSBeforeClosing, PathText(NameOf(*window)))) {
      case YesNoCancel::Yes:
        return Save(id);
      case YesNoCancel::Cancel:
        return false;
      case YesNoCancel::No:
        answered_no = true;
        break;
    }
  }
  // A window whose program goes on from the file on disk may close without a question; a command text shown in
  // a window, or changes thrown away under a suspended program, ask first.
  const int source = window->source < 0 ? -window->source : window->source;
  if (source != 0 && (window->source < 0 || answered_no) && sources_.InUse(source)) {
    return sources_.ConfirmSourceRelease(source, ReleaseMode::kClosing, PathText(NameOf(*window))) !=
           kReleaseRefused;
  }
  return true;
}

bool ProgramWindows::Close(ProgramWindowId id) {
  if (!MayClose(id)) return false;
  Destroy(id);
  return true;
}

// Asks nothing, so changes are lost unless MayClose was called first, as Close does. An unknown id
// is ignored.
void ProgramWindows::Destroy(ProgramWindowId id) {
  ProgramWindow* window = Find(id);
  if (window == nullptr) return;
  if (window->source < 0) {
    // The silent mode releases the command text's users without a question, before the window lets
    // the source go.
    sources_.ConfirmSourceRelease(-window->source, ReleaseMode::kSilent, window->title);
    sources_.UntieWindow(-window->source, /*file=*/false);
  } else if (window->source > 0) {
    sources_.UntieWindow(window->source, /*file=*/!window->path.empty());
  }
  // The window pointer is dead from here on; only the id is used, and an observer looking it up
  // finds nothing.
  windows_.erase(id);
  Tell(id, ProgramWindowObserver::Change::kDestroyed);
  if (active_ == id) {
    // Ids only grow, so the last map entry is the newest window left, not the one used before.
    // With 1, 2 and 5 open, closing an active 5 activates 2.
    active_ = windows_.empty() ? kNoProgramWindow : windows_.rbegin()->first;
    if (active_ != kNoProgramWindow) Tell(active_, ProgramWindowObserver::Change::kActivated);
  }
}

void ProgramWindows::Execute() {
  if (Busy()) return;
  std::optional<std::string> chosen = chooser_.ChooseOpenFile("Execute file:", "*.tsn", "Execute");
  if (!chosen) return;
  const std::string path = ResolveFileName("", *chosen, kProgramExtension, /*search=*/true);
  const std::string command = RunCommandFor(path);
  // Yes resets the suspended program first, No runs the command with it still suspended, and
  // Cancel runs nothing.
  if (suspended_ && suspended_()) {
    switch (report_.AskYesNoCancel(1, msg::ResetProgramBeforeBeginningExecute)) {
      case YesNoCancel::Yes:
        if (reset_program_) reset_program_();
        break;
      case YesNoCancel::No:
        break;
      case YesNoCancel::Cancel:
        return;
    }
  }
  if (run_command_) run_command_(command);
}

// Has no busy check, unlike the File commands.
std::optional<std::string> ProgramWindows::StdFileDialog(const FileDialogTexts& texts, bool open) {
  std::optional<std::string> chosen;
  if (open) {
    chosen = chooser_.ChooseOpenFile(texts.prompt.empty() ? "Open file:" : texts.prompt,
                                     texts.filter.empty() ? "*.*" : texts.filter,
                                     texts.ok_caption.empty() ? "OK" : texts.ok_caption);
  } else {
    chosen = chooser_.ChooseSaveFile(texts.prompt.empty() ? "Save file as:" : texts.prompt, texts.filter);
  }
  // Cancel, an empty name and a drive letter all come back as none, without an alert.
  if (!chosen || chosen->empty() || HasDriveLetter(*chosen)) return std::nullopt;
  const std::string path = ResolveFileName("", *chosen, "", /*search=*/true);
  if (!open && FindExistingFile(path) && !report_.AskYesNo(/*default_no=*/false, msg::ReplaceExistingFile)) {
    return std::nullopt;
  }
  return path;
}

// The source's kind decides how it is shown. Kind 0 matches no branch, so the id stays none and
// the lookup at the end returns none.
ProgramWindowId ProgramWindows::ShowSourceLine(int source, int line) {
  const int kind = sources_.Kind(source);
  ProgramWindowId id = kNoProgramWindow;
  if (kind == source_kind::kFile) {
    const std::string path = sources_.Name(source);
    if (!FindExistingFile(path)) {
      report_.AlertBox(msg::UnableFindFileS, PathText(path));
      return kNoProgramWindow;
    }
    id = OpenProgramFile(path);
  } else if (kind == source_kind::kWindow) {
    id = sources_.Window(source);
    if (id == kNoProgramWindow) {
      // The window was closed; its text lives on only for the stop lines that still name it.
      report_.AlertBox(msg::SourceNoLongerAvailable);
      return kNoProgramWindow;
    }
    Activate(id);
  } else if (kind < 0) {
    const Source* text = sources_.interpreter().sources().Get(source);
    // An encrypted text is never put into a window, where it could be read.
    if (text->encrypted()) {
      report_.AlertBox(msg::UnableOpenRuntimeBufferSInto, text->name());
      return kNoProgramWindow;
    }
    id = MakeWindow(text->name());
    ProgramWindow& window = *Find(id);
    window.text = std::string(text->text());
    window.modified = true;  // closing asks to save it
    // The negative number marks a command text, which makes MayClose and Destroy treat its release
    // differently from a file's.
    window.source = -source;
    sources_.AdoptCommandText(source, id);
    Tell(id, ProgramWindowObserver::Change::kText);
    Activate(id);
  }
  ProgramWindow* window = Find(id);
  if (window == nullptr) return kNoProgramWindow;
  window->caret_line = std::clamp(line, 1, LineCount(window->text));
  Tell(id, ProgramWindowObserver::Change::kCaret);
  return id;
}

int ProgramWindows::SourceForRun(ProgramWindowId id) {
  ProgramWindow* window = Find(id);
  if (window == nullptr) return 0;
  // First run of a window without a source: the new source already gets the current text, so no
  // update is needed. Later runs keep the same source number and refresh its text.
  if (window->source == 0) {
    window->source = sources_.TieWindow(id, window->title, window->text);
    return window->source;
  }
  const int source = window->source < 0 ? -window->source : window->source;
  sources_.UpdateWindowText(source, window->text);
  return source;
}

void ProgramWindows::SyncSourceTexts() {
  for (auto& [id, window] : windows_) {
    // Windows with source 0 have nothing in the table to update.
    if (window.source != 0) sources_.UpdateWindowText(window.source < 0 ? -window.source : window.source, window.text);
  }
}

void ProgramWindows::ToggleBreakpoint(ProgramWindowId id, int line) {
  ProgramWindow* window = Find(id);
  if (window == nullptr || line < 1) return;
  if (!window->breakpoints.erase(line)) window->breakpoints.insert(line);
  Tell(id, ProgramWindowObserver::Change::kMarks);
}

void ProgramWindows::MarkCurrentLine(int source, int line) {
  for (auto& [id, window] : windows_) {
    const int shown = window.source < 0 ? -window.source : window.source;
    // Windows showing another source get 0, so the mark moves instead of piling up. The test for
    // source 0 is needed because windows that never ran also hold 0 and would match.
    const int mark = source != 0 && shown == source ? line : 0;
    // Only windows whose mark really changes are told, which spares the others a redraw at each
    // step.
    if (window.current_line != mark) {
      window.current_line = mark;
      Tell(id, ProgramWindowObserver::Change::kMarks);
    }
  }
}

}  // namespace tessarin
