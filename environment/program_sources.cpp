// The environment's side of the source table.
#include "program_sources.h"

#include <cstdio>

namespace tessarin {

namespace {

// Compares paths with "\" equal to "/", ASCII letters without regard to case, and one trailing dot
// ignored on each side, so "DIR\PROG." matches "dir/prog".
bool SamePath(std::string_view a, std::string_view b) {
  if (a.ends_with('.')) a.remove_suffix(1);
  if (b.ends_with('.')) b.remove_suffix(1);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '\\' ? '/' : a[i];
    char y = b[i] == '\\' ? '/' : b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Kind() recognises a command source by comparing its name with these texts, so no two kinds may
// share one.
std::string_view CommandSourceName(int kind) {
  switch (kind) {
    case source_kind::kScheduled:
      return "Scheduled Cmd";
    case source_kind::kAutoMacro:
      return "Auto-Macro Cmd";
    case source_kind::kInitMacro:
      return "Init Macro";
    case source_kind::kExecute:
      return "Execute Cmd";
    case source_kind::kExecuteStatement:
      return "EXECUTE Statement";
    case source_kind::kBatch:
      return "Zorvik Cmd";
    default:
      return "?? unknown ??";
  }
}

ProgramSources::ProgramSources(Interpreter& interpreter, ErrorReport& report)
    : interpreter_(interpreter), report_(report) {}

int ProgramSources::Kind(int number) const {
  const Source* source = interpreter_.sources().Get(number);
  if (source == nullptr) return 0;
  switch (source->kind()) {
    case SourceKind::ProgramFile:
      return source_kind::kFile;
    case SourceKind::WindowText:
      return source_kind::kWindow;
    case SourceKind::CommandText:
      // Walks the kinds downward from kScheduled to kBatch. A command kind outside that range, or
      // without a name above, would not be found and would come out as -99.
      for (int kind = source_kind::kScheduled; kind >= source_kind::kBatch; --kind) {
        if (source->name() == CommandSourceName(kind)) return kind;
      }
      return -99;
  }
  return 0;
}

ProgramWindowId ProgramSources::Window(int source) const {
  auto it = windows_.find(source);
  // An entry in windows_ is not enough: the source must also still be window text.
  return it == windows_.end() || Kind(source) != source_kind::kWindow ? kNoProgramWindow : it->second;
}

std::string ProgramSources::Name(int number) const {
  const Source* source = interpreter_.sources().Get(number);
  if (source == nullptr) return std::string(CommandSourceName(0));
  return source->name();
}

int ProgramSources::FindByName(std::string_view path) const {
  const SourceTable& table = interpreter_.sources();
  // Source numbers start at 1, which leaves 0 free to mean "none". The table can have gaps, hence
  // the null test below.
  for (int number = 1; number < table.end(); ++number) {
    const Source* source = table.Get(number);
    if (source != nullptr && source->kind() != SourceKind::CommandText && SamePath(source->name(), path)) {
      return number;
    }
  }
  return 0;
}

// Gives the window a source and one reference to it; UntieWindow with the returned number drops
// both. Only a source held as a program file is taken over. If the name belongs to another
// window's text, or to nothing, a new source is added.
int ProgramSources::TieWindow(ProgramWindowId window, const std::string& name, std::string text) {
  SourceTable& table = interpreter_.sources();
  int number = FindByName(name);
  Source* source = number != 0 ? table.Get(number) : nullptr;
  if (source != nullptr && source->kind() == SourceKind::ProgramFile) {
    // A file kept alive by a suspended program or its procedures: this window takes it over.
    while (source->locked()) source->Unlock();
    // The name is set again because SamePath matches loosely: the window's spelling may differ in
    // case or separators.
    source->Rename(SourceKind::WindowText, name);
    // The same text keeps its version, and a suspended statement in it its place.
    if (source->text() != text) source->ReplaceText(std::move(text));
  } else {
    number = table.Add(SourceKind::WindowText, name, std::move(text));
    source = table.Get(number);
  }
  source->AddReference();  // the window's
  windows_[number] = window;
  return number;
}

// Turns a command's text into a window's while keeping its number and text, so call frames and
// procedures that refer to the number stay valid. The reference added here is the window's,
// released by UntieWindow.
void ProgramSources::AdoptCommandText(int number, ProgramWindowId window) {
  Source* source = interpreter_.sources().Get(number);
  if (source == nullptr) return;
  source->Rename(SourceKind::WindowText, source->name());
  source->AddReference();
  windows_[number] = window;
}

void ProgramSources::UntieWindow(int number, bool file) {
  Source* source = interpreter_.sources().Get(number);
  // The tie goes even when the table no longer has the source.
  windows_.erase(number);
  if (source == nullptr) return;
  source->ReleaseReference();
  // Tested after the window's own reference is gone. A source that is in use but not a file keeps
  // its kind, yet Window() reports no window for it.
  if (!InUse(number)) {
    Forget(number);
  } else if (file) {
    // Still run or defining procedures: it goes on as the file.
    source->Rename(SourceKind::ProgramFile, source->name());
  }
}

void ProgramSources::Forget(int number) {
  Source* source = interpreter_.sources().Get(number);
  // Stop lines must hold the source back here, because the loop below releases every reference,
  // theirs included. ReleaseStopLineReference calls this again once the last one is gone.
  if (source == nullptr || InUse(number) || stop_lines_[number] > 0) return;
  windows_.erase(number);
  // Procedures cleared since they were defined leave their references behind; nothing uses the entry now.
  while (source->references() > 0) source->ReleaseReference();
  interpreter_.sources().RemoveIfUnused(number);
}

void ProgramSources::UpdateWindowText(int number, std::string text) {
  Source* source = interpreter_.sources().Get(number);
  // Skipping equal text lets this be called after every look at the window without disturbing a
  // suspended statement.
  if (source != nullptr && source->text() != text) source->ReplaceText(std::move(text));
}

void ProgramSources::RenameWindowSource(int number, const std::string& name) {
  if (Source* source = interpreter_.sources().Get(number)) source->Rename(source->kind(), name);
}

int ProgramSources::FramesUsing(int source) const {
  int count = 0;
  // Counts frames, so a procedure that has called itself and has three calls active counts three
  // times.
  for (const CallFrame& frame : interpreter_.machine().frames()) count += frame.source == source;
  return count;
}

int ProgramSources::ProceduresIn(int source) const {
  const ValueStore& store = interpreter_.store();
  int count = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ValueId id = IdOfSlot(slot);
    // The payload is read as a procedure only after the type and the defined state have been
    // checked.
    const ValueDesc& d = store.desc(id);
    if (store.kind(id) == SymbolKind::Named && d.type == ValueType::Procedure && d.defined() &&
        d.payload.procedure.source == source) {
      ++count;
    }
  }
  return count;
}

void ProgramSources::AddStopLineReference(int number) {
  if (Source* source = interpreter_.sources().Get(number)) {
    source->AddReference();
    // Counted apart from the source's own references, so Forget can tell that stop lines still
    // hold it.
    ++stop_lines_[number];
  }
}

void ProgramSources::ReleaseStopLineReference(int number) {
  Source* source = interpreter_.sources().Get(number);
  // Without the count test, a release that had no matching add would take away a reference held by
  // someone else, such as the window.
  if (source == nullptr || stop_lines_[number] == 0) return;
  source->ReleaseReference();
  --stop_lines_[number];
  // A source that no window shows and nothing else holds goes with its last stop line.
  if (windows_.count(number) == 0) Forget(number);
}

// Frees a source from running and defined code before its text is closed or replaced. The order
// is: count the uses, ask, end the program, delete the procedures, drop the stop lines. Nothing is
// changed before the answer, so a refusal leaves everything as it was.
int ProgramSources::ConfirmSourceRelease(int source, ReleaseMode mode, std::string_view name) {
  const int frames = FramesUsing(source);
  const int procedures = ProceduresIn(source);
  if (frames == 0 && procedures == 0) return kReleaseNotInUse;
  if (mode != ReleaseMode::kSilent) {
    const bool closing = mode == ReleaseMode::kClosing;
    std::string question = closing ? "Closing" : "Replacing";
    // Closing "a.tsn" with one frame and two procedures asks: Closing "a.tsn"  will reset your
    // program and CLEAR 2 PROC's or FUNC's.  Proceed with the close?
    question += " \"" + std::string(name) + "\"  will ";
    if (frames > 0) question += "reset your program";
    if (frames > 0 && procedures > 0) question += " and ";
    if (procedures > 0) question += "CLEAR " + std::to_string(procedures) + " PROC's or FUNC's";
    question += ".  Proceed with the ";
    question += closing ? "close" : "replace";
    question += "?";
    if (!report_.AskYesNo(/*default_no=*/true, 0, question)) return kReleaseRefused;
  }
  if (frames > 0) {
    if (interpreter_.program_running()) {
      // Abandoned without an error: the run ends at the next statement and counts as successful.
      report_.set_error_pending(2);
      interpreter_.RequestStop();
    } else if (reset_program_) {
      // When a reset callback is set, it takes the place of the plain interpreter reset below.
      reset_program_();
    } else {
      interpreter_.ResetInterpreter();
    }
  }
  ValueStore& store = interpreter_.store();
  // Looks through the slots afresh instead of relying on the earlier count, since the reset above
  // may have changed the store. Going by slot number means a deletion does not upset the loop.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ValueId id = IdOfSlot(slot);
    const ValueDesc& d = store.desc(id);
    if (store.kind(id) == SymbolKind::Named && d.type == ValueType::Procedure && d.defined() &&
        d.payload.procedure.source == source) {
      store.DeleteSymbol(id, /*keep_local=*/false);
    }
  }
  // Reached only when the source was in use; the early return for an unused source leaves its stop
  // lines alone.
  if (remove_stop_lines_) remove_stop_lines_(source);
  return kReleaseDone;
}

}  // namespace tessarin
