// The command table and the enabled states of its commands.
#include "commands.h"

#include <algorithm>
#include <array>

namespace tessarin {

namespace {

using namespace command;

// Describes the fixed commands as constant rows and decides from a snapshot of the situation which
// of them may be used. The rows, the lookup by number and the menu titles never change; only
// CommandEnabled gives different answers, and it keeps no state, so a caller has to fill a new
// CommandSituation and ask again after each change. The command number is the one link between a
// row and its case in the switch. A row without a case there counts as enabled.
constexpr std::array kTable = {
    CommandEntry{kNew, Menu::File, "&New\tCtrl+N", {"Ctrl+N", ""}},
    CommandEntry{kOpen, Menu::File, "&Open...\tCtrl+O", {"Ctrl+O", ""}},
    CommandEntry{kClose, Menu::File, "&Close", {"", ""}},
    CommandEntry{kSave, Menu::File, "&Save", {"", ""}},
    CommandEntry{kSaveAs, Menu::File, "Save &As...", {"", ""}},
    CommandEntry{kExecute, Menu::File, "&Execute...\tCtrl+X", {"Ctrl+X", ""}, true},
    CommandEntry{kPrint, Menu::File, "&Print", {"", ""}, true},
    CommandEntry{kPrinterSetup, Menu::File, "P&rinter Setup...", {"", ""}},
    CommandEntry{kExit, Menu::File, "E&xit", {"", ""}, true},
    CommandEntry{kUndo, Menu::Edit, "&Undo\tAlt+BkSp", {"Alt+Backspace", ""}},
    CommandEntry{kCut, Menu::Edit, "Cu&t\tShift+Del", {"Shift+Del", ""}, true},
    CommandEntry{kCopy, Menu::Edit, "&Copy\tCtrl+Ins", {"Ctrl+Ins", ""}},
    CommandEntry{kPaste, Menu::Edit, "&Paste\tShift+Ins", {"Shift+Ins", ""}},
    CommandEntry{kClearSelection, Menu::Edit, "C&lear Selection\tDel", {"", ""}},
    CommandEntry{kClearAll, Menu::Edit, "Clear &All\tCtrl+Shift+Del", {"Ctrl+Shift+Del", ""}},
    CommandEntry{kCopyWindow, Menu::Edit, "C&opy Window", {"", ""}, true},
    CommandEntry{kWhere, Menu::Edit, "&Where...\tCtrl+W", {"Ctrl+W", ""}, true},
    CommandEntry{kFind, Menu::Edit, "&Find...\tCtrl+F", {"Ctrl+F", ""}},
    CommandEntry{kFindAgain, Menu::Edit, "Find &Again\tCtrl+A", {"Ctrl+A", ""}},
    CommandEntry{kReplace, Menu::Edit, "&Replace...\tCtrl+R", {"Ctrl+R", ""}},
    CommandEntry{kGo, Menu::Run, "&Go\tCtrl+G", {"Ctrl+G", ""}},
    CommandEntry{kResetProgram, Menu::Run, "R&eset Program\tCtrl+E", {"Ctrl+E", ""}},
    CommandEntry{kInstant, Menu::Run, "&Instant\tCtrl+Z", {"Ctrl+Z", ""}},
    CommandEntry{kFullStop, Menu::Run, "&Full Stop", {"", ""}},
    CommandEntry{kStep, Menu::Run, "&Step\tCtrl+S", {"Ctrl+S", ""}, true},
    CommandEntry{kTraceIn, Menu::Run, "&Trace In\tCtrl+T", {"Ctrl+T", ""}},
    CommandEntry{kSkip, Menu::Run, "S&kip\tCtrl+K", {"Ctrl+K", ""}},
    CommandEntry{kTraceOut, Menu::Run, "Trace O&ut\tCtrl+U", {"Ctrl+U", ""}},
    CommandEntry{kCallTree, Menu::Run, "Show Ca&ll Tree\tCtrl+L", {"Ctrl+L", ""}, true},
    CommandEntry{kShowVariables, Menu::Run, "Show &Variables...\tCtrl+V", {"Ctrl+V", ""}},
    CommandEntry{kTile, Menu::Window, "&Tile", {"", ""}},
    CommandEntry{kCascade, Menu::Window, "&Cascade", {"", ""}},
    CommandEntry{kArrangeIcons, Menu::Window, "Arrange &Icons", {"", ""}},
    CommandEntry{kShowDirectories, Menu::Window, "&Show Directories", {"", ""}},
    CommandEntry{kDebugger, Menu::Window, "Show &Debugger\tCtrl+D", {"Ctrl+D", ""}},
    CommandEntry{kShowPrintLog, Menu::Window, "Show &Print Log\tCtrl+P", {"Ctrl+P", ""}},
    CommandEntry{kShowErrorLog, Menu::Window, "Show &Error Log", {"", ""}},
    CommandEntry{kShowScheduler, Menu::Window, "Show Sc&heduler", {"", ""}},
    CommandEntry{kMoreWindows, Menu::None, "&More Windows...", {"", ""}},
    CommandEntry{kHelpIndex, Menu::Help, "&Index", {"", ""}},
    CommandEntry{kHelpKeyboard, Menu::Help, "&Keyboard", {"", ""}},
    CommandEntry{kHelpLanguage, Menu::Help, "&Language", {"", ""}},
    CommandEntry{kHelpCommands, Menu::Help, "&Commands", {"", ""}},
    CommandEntry{kHelpProcedures, Menu::Help, "&Procedures", {"", ""}},
    CommandEntry{kHelpUsing, Menu::Help, "Using &Help", {"", ""}},
    CommandEntry{kAbout, Menu::Help, "&About Tessarin...", {"", ""}, true},
    CommandEntry{kLogDde, Menu::Debug, "Log &DDE activity", {"", ""}},
    // Accelerators without a menu item.
    CommandEntry{kStop, Menu::None, "&Stop\tCtrl+Break", {"Ctrl+C", "Ctrl+Pause"}},
    CommandEntry{kDeleteBefore, Menu::None, "", {"Shift+Backspace", ""}},
    CommandEntry{kDelete, Menu::None, "", {"Del", ""}},
    CommandEntry{kSaveEncrypted, Menu::None, "", {"Alt+F1", ""}},
    CommandEntry{kContextHelp, Menu::None, "", {"F1", ""}},
    CommandEntry{kBatchTest, Menu::None, "", {"Ctrl+Alt+F1", ""}},
    CommandEntry{kClearEverything, Menu::None, "", {"Ctrl+Alt+F2", ""}},
    CommandEntry{kSystemRestore, Menu::None, "", {"Ctrl+F5", ""}},
    CommandEntry{kSystemMove, Menu::None, "", {"Ctrl+F7", ""}},
    CommandEntry{kSystemSize, Menu::None, "", {"Ctrl+F8", ""}},
    CommandEntry{kSystemMinimize, Menu::None, "", {"Ctrl+F9", ""}},
    CommandEntry{kSystemMaximize, Menu::None, "", {"Ctrl+F10", ""}},
    CommandEntry{kSystemClose, Menu::None, "", {"Ctrl+F4", ""}},
    CommandEntry{kSystemNextWindow, Menu::None, "", {"Ctrl+F6", ""}},
};

}  // namespace

// The span points into the constant array, which lives as long as the program, so callers may keep
// it and the texts in its entries.
std::span<const CommandEntry> CommandTable() { return kTable; }

// Searches the rows from the top and returns the first match. A number without a row gives
// nullptr, for example 239 (kFirstWindow), so the result must be tested before use.
const CommandEntry* FindCommand(int number) {
  auto it = std::find_if(kTable.begin(), kTable.end(), [&](const CommandEntry& e) { return e.number == number; });
  return it == kTable.end() ? nullptr : &*it;
}

// The switch has no default, so that a compiler can warn when a new Menu value lacks a title.
// Menu::None has no place in the menu bar and gives an empty text.
std::string_view MenuTitle(Menu menu) {
  switch (menu) {
    case Menu::File:
      return "&File";
    case Menu::Edit:
      return "&Edit";
    case Menu::Run:
      return "&Run";
    case Menu::Window:
      return "&Window";
    case Menu::Help:
      return "&Help";
    case Menu::Debug:
      return "&TSN_Dbg";
    case Menu::None:
      break;
  }
  return "";
}

bool CommandEnabled(int number, const CommandSituation& s) {
  // A suspended program does not count as busy: Go, Skip and Reset Program must stay usable while
  // it waits.
  const bool busy = s.running || s.printing || s.replace_all;
  // A Sheet is neither of these two kinds, which is why its open cell editor is added separately
  // for the Edit commands below.
  const bool text_window = s.active == ActiveKind::ProgramWindow || s.active == ActiveKind::Log;
  // The Edit commands of a program window, a Log or a Sheet's open cell editor: not while a program runs, nor
  // during a Replace All or printing.
  const bool editable = (text_window || s.cell_editor) && !busy;
  switch (number) {
    case kNew:
    case kOpen:
    case kExecute:
    case kPrinterSetup:
    case kExit:
    case kHelpIndex:
    case kHelpKeyboard:
    case kHelpLanguage:
    case kHelpCommands:
    case kHelpProcedures:
    case kHelpUsing:
    case kAbout:
      return !busy;
    case kClose:
      return !busy && s.active != ActiveKind::None && s.active_closable;
    case kPrint:
      // The active kind is not tested here; the caller has to leave active_printable false when no
      // tool is active.
      return !busy && s.printer_configured && s.active_printable;
    case kCopyWindow:
      // Tests running alone instead of busy, so printing or a Replace All does not turn this
      // command off.
      return s.active != ActiveKind::None && !s.running && s.active_unobscured;
    case kShowVariables:
      // Running is left out on purpose of the test: the variables can be looked at while a program
      // runs.
      return !s.printing && !s.replace_all;
    case kCallTree:
      return !s.printing && !s.replace_all && s.suspended;
    case kGo:
    case kStep:
    case kTraceIn:
      // A program window (or, for Go, a Log) starts a new run when nothing is suspended.
      if (busy) return false;
      // A suspended run can be continued whatever window is active. Without one the active window
      // decides: with a Log active, Go is enabled, but Step and Trace In are not.
      if (s.suspended) return true;
      return number == kGo ? text_window : s.active == ActiveKind::ProgramWindow;
    case kResetProgram:
    case kSkip:
      return !busy && s.suspended;
    case kTraceOut:
      // With one frame there is no caller to come back to. Debugger::TraceOut makes the same test
      // and reports an internal error when it fails, so the two must agree.
      return !busy && s.suspended && s.run_frames > 1;
    case kStop:
      // Has to stay enabled in the busy states too, since stopping is needed just then.
      return true;
    case kSave:
      // A changed window whose text was deleted completely cannot be saved with this command; Save
      // As, below, does not look at the text.
      return !busy && s.active == ActiveKind::ProgramWindow && s.modified && !s.text_empty;
    case kSaveAs:
      return !busy && s.active == ActiveKind::ProgramWindow;
    case kInstant:
      return !busy && text_window && !s.instant_range_empty;
    case kUndo:
      return editable && s.can_undo;
    case kDeleteBefore:
    case kDelete:
      return editable;
    case kSaveEncrypted:
      return !busy && s.active == ActiveKind::ProgramWindow;
    case kCut:
    case kCopy:
    case kClearSelection:
      // Copy changes nothing, yet it follows the same rule as Cut and is off while a program runs.
      return editable && s.has_selection;
    case kPaste:
      return editable && s.clipboard_has_text;
    case kClearAll:
      return editable && !s.text_empty;
    case kWhere:
    case kFind:
    case kReplace:
      // Uses text_window and not editable, so an open cell editor does not enable the search
      // commands.
      return text_window && !busy;
    case kFindAgain:
      return text_window && !busy && !s.find_text_empty;
    case kShowPrintLog:
    case kShowErrorLog:
    case kShowScheduler:
      // These windows can also be opened while a program runs; only printing and a Replace All
      // prevent it.
      return !s.replace_all && !s.printing;
    default:
      // Reached by numbers without a case, such as kTile or kBatchTest. A new command that must be
      // disabled at times needs its own case above.
      return true;
  }
}

}  // namespace tessarin
