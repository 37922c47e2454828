// The tool registry: every numbered tool a program creates (Logs, Sheets, Charts, Boards, Forms, Menus, Fonts, the
// Scheduler, DDE sessions, Files) and the program windows, with the record each tool window carries, lookup by
// (kind, number, form), unique numbers, and the built-in actions every tool family shares (Select, Q, Control,
// SetProc, style and size arguments, coordinate codes, placement, clearing by kind).
//
// Windows are reached only through the ToolWindows platform interface, so the registry runs the same with a
// display or without one. Records live as long as their windows; families hold tools by ToolId and look them up
// again before each use, so a tool closed in the meantime is simply absent.
#pragma once

#include <cstdint>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "argument_checks.h"
#include "argument_list.h"
#include "diagnostics.h"
#include "set_proc.h"
#include "tool_windows.h"
#include "value_store.h"

namespace tessarin {

enum class ToolKind : std::int16_t {
  Program = 101,
  Log = 102,
  Form = 103,
  Sheet = 104,
  Scheduler = 105,
  Chart = 106,
  Board = 107,
  File = 108,
  Menu = 109,
  Dde = 110,
  Font = 111,
};

// The clear flag of a kind (_Log 256, _Form 1024, ...; 0 for program windows).
int ClearFlagOf(ToolKind kind);
// "Log", "Sheet", ... as used in "Unable to find %s." texts.
const char* KindName(ToolKind kind);

// Style word bits.
namespace style {
inline constexpr std::uint16_t kClose = 1;
inline constexpr std::uint16_t kFrame = 2;
inline constexpr std::uint16_t kSize = 4;
inline constexpr std::uint16_t kTitle = 8;
inline constexpr std::uint16_t kMinimize = 16;
inline constexpr std::uint16_t kContextEnter = 32;
inline constexpr std::uint16_t kHotClick = 64;
inline constexpr std::uint16_t kProgramBits = 127;  // bits a program may give in rsStyle
inline constexpr std::uint16_t kVerticalScroll = 256;
inline constexpr std::uint16_t kHorizontalScroll = 512;
inline constexpr std::uint16_t kDataView = 4096;
inline constexpr std::uint16_t kNoFrameManagement = 8192;
inline constexpr std::uint16_t kHiddenByArrange = 16384;
inline constexpr std::uint16_t kPlaced = 32768;
inline constexpr std::uint16_t kDefaultTool = 29;  // _Close + _Size + _Title + _Minimize
inline constexpr std::uint16_t kDefaultForm = 19;  // _Close + _Frame + _Minimize
}  // namespace style

// Placement constants among coordinate codes.
namespace placement {
inline constexpr std::int16_t kLeft = -1;
inline constexpr std::int16_t kRight = -2;
inline constexpr std::int16_t kTop = -4;
inline constexpr std::int16_t kBottom = -8;
inline constexpr std::int16_t kCenter = -16;
inline constexpr std::int16_t kDefault = -64;
}  // namespace placement

// Control and Q action codes shared by every family.
namespace tool_action {
inline constexpr int kClose = 1;
inline constexpr int kShow = 2;
inline constexpr int kMaximize = 3;
inline constexpr int kSize = 4;
inline constexpr int kPrint = 5;
inline constexpr int kClear = 6;
inline constexpr int kTitle = 8;
inline constexpr int kHide = 9;
inline constexpr int kHwnd = 9;
inline constexpr int kSetFont = 10;
inline constexpr int kSetTabs = 11;
inline constexpr int kRestore = 12;
inline constexpr int kMinimize = 16;
inline constexpr int kExists = 1;
inline constexpr int kSelected = 2;
inline constexpr int kStyle = 3;
}  // namespace tool_action

// The state a tool's own family keeps (a Log's text, a Sheet's cells, ...); destroyed with the tool.
class ToolState {
 public:
  virtual ~ToolState() = default;
  // The Clear All command (_Clear, and ClearTools for the predefined Logs).
  virtual void ClearAll() {}
};

// Identifies one tool for as long as it exists; never reused.
using ToolId = std::uint64_t;

// The record every tool window carries.
struct ToolRecord {
  ToolId id = 0;
  ToolKind kind = ToolKind::Log;
  std::int16_t number = 0;       // -1 Print Log, -2 Error Log, the Scheduler 1
  std::int16_t form_number = 0;  // 0: a top-level tool in the MDI area; else the Form that holds it
  std::uint16_t style_word = 0;
  SetProcValue set_proc;
  std::int16_t kind_word_a = 0;  // program window and Log: source index; Font: the size it reports
  std::int16_t kind_word_b = 0;  // program window and Log: tab spacing; Font: its font; others: the _SetFont font
  std::int16_t font = 0;         // the Font number _SetFont gave (0: the editor font), for every kind
  WindowRect restore{};          // width 0: none saved
  WindowHandle window = 0;
  std::unique_ptr<ToolState> state;

  bool top_level() const { return form_number == 0; }
  bool predefined_log() const { return kind == ToolKind::Log && number < 0; }
};

// The model a tool of the kind holds in its state (a State with a `model` pointer); null for any other tool or a
// tool whose state is not attached yet.
template <class State>
auto ModelInState(ToolRecord* tool, ToolKind kind) -> decltype(std::declval<State&>().model.get()) {
  if (tool == nullptr || tool->kind != kind) return nullptr;
  auto* state = dynamic_cast<State*>(tool->state.get());
  return state != nullptr ? state->model.get() : nullptr;
}

// A pixel count reported back to a program: 0.0 for p <= 0, 1.1 for 1, 29999.999 from 30000 on, else p.
double ReportedPixels(int pixels);

// DecodeCoordinate: the pixel position and size that a position code and a size code give against the parent's
// extent. A placement or _Default code leaves the matching entry of *position / *size as it is when it says so.
void DecodeCoordinate(int extent, std::int16_t position_code, std::int16_t size_code, int* position, int* size);

// The window frame a style word asks for (scroll bars, caption or dialog frame or thin border, sizing border, and
// the maximize and minimize boxes only while the tool is the active one).
unsigned FrameForStyle(std::uint16_t style_word, bool active);

// Which items of an MDI tool's system menu are enabled.
struct SystemMenuItems {
  bool size = false;
  bool move = false;
  bool minimize = false;
  bool maximize = false;
  bool close = false;
  bool restore = false;
  bool next_window = false;
};
// `refusing`: a Replace All or a FormWait is in progress, so Minimize, Close and Next Window are refused.
SystemMenuItems SystemMenuFor(std::uint16_t style_word, bool minimized, bool maximized, bool program_running,
                              bool other_visible_tool, bool refusing);

// Views hear of tools here: a window's content is made when its tool appears (or when its state is attached),
// refreshed when the tool changes and dropped before the tool goes.
class ToolObserver {
 public:
  virtual ~ToolObserver() = default;
  // The record and its window exist; the family may attach its state right after.
  virtual void ToolCreated(ToolRecord& tool) {}
  // The state was attached, or the title, style or frame changed.
  virtual void ToolChanged(ToolRecord& tool) {}
  // Before the window and the record go.
  virtual void ToolDestroyed(ToolRecord& tool) {}
};

class ToolRegistry {
 public:
  ToolRegistry(ToolWindows& windows, Diagnostics& diagnostics);
  ~ToolRegistry();
  ToolRegistry(const ToolRegistry&) = delete;
  ToolRegistry& operator=(const ToolRegistry&) = delete;

  ToolWindows& windows() { return windows_; }

  // CreateToolWindow: replaces an existing tool of the kind and number in the same place, then makes a hidden
  // window placed as a new tool is (given rectangle, predefined Log layout, or the next cascade position). None
  // when the window cannot be made (the family raises its own creation-failure text).
  ToolRecord* Create(ToolKind kind, std::int16_t number, std::int16_t form_number, std::string_view title,
                     std::uint16_t style_word, std::optional<WindowRect> rectangle = std::nullopt);
  // DestroyToolWindow and ReleaseToolWindow: the destroy observers are told first, then the record goes.
  void Destroy(ToolId id);

  // FindTool.
  ToolRecord* Find(ToolKind kind, std::int16_t number, std::int16_t form_number) const;
  ToolRecord* Get(ToolId id) const;
  // Every tool, in creation order.
  std::vector<ToolRecord*> Tools() const;

  // NextUniqueToolNumber: the shared counter advanced (after 32767 it continues at 1) until no top-level tool of
  // the kind has that number.
  std::int16_t NextUnique(ToolKind kind);

  // ClearTools: the tool part of clearing by kind. Predefined Logs are emptied (their state's ClearAll) unless the
  // environment is shutting down; -1 resets the unique-number counter. Safe against tools that go while it walks.
  void ClearTools(int flags, bool shutting_down = false);

  // Told before a tool is destroyed (a family forgets it as its current tool; a Log's roles return to defaults).
  using DestroyObserver = std::function<void(ToolRecord&)>;
  void AddDestroyObserver(DestroyObserver observer);

  // Observers are not owned; one removes itself before it goes.
  void AddObserver(ToolObserver* observer);
  void RemoveObserver(ToolObserver* observer);
  // Gives the tool its state and tells the observers.
  void AttachState(ToolRecord& tool, std::unique_ptr<ToolState> state);
  void NotifyChanged(ToolRecord& tool);

  // Placement of the predefined Logs across the MDI area (redone when the area changes size).
  void PlacePredefinedLogs();

  // ApplyToolFrame: the window frame from the style word (tools without frame management are left alone).
  void ApplyToolFrame(ToolRecord& tool, bool active);
  // Re-applies every top-level tool's frame after the active tool may have changed.
  void RefreshFrames();
  // The close request: a predefined Log hides and empties itself, the Scheduler hides; any other tool goes.
  void RequestClose(ToolId id);
  // The client extent of the area the tool lives in (the MDI area, or its Form's window).
  WindowExtent ParentExtent(const ToolRecord& tool) const;

 private:
  using Key = std::tuple<std::int16_t, std::int16_t, std::int16_t>;  // kind, form number, number
  static Key KeyOf(ToolKind kind, std::int16_t number, std::int16_t form_number) {
    return {static_cast<std::int16_t>(kind), form_number, number};
  }
  void PlaceNewTool(ToolRecord& tool);

  ToolWindows& windows_;
  Diagnostics& diagnostics_;
  std::map<ToolId, std::unique_ptr<ToolRecord>> tools_;  // ids grow, so this is creation order
  std::map<Key, ToolRecord*> numbered_;                  // tools with a number other than 0
  std::map<WindowHandle, ToolId> window_tools_;          // the tool each window belongs to
  ToolId framed_active_ = 0;                             // the tool whose frame was last made the active one's
  std::vector<ToolId> destroying_;
  std::vector<DestroyObserver> observers_;
  std::vector<ToolObserver*> tool_observers_;
  ToolId next_id_ = 1;
  std::int16_t unique_counter_ = 0;
};

// The built-in actions every family shares; each family calls these with its current tool and syntax message.
class ToolCommands {
 public:
  ToolCommands(ToolRegistry& registry, ArgumentChecks& checks, Diagnostics& diagnostics, ValueStore& store,
               SetProcRunner& set_procs);

  // XxxSelect: one argument (number) for Forms, the Scheduler, Menus, DDE sessions and Fonts, else one or two
  // (number, form number). The found tool, or null after an error.
  ToolRecord* SelectTool(const ArgumentList& arguments, ToolKind kind, MessageCode syntax);
  // XxxQ: the common actions for `current` (the family's current tool, may be null) or, with modifiers, the tool
  // they name. The result goes to `result`; a query that yields no value leaves it undefined.
  bool QueryTool(ToolRecord* current, ToolKind kind, const ArgumentList& arguments, MessageCode syntax, ValueId result);
  // XxxQUnique: the next unused number of the kind into `result`.
  bool QueryUnique(ToolKind kind, ValueId result);
  // XxxControl: the common actions. An action the common set does not have is handed back through *unhandled
  // (when given) for the family to handle; otherwise "Unknown control code." is raised.
  bool ControlTool(ToolRecord& tool, const ArgumentList& arguments, const std::int16_t* default_codes = nullptr,
                   int* unhandled = nullptr);
  // XxxSetProc: no argument removes the SetProc, an alpha string is a macro (empty removes it), else the name of a
  // global PROC whose shape must match the kind. `fallback` receives the value when there is no tool.
  bool SetToolProc(ToolRecord* tool, SetProcValue* fallback, ToolKind kind, const ArgumentList& arguments,
                   bool dde_all_formats = false);
  // rsStyle: an integer 0..127 that does not mix _Frame with _Title or _Size.
  bool ParseToolStyle(ValueId argument, std::uint16_t* style);
  // The modifiers of XxxNew, "; asTitle [, rsStyle]": a title that is not an alpha scalar gives the syntax message,
  // a missing or empty one is `default_title`; the style goes through ParseToolStyle, kDefaultTool when missing.
  bool NewToolModifiers(const ArgumentList& arguments, MessageCode syntax, std::string default_title,
                        std::string* title, std::uint16_t* style);
  // Left and top through Coordinate, width and height through Size; count is 2 or 4 starting at `first`.
  bool ParseSizeModifiers(const ArgumentList& arguments, int first, int count, std::int16_t codes[4]);
  // The _Size action: marks the tool placed and moves it (or stores its restore rectangle when minimized or
  // maximized).
  void SetToolSize(ToolRecord& tool, const std::int16_t* default_codes, const std::int16_t* codes);
  // Hands an event to the tool's SetProc (dropped when the procedure was cleared or redefined). With
  // `coordinates` the two values are pixel positions and are reported as coordinate values are.
  // `text` goes to the procedure after the event vector (a Sheet's variable name, a Board's family).
  bool InvokeEvent(ToolRecord& tool, int code, double value1 = 0, double value2 = 0, bool coordinates = false,
                   std::string text = {});
  // The user closes a top-level tool from its system menu: the SetProc hears of it first, and the tool goes only
  // when the event was not handled and the same tool is still there.
  void UserClose(ToolId id);

  // _SetFont hands the Font number to the Fonts family, which takes a reference to its font for the tool (and
  // raises "Unable to find Font %d." itself). Without it only the number is checked and kept.
  // _Print hands the tool, its style flags (-64 for none) and placement codes to the printing of its kind.
  using PrintHook = std::function<bool(ToolRecord& tool, int style_flags, const std::array<std::int16_t, 4>& codes)>;
  void set_print_hook(PrintHook hook) { print_hook_ = std::move(hook); }
  using FontHook = std::function<bool(ToolRecord& tool, std::int16_t number)>;
  void set_font_hook(FontHook hook) { font_hook_ = std::move(hook); }

 private:
  bool ControlAction(ToolRecord& tool, int action, const ArgumentList& arguments, const std::int16_t* default_codes,
                     int* unhandled);
  bool PrintAction(ToolRecord& tool, const ArgumentList& arguments);
  bool SetFontAction(ToolRecord& tool, const ArgumentList& arguments);
  bool SetTabsAction(ToolRecord& tool, const ArgumentList& arguments);
  void ShowTool(ToolRecord& tool, const std::int16_t* default_codes);
  void RestoreTool(ToolRecord& tool);

  ToolRegistry& registry_;
  ArgumentChecks& checks_;
  Diagnostics& diagnostics_;
  ValueStore& store_;
  SetProcRunner& set_procs_;
  FontHook font_hook_;
  PrintHook print_hook_;
};

}  // namespace tessarin
