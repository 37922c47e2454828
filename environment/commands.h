// The command table of the frame: every menu item and accelerator as one entry (number, menu, text, keys), and
// which commands are enabled in a given situation. The desktop builds its menus and shortcuts from this table
// alone, and recomputes the enabled states whenever the situation changes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tessarin {

namespace command {
inline constexpr int kNew = 161, kOpen = 162, kClose = 163, kSave = 164, kSaveAs = 165, kPrint = 167;
inline constexpr int kPrinterSetup = 168, kExit = 169, kBatchTest = 171, kSaveEncrypted = 172;
inline constexpr int kClearEverything = 173, kExecute = 174, kStop = 175, kFullStop = 176;
inline constexpr int kCut = 180, kCopy = 181, kPaste = 182, kUndo = 183, kDeleteBefore = 184;
inline constexpr int kClearSelection = 185, kDelete = 186, kClearAll = 187, kFind = 188, kFindAgain = 189;
inline constexpr int kReplace = 190, kWhere = 192, kCopyWindow = 193;
inline constexpr int kShowVariables = 200, kGo = 201, kResetProgram = 202, kInstant = 203, kStep = 205;
inline constexpr int kTraceIn = 206, kSkip = 207, kTraceOut = 208, kCallTree = 209, kLogDde = 210;
inline constexpr int kTile = 230, kCascade = 231, kArrangeIcons = 232, kShowDirectories = 233;
inline constexpr int kDebugger = 234, kShowPrintLog = 235, kShowErrorLog = 236, kShowScheduler = 237;
inline constexpr int kMoreWindows = 238, kFirstWindow = 239, kLastWindow = 247;
inline constexpr int kAbout = 300, kHelpIndex = 301, kHelpKeyboard = 302, kHelpLanguage = 303;
inline constexpr int kHelpCommands = 304, kHelpProcedures = 305, kHelpUsing = 306, kContextHelp = 307;
inline constexpr int kSystemRestore = 961, kSystemMove = 962, kSystemSize = 963, kSystemMinimize = 964;
inline constexpr int kSystemMaximize = 965, kSystemClose = 966, kSystemNextWindow = 967;
inline constexpr int kFirstFunctionKey = 403, kLastFunctionKey = 442;
inline constexpr int kFirstProgramMenu = 2000, kLastProgramMenu = 2999;
}  // namespace command

enum class Menu : std::uint8_t { None, File, Edit, Run, Window, Help, Debug };

struct CommandEntry {
  int number;
  Menu menu;                 // None: an accelerator only
  std::string_view text;     // the menu text, "\t" and the key shown after it; empty for accelerators only
  std::string_view keys[2];  // in Qt's key sequence syntax ("Ctrl+G", "Shift+Del"); empty when none
  bool separator_before = false;
};

// Every predefined command in menu order (accelerator-only entries last).
std::span<const CommandEntry> CommandTable();
const CommandEntry* FindCommand(int number);
// The menu bar's titles.
std::string_view MenuTitle(Menu menu);
// "&Stop\tCtrl+Break", which takes Go's place while a program runs, and "Hide &Debugger\tCtrl+D".
inline constexpr std::string_view kStopMenuText = "&Stop\tCtrl+Break";
inline constexpr std::string_view kGoMenuText = "&Go\tCtrl+G";
inline constexpr std::string_view kHideDebuggerText = "Hide &Debugger\tCtrl+D";
inline constexpr std::string_view kShowDebuggerText = "Show &Debugger\tCtrl+D";
inline constexpr std::string_view kMoreWindowsText = "&More Windows...";

// What the enabled states depend on.
enum class ActiveKind : std::uint8_t { None, ProgramWindow, Log, OtherTool };
struct CommandSituation {
  bool running = false;         // a program runs (outside a FormWait)
  bool suspended = false;       // a program is suspended
  int run_frames = 0;           // suspended run frames (Trace Out needs more than one)
  bool printing = false;
  bool replace_all = false;     // a Replace All is in progress
  bool printer_configured = false;
  ActiveKind active = ActiveKind::None;
  bool active_closable = false;    // the active tool has _Close
  bool active_printable = false;   // the active tool prints (program windows, Logs, Sheets, Boards, Charts)
  bool active_unobscured = true;   // for Copy Window
  // The active Sheet's cell editor is open: the Edit commands act on it, with the states below taken from it.
  bool cell_editor = false;
  // The active program window or Log (or that cell editor):
  bool has_selection = false;
  bool can_undo = false;
  bool clipboard_has_text = false;
  bool text_empty = true;
  bool modified = false;
  bool instant_range_empty = true;  // the selection, or else the caret's line, is empty
  bool find_text_empty = true;
};

// The enabled state of a command number in the situation (commands not in the table are enabled).
bool CommandEnabled(int number, const CommandSituation& situation);

}  // namespace tessarin
