// The tool registry and the shared tool actions. Records are owned here and reached by id; every walk over
// them collects ids first and looks each one up again, because a destroy observer or a SetProc may take tools
// away (or make new ones) while the walk runs.
#include "tool_registry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "numeric.h"

namespace tessarin {

namespace {

// Fractions of the parent are codes -31000..-1000, in steps of 1/30000.
constexpr long kFractionBase = 31000;
constexpr long kFractionSteps = 30000;
// Codes from here up to -1 are read as named placements, and codes below it as fractions of the
// parent.
constexpr std::int16_t kLowestPlacement = -128;
// _SetTabs' _Default: four average characters.
constexpr std::int16_t kDefaultTabUnits = 16;

bool IsFraction(std::int16_t code) { return code < kLowestPlacement; }

// Codes below -31000 are not made by the conversions; they count as the nearest fraction.
long FractionSteps(std::int16_t code) { return std::clamp<long>(code + kFractionBase, 0, kFractionSteps); }

// The callers compute in long long and narrow here, so a huge product or difference ends at the
// limit of int instead of wrapping.
int ClampToInt(long long value) {
  return static_cast<int>(
      std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Adding half the divisor rounds to the nearest pixel for an extent of 0 or more: 15000 steps of
// 101 pixels is 50.5 and gives 51. DecodeCoordinate may pass up to 60000 steps, the sum of a
// position and a size.
int ScaledFraction(long steps, int extent) {
  return ClampToInt((static_cast<long long>(steps) * extent + kFractionSteps / 2) / kFractionSteps);
}

// Kinds addressed by a number alone. SelectTool and QueryTool refuse a second number, the Form's,
// for them.
bool SingleNumberKind(ToolKind kind) {
  return kind == ToolKind::Form || kind == ToolKind::Scheduler || kind == ToolKind::Menu || kind == ToolKind::Dde ||
         kind == ToolKind::Font;
}

// Create gives these kinds a kStateOnly window and leaves them out of automatic placement.
bool StateOnlyKind(ToolKind kind) {
  return kind == ToolKind::File || kind == ToolKind::Menu || kind == ToolKind::Dde || kind == ToolKind::Font;
}

// Bits the registry adds to the style a program asked for; Create stores the two together in the
// record. kNoFrameManagement keeps ApplyToolFrame away from the kinds whose window only carries
// state.
std::uint16_t ExtraStyleBits(ToolKind kind) {
  switch (kind) {
    case ToolKind::Program:
    case ToolKind::Log:
      return style::kVerticalScroll | style::kHorizontalScroll;
    case ToolKind::Sheet:
    case ToolKind::Chart:
    case ToolKind::Board:
      return style::kDataView;
    case ToolKind::File:
    case ToolKind::Menu:
    case ToolKind::Dde:
    case ToolKind::Font:
      return style::kNoFrameManagement;
    default:
      return 0;
  }
}

unsigned ScrollBarsOf(std::uint16_t style_word) {
  unsigned frame = 0;
  if (style_word & style::kVerticalScroll) frame |= window_frame::kVerticalScroll;
  if (style_word & style::kHorizontalScroll) frame |= window_frame::kHorizontalScroll;
  return frame;
}

std::string ToolName(ToolKind kind, int number) { return std::string(KindName(kind)) + " " + std::to_string(number); }

}  // namespace

// Gives a kind its bit in the mask ClearTools takes, also passed to a SetProc as the event's
// clear_flag. The bits are distinct. A program window has 0, which no mask can match, so even
// ClearTools(-1) leaves program windows standing.
int ClearFlagOf(ToolKind kind) {
  switch (kind) {
    case ToolKind::Program:
      return 0;
    case ToolKind::Log:
      return 256;
    case ToolKind::Form:
      return 1024;
    case ToolKind::Sheet:
      return 128;
    case ToolKind::Scheduler:
      return 512;
    case ToolKind::Chart:
      return 32;
    case ToolKind::Board:
      return 64;
    case ToolKind::File:
      return 8;
    case ToolKind::Menu:
      return 2048;
    case ToolKind::Dde:
      return 4096;
    case ToolKind::Font:
      return 8192;
  }
  return 0;
}

const char* KindName(ToolKind kind) {
  switch (kind) {
    case ToolKind::Program:
      return "Program window";
    case ToolKind::Log:
      return "Log";
    case ToolKind::Form:
      return "Form";
    case ToolKind::Sheet:
      return "Sheet";
    case ToolKind::Scheduler:
      return "Scheduler";
    case ToolKind::Chart:
      return "Chart";
    case ToolKind::Board:
      return "Board";
    case ToolKind::File:
      return "File";
    case ToolKind::Menu:
      return "Menu";
    case ToolKind::Dde:
      return "DDE session";
    case ToolKind::Font:
      return "Font";
  }
  return "Tool";
}

// Gives a pixel value in a form that still means the same pixels when a program passes it back as
// a coordinate. Zero and negative pixels both report 0, so a tool lying partly past the left or
// top edge reads as being at that edge.
double ReportedPixels(int pixels) {
  if (pixels <= 0) return 0.0;
  if (pixels == 1) return 1.1;            // 1 itself would read back as the whole parent
  if (pixels >= 30000) return 29999.999;  // 30000 and above read back as inches
  return pixels;
}

// Works out one axis, so callers run it once for left and width and once for top and height.
// position and size are read as well as written: a _Default code leaves the value as it was, and
// both must therefore hold something meaningful on entry. Codes from 0 up are pixels.
void DecodeCoordinate(int extent, std::int16_t position_code, std::int16_t size_code, int* position, int* size) {
  // A negative extent counts as an empty parent, which makes fractions come out as 0.
  extent = std::max(extent, 0);
  // The size comes first: a position against the far edge or the centre needs it.
  if (size_code >= 0) {
    *size = size_code;
  } else if (IsFraction(size_code)) {
    if (IsFraction(position_code)) {
      // Both edges are rounded from fractions, so that tools placed side by side leave no gaps.
      const long near = FractionSteps(position_code);
      const int near_edge = ScaledFraction(near, extent);
      // The far edge is rounded from the summed steps, not from the size alone. With extent 100, a
      // tool at one third (code -21000) and one third wide gets edges 33 and 67, so it is 34 wide,
      // and a neighbour starting at two thirds begins at exactly 67.
      const int far_edge = ScaledFraction(near + FractionSteps(size_code), extent);
      *position = near_edge;
      *size = far_edge - near_edge;
      return;
    }
    *size = ScaledFraction(FractionSteps(size_code), extent);
  } else {
    switch (size_code) {
      // A named placement used as a size means the whole parent, whichever name it is.
      case placement::kLeft:
      case placement::kRight:
      case placement::kTop:
      case placement::kBottom:
      case placement::kCenter:
        *size = extent;
        break;
      default:  // _Default, and codes that name no placement
        break;
    }
  }

  if (position_code >= 0) {
    *position = position_code;
  } else if (IsFraction(position_code)) {
    *position = ScaledFraction(FractionSteps(position_code), extent);
  } else {
    switch (position_code) {
      case placement::kLeft:
      case placement::kTop:
        *position = 0;
        break;
      // Uses the size just decoded, or the caller's present size when the size code was _Default.
      // In an extent of 800 a tool 200 wide lands at 600; one wider than the parent gets a
      // negative position.
      case placement::kRight:
      case placement::kBottom:
        *position = ClampToInt(static_cast<long long>(extent) - *size);
        break;
      // Half of what the size leaves over: extent 800 and size 200 give 300.
      case placement::kCenter:
        *position = ClampToInt((static_cast<long long>(extent) - *size) / 2);
        break;
      default:
        break;
    }
  }
}

// Picks exactly one of caption, dialog frame and thin border, with the title style winning over
// the frame style. The sizing border comes on top of that choice.
unsigned FrameForStyle(std::uint16_t style_word, bool active) {
  unsigned frame = ScrollBarsOf(style_word);
  if (style_word & style::kTitle) {
    frame |= window_frame::kCaption;
  } else if (style_word & style::kFrame) {
    frame |= window_frame::kDialogFrame;
  } else {
    frame |= window_frame::kThinBorder;
  }
  if (style_word & style::kSize) frame |= window_frame::kSizingBorder;
  // The maximize and minimize boxes belong to the active tool's frame, which is why frames must be
  // refreshed when activation moves.
  if (active) {
    if (style_word & style::kSize) frame |= window_frame::kMaximizeBox;
    if (style_word & style::kMinimize) frame |= window_frame::kMinimizeBox;
  }
  return frame;
}

// Works out which system menu entries apply from the style and the present state. refusing takes
// away minimize, close and next window but leaves size, move, maximize and restore as the state
// allows.
SystemMenuItems SystemMenuFor(std::uint16_t style_word, bool minimized, bool maximized, bool program_running,
                              bool other_visible_tool, bool refusing) {
  SystemMenuItems items;
  items.size = !minimized && !maximized && (style_word & style::kSize);
  // A minimized tool can be moved even without a title; otherwise it needs one and must not be
  // maximized.
  items.move = minimized || ((style_word & style::kTitle) && !maximized);
  items.minimize = (style_word & style::kMinimize) && !minimized && !refusing;
  items.maximize = (style_word & style::kSize) && !maximized;
  items.close = (style_word & style::kClose) && !program_running && !refusing;
  items.restore = minimized || maximized;
  items.next_window = other_visible_tool && !refusing;
  return items;
}

// ---- the registry ----

ToolRegistry::ToolRegistry(ToolWindows& windows, Diagnostics& diagnostics)
    : windows_(windows), diagnostics_(diagnostics) {}

ToolRegistry::~ToolRegistry() {
  // The families that observe destruction may be gone already: the windows and records go without telling them.
  for (auto& [id, tool] : tools_) {
    // The Exists test matters because destroying a Form's window also destroys the windows inside
    // it, while their records may still be ahead in this loop.
    if (tool->window != kNoWindow && windows_.Exists(tool->window)) windows_.Destroy(tool->window);
  }
}

// Makes the window, then the record, then places the tool and tells the observers. Returns null
// when the Form is not there or the window cannot be made; a tool that had the same number has
// been destroyed by then. Number 0 means unnumbered: such a tool replaces nothing, and Find does
// not return it.
ToolRecord* ToolRegistry::Create(ToolKind kind, std::int16_t number, std::int16_t form_number, std::string_view title,
                                 std::uint16_t style_word, std::optional<WindowRect> rectangle) {
  if (number != 0) {
    if (ToolRecord* old = Find(kind, number, form_number)) Destroy(old->id);
  }
  const bool state_only = StateOnlyKind(kind);
  std::uint16_t style = style_word | ExtraStyleBits(kind);
  WindowHandle parent = kNoWindow;
  if (form_number != 0) {
    ToolRecord* form = Find(ToolKind::Form, form_number, 0);
    if (form == nullptr || form->window == kNoWindow) return nullptr;
    parent = form->window;
    // A tool inside a Form keeps the thin border chosen below; without this bit ApplyToolFrame
    // would treat it like a top-level window.
    style |= style::kNoFrameManagement;
  }
  WindowRect rect;
  if (rectangle) {
    rect = *rectangle;
    // A rectangle given by the caller counts as placement, so ShowTool does not apply default
    // codes and PlacePredefinedLogs leaves the tool where it is.
    if (parent == kNoWindow) style |= style::kPlaced;
  } else {
    const WindowExtent area = windows_.AreaExtent(parent);
    // The starting size is three quarters of the area each way: 800 by 600 gives 600 by 450.
    // PlaceNewTool later moves the window but keeps this size.
    rect = {0, 0, area.width * 3 / 4, area.height * 3 / 4};
  }
  unsigned frame = 0;
  if (state_only) {
    frame = window_frame::kStateOnly;
  } else if (parent != kNoWindow) {
    frame = window_frame::kThinBorder | ScrollBarsOf(style);
  } else {
    // New tools start with the inactive frame. RefreshFrames counts on that, since it touches just
    // the tool framed before and the one active now.
    frame = FrameForStyle(style, false);
  }
  const WindowHandle window = windows_.Create(title, parent, rect, frame);
  // Nothing has been entered in the tables yet, so there is nothing to undo.
  if (window == kNoWindow) return nullptr;

  auto record = std::make_unique<ToolRecord>();
  record->id = next_id_++;
  record->kind = kind;
  record->number = number;
  record->form_number = form_number;
  record->style_word = style;
  record->window = window;
  ToolRecord* tool = record.get();
  tools_.emplace(tool->id, std::move(record));
  // Lets RefreshFrames get from the active window back to its tool; Destroy removes the entry
  // again.
  window_tools_[window] = tool->id;
  // A plain pointer is enough, because the record sits behind a unique_ptr and keeps its address
  // until Destroy takes it out.
  if (number != 0) numbered_[KeyOf(kind, number, form_number)] = tool;
  if (parent == kNoWindow && !state_only) {
    // This has to follow the entry in numbered_, because PlacePredefinedLogs looks the Logs up by
    // number. It lays out both of them, not just the new one.
    if (tool->predefined_log()) {
      PlacePredefinedLogs();
    } else if (!rectangle) {
      PlaceNewTool(*tool);
    }
  }
  // The walk runs over a copy of the list, so an observer may add or remove observers from inside
  // the call.
  for (ToolObserver* observer : std::vector<ToolObserver*>(tool_observers_)) observer->ToolCreated(*tool);
  return tool;
}

void ToolRegistry::AddObserver(ToolObserver* observer) { tool_observers_.push_back(observer); }

void ToolRegistry::RemoveObserver(ToolObserver* observer) { std::erase(tool_observers_, observer); }

// The old state is replaced before the observers hear of it, so ToolChanged sees the new one.
void ToolRegistry::AttachState(ToolRecord& tool, std::unique_ptr<ToolState> state) {
  tool.state = std::move(state);
  NotifyChanged(tool);
}

void ToolRegistry::NotifyChanged(ToolRecord& tool) {
  for (ToolObserver* observer : std::vector<ToolObserver*>(tool_observers_)) observer->ToolChanged(tool);
}

void ToolRegistry::PlaceNewTool(ToolRecord& tool) {
  // The next cascade position: one step further for each tool with a caption already showing. The windows keep
  // that count; only where they do not are the tools walked.
  int showing = windows_.ShowingWithCaption();
  if (showing < 0) {
    showing = 0;
    for (const auto& [id, other] : tools_) {
      // Leaves out the tool being placed, tools inside Forms and tools without a title, none of
      // which takes up a step in the cascade.
      if (other.get() == &tool || !other->top_level() || !(other->style_word & style::kTitle)) continue;
      if (windows_.IsVisible(other->window) && !windows_.IsMinimized(other->window)) ++showing;
    }
  }
  const FrameMetrics metrics = windows_.Metrics();
  const WindowExtent area = windows_.AreaExtent(kNoWindow);
  const int step_x = metrics.frame_border_width + metrics.caption_button_width;
  const int step_y = metrics.caption_height + metrics.frame_border_height - 2;
  WindowRect rect = windows_.NormalGeometry(tool.window);
  // A tool wider than the area, or a zero step, still gets one column rather than a division by zero.
  int columns = step_x > 0 ? (area.width - rect.width) / step_x + 1 : 1;
  if (columns < 1) columns = 1;
  // Wraps back to the corner once the next step would push the tool past the right edge. With an
  // area 800 wide, a tool 600 wide and a step of 25 there are 9 columns, so with 9 tools showing
  // the next one starts at 0 again. The same index drives the vertical offset.
  const int column = showing % columns;
  rect.left = column * step_x;
  rect.top = column * step_y;
  windows_.Move(tool.window, rect);
}

// Takes a tool away in a fixed order: the tools inside it, the observers, the window, the lookup
// tables, and the record last. While observers run, the record, its window and its number can
// still be looked up. Pointers to the record are dead once this returns, so callers keep the id.
// An unknown id does nothing.
void ToolRegistry::Destroy(ToolId id) {
  ToolRecord* tool = Get(id);
  if (tool == nullptr) return;
  // An observer may ask again for the tool that is going; it is going already.
  if (std::find(destroying_.begin(), destroying_.end(), id) != destroying_.end()) return;
  destroying_.push_back(id);

  // The tools inside a Form go before the Form itself.
  if (tool->kind == ToolKind::Form && tool->top_level()) {
    std::vector<ToolId> children;
    for (const auto& [child_id, child] : tools_) {
      // Items refer to their Form by number, not by pointer, so they have to be found by comparing
      // form_number.
      if (child->form_number == tool->number && child->kind != ToolKind::Form) children.push_back(child_id);
    }
    for (ToolId child : children) Destroy(child);
  }
  // Observers may add observers, so the list is walked by index and each one copied before it is called.
  for (std::size_t i = 0; i < observers_.size(); ++i) {
    DestroyObserver observer = observers_[i];
    observer(*tool);
  }
  for (ToolObserver* observer : std::vector<ToolObserver*>(tool_observers_)) observer->ToolDestroyed(*tool);

  // An observer may have closed the window already, hence the second test.
  if (tool->window != kNoWindow && windows_.Exists(tool->window)) windows_.Destroy(tool->window);
  window_tools_.erase(tool->window);
  if (tool->number != 0) {
    auto it = numbered_.find(KeyOf(tool->kind, tool->number, tool->form_number));
    // An observer may have replaced the tool under the same number already.
    if (it != numbered_.end() && it->second == tool) numbered_.erase(it);
  }
  std::erase(destroying_, id);
  // The record leaves the table before its state is destroyed, so the state's destructor sees a consistent table.
  auto node = tools_.extract(id);
  // Destroying the active window hands activation to another one, which now needs the active
  // frame. The extracted node still owns the record at this point and frees it on return.
  RefreshFrames();
}

// form_number is 0 for a tool that is not inside a Form. The same kind and number can exist once
// at top level and once in each Form, since all three values make up the key.
ToolRecord* ToolRegistry::Find(ToolKind kind, std::int16_t number, std::int16_t form_number) const {
  if (number == 0) return nullptr;
  auto it = numbered_.find(KeyOf(kind, number, form_number));
  return it == numbered_.end() ? nullptr : it->second;
}

ToolRecord* ToolRegistry::Get(ToolId id) const {
  auto it = tools_.find(id);
  return it == tools_.end() ? nullptr : it->second.get();
}

// The pointers in the result go stale as soon as their tool is destroyed; a walk that may close
// tools should keep ids and use Get.
std::vector<ToolRecord*> ToolRegistry::Tools() const {
  std::vector<ToolRecord*> tools;
  tools.reserve(tools_.size());
  for (const auto& [id, tool] : tools_) tools.push_back(tool.get());
  return tools;
}

std::int16_t ToolRegistry::NextUnique(ToolKind kind) {
  // Every number 1..32767 is tried once at most, so a kind with all numbers taken ends with a message instead of
  // searching for ever.
  for (int tries = 0; tries < 32767; ++tries) {
    // Runs from 1 to 32767 and then starts again at 1, so 0 and the negative numbers are not
    // handed out. The counter stays where it stopped, so two calls in a row give different numbers
    // even if the first was not used, as long as another is free.
    unique_counter_ = static_cast<std::int16_t>(unique_counter_ >= 32767 ? 1 : unique_counter_ + 1);
    // Just top-level tools are looked at; a number used inside a Form counts as free.
    if (Find(kind, unique_counter_, 0) == nullptr) return unique_counter_;
  }
  diagnostics_.Raise(msg::NotEnoughMemoryCompleteOperation);
  return 0;
}

// Clears the kinds whose bit is set in flags. Tools that stay are emptied instead of destroyed.
void ToolRegistry::ClearTools(int flags, bool shutting_down) {
  std::vector<ToolId> ids;
  for (const auto& [id, tool] : tools_) {
    // Items inside a Form are not collected; they go when Destroy takes their Form, whatever their
    // own kind's bit says.
    if (tool->top_level()) ids.push_back(id);
  }
  for (ToolId id : ids) {
    ToolRecord* tool = Get(id);
    // Looked up again, because destroying an earlier tool may have taken this one with it.
    if (tool == nullptr || !(flags & ClearFlagOf(tool->kind))) continue;
    // When the environment shuts down everything goes; otherwise the predefined Logs and the Scheduler stay.
    const bool stays = !shutting_down && (tool->predefined_log() || tool->kind == ToolKind::Scheduler);
    if (!stays) {
      Destroy(id);
      continue;
    }
    if (tool->state) tool->state->ClearAll();
    // A predefined Log also goes back to the default tab spacing and to font 0, as its record
    // outlives the clearing.
    if (tool->predefined_log()) {
      tool->kind_word_b = kDefaultTabUnits;
      tool->font = 0;
    }
  }
  // A mask of -1 asks for everything, and numbering starts over, so the next unique number tried
  // is 1.
  if (flags == -1) unique_counter_ = 0;
}

void ToolRegistry::AddDestroyObserver(DestroyObserver observer) { observers_.push_back(std::move(observer)); }

// Lays Log -2 along the top edge and Log -1 along the bottom edge, both over the full width. A Log
// that is missing, already placed, minimized or maximized is left alone.
void ToolRegistry::PlacePredefinedLogs() {
  const WindowExtent area = windows_.AreaExtent(kNoWindow);
  const FrameMetrics metrics = windows_.Metrics();
  const int least = metrics.caption_height + metrics.horizontal_scroll_height + metrics.frame_border_height +
                    3 * metrics.text_line_height + 5;
  const int area_height = std::max(area.height, 0);
  // A third of the area, but at least caption, scroll bar, border and three lines of text, and not
  // more than the area itself. With a least height of 120, an area of 900 gives 300, one of 240
  // gives 120, and one of 90 gives 90.
  const int log_height = std::min(std::max(area_height / 3, least), area_height);
  for (std::int16_t number : {std::int16_t{-2}, std::int16_t{-1}}) {
    ToolRecord* log = Find(ToolKind::Log, number, 0);
    if (log == nullptr || log->window == kNoWindow || (log->style_word & style::kPlaced)) continue;
    if (windows_.IsMinimized(log->window) || windows_.IsMaximized(log->window)) continue;
    const int top = number == -2 ? 0 : area.height - log_height;
    windows_.Move(log->window, {0, top, area.width, log_height});
  }
}

void ToolRegistry::ApplyToolFrame(ToolRecord& tool, bool active) {
  if (tool.window == kNoWindow || (tool.style_word & style::kNoFrameManagement)) return;
  // The scroll bars are carried over from the window as it stands, and the bits from the style are
  // masked out below. Taking them from the style would undo a change made to the window since it
  // was created.
  const unsigned kept = windows_.Frame(tool.window) & window_frame::kScrollBars;
  windows_.SetFrame(tool.window, kept | (FrameForStyle(tool.style_word, active) & ~window_frame::kScrollBars));
}

// Has to run after whatever may move activation: showing, hiding, minimizing, maximizing,
// restoring or destroying a tool.
void ToolRegistry::RefreshFrames() {
  // Only two frames can differ from what their style asks for: the one framed as active before, and the tool
  // that is active now. Every other tool has had its inactive frame since it was made or last framed so.
  ToolRecord* now = nullptr;
  const WindowHandle active = windows_.ActiveWindow();
  if (active != kNoWindow) {
    auto it = window_tools_.find(active);
    if (it != window_tools_.end()) now = Get(it->second);
  }
  // A tool inside a Form does not take the active frame, so it counts here as no active tool.
  if (now != nullptr && !now->top_level()) now = nullptr;
  ToolRecord* before = Get(framed_active_);
  if (before != nullptr && before != now && before->top_level()) ApplyToolFrame(*before, false);
  if (now != nullptr) ApplyToolFrame(*now, true);
  // Kept as an id rather than a pointer, so a tool destroyed in the meantime is found missing by
  // Get on the next call.
  framed_active_ = now != nullptr ? now->id : 0;
}

// Closes a tool the way its kind allows. Predefined Logs and the Scheduler are hidden instead of
// destroyed; the Log loses its contents, the Scheduler keeps its state. After this call the record
// may or may not exist, so look the id up again.
void ToolRegistry::RequestClose(ToolId id) {
  ToolRecord* tool = Get(id);
  if (tool == nullptr) return;
  if (!tool->predefined_log() && tool->kind != ToolKind::Scheduler) {
    Destroy(id);
    return;
  }
  if (tool->window != kNoWindow) windows_.Hide(tool->window);
  if (tool->predefined_log() && tool->state) tool->state->ClearAll();
  RefreshFrames();
}

WindowExtent ToolRegistry::ParentExtent(const ToolRecord& tool) const {
  if (tool.top_level()) return windows_.AreaExtent(kNoWindow);
  const ToolRecord* form = Find(ToolKind::Form, tool.form_number, 0);
  // With the Form gone the extent is 0 by 0, which turns fractions into 0 pixels.
  return form != nullptr ? windows_.AreaExtent(form->window) : WindowExtent{};
}

// ---- the shared actions ----

ToolCommands::ToolCommands(ToolRegistry& registry, ArgumentChecks& checks, Diagnostics& diagnostics,
                           ValueStore& store, SetProcRunner& set_procs)
    : registry_(registry), checks_(checks), diagnostics_(diagnostics), store_(store), set_procs_(set_procs) {}

// Finds the tool named by a number and, for kinds that can sit in a Form, an optional Form number.
// Returns null when something is wrong, with a message raised here for modifiers, a wrong
// parameter count or a missing tool; a number that fails its check returns without a further
// message.
ToolRecord* ToolCommands::SelectTool(const ArgumentList& arguments, ToolKind kind, MessageCode syntax) {
  if (arguments.modifiers > 0) {
    diagnostics_.Raise(msg::UnknownModifiers);
    return nullptr;
  }
  if (arguments.parameters < 1 || arguments.parameters > (SingleNumberKind(kind) ? 1 : 2)) {
    diagnostics_.Raise(syntax);
    return nullptr;
  }
  std::int16_t number = 0;
  std::int16_t form = 0;
  if (!checks_.Int16(arguments.parameter(0), &number)) return nullptr;
  if (arguments.parameters == 2 && !checks_.Int16(arguments.parameter(1), &form)) return nullptr;
  ToolRecord* tool = registry_.Find(kind, number, form);
  if (tool == nullptr) {
    if (form != 0) {
      diagnostics_.Raise(msg::UnableFindSFormD, ToolName(kind, number), form);
    } else {
      diagnostics_.Raise(msg::UnableFindS1393, ToolName(kind, number));
    }
  }
  return tool;
}

// Answers a question about a tool: the one named by the modifiers, or current when there are none.
// Action and modifiers are checked before any tool is looked up, so a malformed call fails the
// same way whether or not the tool exists.
bool ToolCommands::QueryTool(ToolRecord* current, ToolKind kind, const ArgumentList& arguments, MessageCode syntax,
                             ValueId result) {
  ValueStore& store = store_;
  if (arguments.parameters != 1) return diagnostics_.Raise(syntax);
  std::int16_t action = 0;
  if (!checks_.Int16(arguments.parameter(0), &action)) return diagnostics_.Raise(syntax);
  const int modifiers = arguments.modifiers;
  // Asking which tool is selected makes sense just for current, so naming one with a modifier is
  // refused.
  if (action == tool_action::kSelected && modifiers > 0) {
    return diagnostics_.Raise(msg::UnableProcessModifiersWhenRsAction_Selected);
  }
  // A kind that can sit in a Form takes number and Form number, a single-number kind takes the
  // number, and the Scheduler takes none.
  if (modifiers > 2 || (SingleNumberKind(kind) && modifiers > 1) || (kind == ToolKind::Scheduler && modifiers > 0)) {
    diagnostics_.Raise(msg::TooManyModifiers);
    return diagnostics_.Raise(syntax);
  }
  bool known = false;
  switch (action) {
    case tool_action::kExists:
    case tool_action::kSelected:
    case tool_action::kTitle:
    case tool_action::kHwnd:
      known = true;
      break;
    case tool_action::kStyle:
      // Menus have no style to report, and below neither Menus nor DDE sessions have a size.
      known = kind != ToolKind::Menu;
      break;
    case tool_action::kSize:
      known = kind != ToolKind::Menu && kind != ToolKind::Dde;
      break;
    default:
      break;
  }
  if (!known) {
    diagnostics_.Raise(msg::UnrecognizedValueRsAction);
    return diagnostics_.Raise(syntax);
  }

  ToolRecord* tool = current;
  bool present = current != nullptr;
  std::int16_t number = current != nullptr ? current->number : 0;
  std::int16_t form = current != nullptr ? current->form_number : 0;
  if (modifiers > 0) {
    if (!checks_.Int16(arguments.modifier(0), &number)) return diagnostics_.Raise(syntax);
    // A number given without a Form number means a top-level tool; the Form of current does not
    // carry over.
    form = 0;
    if (modifiers > 1 && !checks_.Int16(arguments.modifier(1), &form)) return diagnostics_.Raise(syntax);
    tool = registry_.Find(kind, number, form);
    // The predefined Menus and DDE session -1 exist without a window.
    present = tool != nullptr || (kind == ToolKind::Menu && form == 0 && number >= -5 && number <= -1) ||
              (kind == ToolKind::Dde && number == -1);
  }

  ToolWindows& windows = registry_.windows();
  switch (action) {
    case tool_action::kExists:
      // present and tool are kept apart because a predefined Menu without a window exists, yet has
      // no record; its title is then empty and its handle 0.
      store.SetReal(result, present ? 1.0 : 0.0);
      return true;
    case tool_action::kSelected:
      if (!present) {
        store.FreeValue(result);
      } else if (SingleNumberKind(kind)) {
        store.SetReal(result, number);
      } else {
        // Kinds that can sit in a Form report a pair, number first and Form number second; the
        // others report the bare number above.
        if (!store.NewRealArray(result, 2)) return false;
        store.SetNumericElement(result, 1, number);
        store.SetNumericElement(result, 2, form);
      }
      return true;
    case tool_action::kStyle:
      if (tool == nullptr) {
        store.FreeValue(result);
      } else {
        // Masked to the bits a program can set, the same upper limit ParseToolStyle works with.
        store.SetReal(result, tool->style_word & style::kProgramBits);
      }
      return true;
    case tool_action::kSize: {
      if (tool == nullptr) {
        store.FreeValue(result);
        return true;
      }
      // A Font has no rectangle to report; its size is the value in kind word A.
      if (kind == ToolKind::Font) {
        store.SetReal(result, tool->kind_word_a);
        return true;
      }
      const WindowRect rect = windows.Geometry(tool->window);
      if (!store.NewRealArray(result, 4)) return false;
      const int values[4] = {rect.left, rect.top, rect.width, rect.height};
      // Array elements count from 1, in the order left, top, width, height. ReportedPixels keeps
      // the values fit for passing back as coordinates.
      for (int i = 0; i < 4; ++i) store.SetNumericElement(result, i + 1, ReportedPixels(values[i]));
      return true;
    }
    case tool_action::kTitle:
      return store.SetText(result, tool != nullptr ? windows.Title(tool->window) : std::string());
    case tool_action::kHwnd:
      store.SetReal(result, tool != nullptr ? static_cast<double>(tool->window) : 0.0);
      return true;
    default:
      return diagnostics_.Raise(msg::UnrecognizedValueRsAction);
  }
}

// Runs one control action on a tool. On return *unhandled is 0 unless the action is none of the
// shared ones; then it holds the action's code, the result says nothing has failed so far, and the
// caller is expected to carry the action out. With a null unhandled such an action is an error.
bool ToolCommands::ControlTool(ToolRecord& tool, const ArgumentList& arguments, const std::int16_t* default_codes,
                               int* unhandled) {
  if (unhandled != nullptr) *unhandled = 0;
  if (arguments.parameters != 1) return diagnostics_.Raise(msg::UnknownControlCode);
  std::int16_t action = 0;
  if (!checks_.Int16(arguments.parameter(0), &action)) return false;
  // The tool may be gone once the action is done (_Close): it is not touched afterwards.
  const bool ok = ControlAction(tool, action, arguments, default_codes, unhandled);
  // An action can report success and still leave an error pending, for example from code that ran
  // while a tool was closing; that counts as failure too.
  return ok && !diagnostics_.ErrorPending();
}

bool ToolCommands::ControlAction(ToolRecord& tool, int action, const ArgumentList& arguments,
                                 const std::int16_t* default_codes, int* unhandled) {
  ToolWindows& windows = registry_.windows();
  const int modifiers = arguments.modifiers;
  const bool takes_none = action == tool_action::kClose || action == tool_action::kShow ||
                          action == tool_action::kMaximize || action == tool_action::kClear ||
                          action == tool_action::kHide || action == tool_action::kRestore ||
                          action == tool_action::kMinimize;
  // Checked once ahead of the switch, so the cases for these actions need not look at modifiers.
  if (takes_none && modifiers > 0) return diagnostics_.Raise(msg::UnknownModifierS);
  const bool in_form = !tool.top_level();
  switch (action) {
    case tool_action::kClose:
      registry_.RequestClose(tool.id);
      return true;
    case tool_action::kShow:
      ShowTool(tool, default_codes);
      return true;
    case tool_action::kMaximize:
      if (in_form) return diagnostics_.Raise(msg::RsActionNotValidFormItem);
      if (!(tool.style_word & style::kSize)) return diagnostics_.Raise(msg::UnableMaximizeTool);
      windows.Maximize(tool.window);
      // Maximizing activates the tool, so the frames of the old and the new active tool must be
      // brought up to date.
      registry_.RefreshFrames();
      return true;
    case tool_action::kSize: {
      if (in_form) return diagnostics_.Raise(msg::RsActionNotValidFormItem);
      // Starting from _Default means that a call with two modifiers moves the tool and leaves its
      // width and height as they are.
      std::int16_t codes[4] = {placement::kDefault, placement::kDefault, placement::kDefault, placement::kDefault};
      if ((modifiers != 2 && modifiers != 4) || !ParseSizeModifiers(arguments, 0, modifiers, codes)) {
        return diagnostics_.Raise(msg::ParameterSyntax_SizeRsLeftRsTopRsWidth);
      }
      SetToolSize(tool, nullptr, codes);
      return true;
    }
    case tool_action::kPrint:
      return PrintAction(tool, arguments);
    case tool_action::kClear:
      if (tool.state) tool.state->ClearAll();
      return true;
    case tool_action::kHide:
      windows.Hide(tool.window);
      registry_.RefreshFrames();
      return true;
    case tool_action::kSetFont:
      return SetFontAction(tool, arguments);
    case tool_action::kSetTabs:
      return SetTabsAction(tool, arguments);
    case tool_action::kRestore:
      if (in_form) return diagnostics_.Raise(msg::RsActionNotValidFormItem);
      RestoreTool(tool);
      return true;
    case tool_action::kMinimize:
      if (in_form) return diagnostics_.Raise(msg::RsActionNotValidFormItem);
      if (!(tool.style_word & style::kMinimize)) return diagnostics_.Raise(msg::UnableMinimizeTool);
      windows.Minimize(tool.window);
      registry_.RefreshFrames();
      return true;
    default:
      // The family's own actions (never 0, which names none).
      if (unhandled != nullptr && action != 0) {
        *unhandled = action;
        return true;
      }
      return diagnostics_.Raise(msg::UnknownControlCode);
  }
}

// Shows a tool and, at top level, activates it. A tool inside a Form is just made visible, without
// placement or activation.
void ToolCommands::ShowTool(ToolRecord& tool, const std::int16_t* default_codes) {
  ToolWindows& windows = registry_.windows();
  if (!tool.top_level()) {
    windows.Show(tool.window, false);
    return;
  }
  // The family's default codes apply the first time an unplaced tool is shown. SetToolSize sets
  // kPlaced, so hiding and showing the tool again does not move it back. Predefined Logs are left
  // out because PlacePredefinedLogs looks after them.
  if (!(tool.style_word & style::kPlaced) && !tool.predefined_log()) SetToolSize(tool, default_codes, nullptr);
  // Goes through RestoreTool rather than a plain Show, so a rectangle set while the tool was
  // minimized takes effect.
  if (windows.IsMinimized(tool.window)) RestoreTool(tool);
  windows.Show(tool.window, true);
  registry_.RefreshFrames();
}

void ToolCommands::RestoreTool(ToolRecord& tool) {
  ToolWindows& windows = registry_.windows();
  windows.Restore(tool.window);
  // tool.restore holds a rectangle that SetToolSize put aside while the tool was minimized or
  // maximized; width 0 means none is waiting. It is cleared after use, so a later restore goes
  // back to the window's own normal rectangle.
  if (tool.restore.width != 0) {
    windows.Move(tool.window, tool.restore);
    tool.restore = {};
  }
  registry_.RefreshFrames();
}

// Checks the flags and the page rectangle, then leaves the printing to print_hook_. Parts not
// given reach the hook as _Default.
bool ToolCommands::PrintAction(ToolRecord& tool, const ArgumentList& arguments) {
  const int modifiers = arguments.modifiers;
  if (modifiers > 5) return diagnostics_.Raise(msg::ParameterSyntax_PrintRsFlagsRsLeftRsTop);
  int first = 0;
  // An odd count means that the first modifier is the flags, since coordinates come in twos: 1, 3
  // or 5 modifiers have flags, 2 or 4 are coordinates alone.
  if (modifiers % 2 == 1) {
    // The style flags a kind accepts; _Default (no flags) is always accepted.
    long limit = 4;
    if (tool.kind == ToolKind::Form) limit = 8;
    if (tool.kind == ToolKind::Board) limit = 16;
    if (tool.kind == ToolKind::Sheet) limit = 64;
    const ValueStore& store = store_;
    const ValueId flags = arguments.modifier(0);
    bool valid = false;
    if (flags != kNoValue && store.desc(flags).defined() && !store.desc(flags).is_array() &&
        IsRealType(store.type(flags))) {
      std::optional<long> value = RoundedInRange(store.NumberOf(flags), -32768, 32767);
      // The limit is exclusive: a Form takes flags 0 to 7, a Board 0 to 15, a Sheet 0 to 63 and
      // the rest 0 to 3.
      valid = value && (*value == placement::kDefault || (*value >= 0 && *value < limit));
    }
    if (!valid) return diagnostics_.Raise(msg::UnableProcess_PrintRsStyleFlags);
    first = 1;
  }
  std::int16_t page[4] = {placement::kDefault, placement::kDefault, placement::kDefault, placement::kDefault};
  const int count = modifiers - first;
  if (count > 0 && !ParseSizeModifiers(arguments, first, count, page)) {
    return diagnostics_.Raise(msg::ParameterSyntax_PrintRsFlagsRsLeftRsTop);
  }
  if (!print_hook_) return diagnostics_.Raise(0, "Printing is not available in this version.");
  int flags = placement::kDefault;
  // The optional may be read without a test, because first is 1 only after the same value has
  // passed the range check above.
  if (first == 1) flags = static_cast<int>(*RoundedInRange(store_.NumberOf(arguments.modifier(0)), -32768, 32767));
  return print_hook_(tool, flags, {page[0], page[1], page[2], page[3]});
}

// Sets the tool's font by number. With font_hook_ installed the hook decides whether the number
// will do; without it the Font must exist, except for 0, which needs none. The record is changed
// only after that check has passed.
bool ToolCommands::SetFontAction(ToolRecord& tool, const ArgumentList& arguments) {
  if (arguments.modifiers != 1) return diagnostics_.Raise(msg::ParameterSyntax_SetFontRsFontNum);
  std::int16_t number = 0;
  if (!checks_.Int16(arguments.modifier(0), &number)) return diagnostics_.Raise(msg::ParameterSyntax_SetFontRsFontNum);
  if (font_hook_) {
    if (!font_hook_(tool, number)) return false;
  } else if (number != 0 && registry_.Find(ToolKind::Font, number, 0) == nullptr) {
    return diagnostics_.Raise(msg::UnableFindFontD, number);
  }
  tool.font = number;
  // Program windows and Logs keep their tab spacing in kind word B, Fonts their own font.
  if (tool.kind != ToolKind::Program && tool.kind != ToolKind::Log && tool.kind != ToolKind::Font) {
    tool.kind_word_b = number;
  }
  return true;
}

// Sets the tab spacing, kept in kind word B as dialog units, of which there are four to one base
// unit. The modifier may be pixels, a fraction of the tool's width or _Default; named placements
// are refused.
bool ToolCommands::SetTabsAction(ToolRecord& tool, const ArgumentList& arguments) {
  if (tool.kind != ToolKind::Program && tool.kind != ToolKind::Log) {
    return diagnostics_.Raise(msg::_SetTabsOnlyAllowedOnLogs);
  }
  if (arguments.modifiers != 1) return diagnostics_.Raise(msg::ParameterSyntax_SetTabsRsTabEvery);
  std::int16_t code = 0;
  if (!checks_.Coordinate(arguments.modifier(0), Axis::Horizontal, &code)) {
    return diagnostics_.Raise(msg::ParameterSyntax_SetTabsRsTabEvery);
  }
  if (code == placement::kDefault) {
    tool.kind_word_b = kDefaultTabUnits;
    return true;
  }
  int pixels = 0;
  if (code >= 0) {
    pixels = code;
  } else if (IsFraction(code)) {
    // A fraction of the tool's own width.
    int position = 0;
    // Only the size is wanted: the _Default position code leaves position at 0, and it is then
    // ignored. One third of a tool 600 wide gives 200 pixels.
    DecodeCoordinate(registry_.windows().Geometry(tool.window).width, placement::kDefault, code, &position, &pixels);
  } else {
    return diagnostics_.Raise(msg::ParameterSyntax_SetTabsRsTabEvery);
  }
  int unit = registry_.windows().Metrics().dialog_base_unit;
  // Metrics without a base unit fall back to 8, which also keeps the division below from being by
  // zero.
  if (unit <= 0) unit = 8;
  // Pixels to dialog units, rounded to nearest by adding half the divisor. With a base unit of 8,
  // 32 pixels give (4 + 128) / 8 = 16, the same as the default spacing.
  const long units = (static_cast<long>(unit) / 2 + 4L * pixels) / unit;
  // A tab stop every 0 units would put one at every position.
  tool.kind_word_b = static_cast<std::int16_t>(std::clamp<long>(units, 1, 32767));
  return true;
}

// Takes a macro text or a global procedure as the SetProc of a tool, or of fallback when there is
// no tool. No argument gives an empty value, which removes the SetProc. The value is stored after
// the checks, so a refused argument leaves the old SetProc in place.
bool ToolCommands::SetToolProc(ToolRecord* tool, SetProcValue* fallback, ToolKind kind, const ArgumentList& arguments,
                               bool dde_all_formats) {
  ValueStore& store = store_;
  const ValueId argument = arguments.parameters > 0 ? arguments.parameter(0) : kNoValue;
  SetProcValue value;
  if (argument != kNoValue) {
    const ValueDesc& d = store.desc(argument);
    if (d.type == ValueType::Alpha && d.defined() && !d.is_array()) {
      value.macro = std::string(store.Text(argument));  // an empty text removes the SetProc
    } else if (d.type == ValueType::Procedure && d.defined() && !d.payload.procedure.function &&
               store.level(argument) < 0) {
      // The procedure must be declared with exactly the counts its kind calls it with: 4
      // parameters for DDE, plus 1 modifier with dde_all_formats, 2 for Sheet and Board, and 1 for
      // the rest.
      int parameters = 1;
      int modifiers = 0;
      MessageCode shape = msg::ProcedureSIfUsedSetProcDeclared;
      if (kind == ToolKind::Dde) {
        parameters = 4;
        modifiers = dde_all_formats ? 1 : 0;
        shape = dde_all_formats ? msg::ProcedureSIfUsedSetProcDeclared1388 : msg::ProcedureSIfUsedSetProcDeclared1387;
      } else if (kind == ToolKind::Sheet || kind == ToolKind::Board) {
        parameters = 2;
        shape = msg::ProcedureSIfUsedSetProcDeclared1386;
      }
      const ProcedureInfo& info = d.payload.procedure;
      if (info.parameters != parameters || info.modifiers != modifiers) {
        return diagnostics_.Raise(shape, store.DisplayName(argument));
      }
      value.procedure = argument;
      value.serial = store.serial(argument);
    } else {
      return diagnostics_.Raise(msg::ParameterSpecifiedSetProcGlobalProcedureMacro);
    }
  }
  if (tool != nullptr) {
    tool->set_proc = std::move(value);
  } else if (fallback != nullptr) {
    *fallback = std::move(value);
  }
  return true;
}

bool ToolCommands::QueryUnique(ToolKind kind, ValueId result) {
  const std::int16_t unique = registry_.NextUnique(kind);
  // NextUnique reports a full range by raising an error and returning 0; without this test that 0
  // would be handed out as a number.
  if (diagnostics_.ErrorPending()) return false;
  store_.SetReal(result, unique);
  return true;
}

// Reads a tool style given by a program. *style is written only on success, so the caller's
// default survives a refused value.
bool ToolCommands::ParseToolStyle(ValueId argument, std::uint16_t* style) {
  const ValueStore& store = store_;
  if (argument == kNoValue || !store.desc(argument).defined() || store.desc(argument).is_array() ||
      !IsRealType(store.type(argument))) {
    return diagnostics_.Raise(msg::UnableProcessRsStyleValue);
  }
  std::optional<long> value = RoundedInRange(store.NumberOf(argument), 0, style::kProgramBits);
  if (!value) return diagnostics_.Raise(msg::UnableProcessRsStyleValue);
  // A plain frame excludes a title and a sizing border, in line with FrameForStyle, where a title
  // would win over the frame.
  if ((*value & style::kFrame) && (*value & (style::kTitle | style::kSize))) {
    return diagnostics_.Raise(msg::UnableMix_Title_SizeStyles_Frame);
  }
  *style = static_cast<std::uint16_t>(*value);
  return true;
}

// Reads the optional title and style for a new tool. A modifier that is missing or has no value
// gets its default.
bool ToolCommands::NewToolModifiers(const ArgumentList& arguments, MessageCode syntax, std::string default_title,
                                    std::string* title, std::uint16_t* style) {
  title->clear();
  if (arguments.modifiers >= 1 && arguments.modifier(0) != kNoValue) {
    if (!checks_.String(arguments.modifier(0))) return diagnostics_.Raise(syntax);
    *title = std::string(store_.Text(arguments.modifier(0)));
  }
  *style = style::kDefaultTool;
  if (arguments.modifiers >= 2 && arguments.modifier(1) != kNoValue) {
    // ParseToolStyle has raised its own message by now, so the syntax message is not added.
    if (!ParseToolStyle(arguments.modifier(1), style)) return false;
  }
  // An empty title given on purpose is also replaced by the default one.
  if (title->empty()) *title = std::move(default_title);
  return true;
}

// Reads left and top, and with four modifiers also width and height, into codes. It raises no
// message of its own, because its callers report different syntax errors. Codes filled before a
// bad modifier stay changed, so codes should not be used after false.
bool ToolCommands::ParseSizeModifiers(const ArgumentList& arguments, int first, int count, std::int16_t codes[4]) {
  if (count != 2 && count != 4) return false;
  for (int i = 0; i < count; ++i) {
    const ValueId id = arguments.modifier(first + i);
    // Even places are horizontal (left, width) and odd ones vertical (top, height); the first two
    // are positions and the last two sizes.
    const Axis axis = i % 2 == 0 ? Axis::Horizontal : Axis::Vertical;
    std::int16_t code = 0;
    const bool ok = i < 2 ? checks_.Coordinate(id, axis, &code) : checks_.Size(id, axis, &code);
    if (!ok) return false;
    if (code != placement::kDefault) codes[i] = code;
  }
  return true;
}

// Gives a tool a new rectangle from two sets of codes, either of which may be null. What neither
// set names keeps its present value, because DecodeCoordinate leaves the fields of rect alone for
// _Default.
void ToolCommands::SetToolSize(ToolRecord& tool, const std::int16_t* default_codes, const std::int16_t* codes) {
  tool.style_word |= style::kPlaced;
  ToolWindows& windows = registry_.windows();
  if (tool.window == kNoWindow) return;
  // A minimized or maximized tool keeps the new rectangle for when it is restored.
  const bool kept = windows.IsMinimized(tool.window) || windows.IsMaximized(tool.window);
  // A rectangle already waiting in tool.restore is the starting point, so several changes made
  // while the tool is minimized add up instead of replacing one another.
  WindowRect rect = kept ? (tool.restore.width != 0 ? tool.restore : windows.NormalGeometry(tool.window))
                         : windows.Geometry(tool.window);
  std::int16_t chosen[4] = {placement::kDefault, placement::kDefault, placement::kDefault, placement::kDefault};
  for (int i = 0; i < 4; ++i) {
    if (default_codes != nullptr && default_codes[i] != placement::kDefault) chosen[i] = default_codes[i];
    // Tested second, so an explicit code wins over the family's default for the same place.
    if (codes != nullptr && codes[i] != placement::kDefault) chosen[i] = codes[i];
  }
  const WindowExtent extent = registry_.ParentExtent(tool);
  // Position and size of one axis go in together, since a far edge or centre needs the size: left
  // _Right with width 200 in an extent of 800 gives left 600.
  DecodeCoordinate(extent.width, chosen[0], chosen[2], &rect.left, &rect.width);
  DecodeCoordinate(extent.height, chosen[1], chosen[3], &rect.top, &rect.height);
  if (kept) {
    tool.restore = rect;
  } else {
    windows.Move(tool.window, rect);
  }
}

// Runs the tool's SetProc for one event and returns its result; a tool without a SetProc returns
// true. The tool may be gone afterwards, so callers must keep its id and not use the reference
// again.
bool ToolCommands::InvokeEvent(ToolRecord& tool, int code, double value1, double value2, bool coordinates,
                               std::string text) {
  if (tool.set_proc.empty()) return true;
  SetProcEvent event;
  event.code = code;
  event.form = tool.form_number;
  event.tool = tool.number;
  event.clear_flag = ClearFlagOf(tool.kind);
  event.values[0] = value1;
  event.values[1] = value2;
  event.coordinates = coordinates;
  event.text = std::move(text);
  // Sheet and Board procedures take two parameters; an event without a value of its own (closing) passes an
  // empty text so that the procedure can still be called.
  if (event.text.empty() && (tool.kind == ToolKind::Sheet || tool.kind == ToolKind::Board)) event.text = "\"\"";
  const ToolId id = tool.id;
  // The procedure may close the tool, so the run works on a copy and the record is looked up again afterwards.
  SetProcValue set_proc = tool.set_proc;
  const bool result = set_procs_.InvokeSetProc(set_proc, event);
  // The runner empties the copy it was given when the SetProc is no longer valid, and the record
  // is then emptied as well, so the next event does not try it again.
  if (set_proc.empty()) {
    // Dropped because the procedure was cleared or redefined; nothing ran, but the record is looked up anyway.
    if (ToolRecord* still = registry_.Get(id)) still->set_proc = SetProcValue{};
  }
  return result;
}

// Closing asked for by the user: the SetProc is told first, and a false result from it keeps the
// tool open. What follows is left to RequestClose, so a predefined Log or the Scheduler is hidden
// rather than destroyed.
void ToolCommands::UserClose(ToolId id) {
  ToolRecord* tool = registry_.Get(id);
  if (tool == nullptr) return;
  const ToolKind kind = tool->kind;
  const std::int16_t number = tool->number;
  const std::int16_t form = tool->form_number;
  if (!InvokeEvent(*tool, tool_action::kClose)) return;
  ToolRecord* again = registry_.Get(id);
  // The SetProc may have closed the tool itself, in which case there is nothing left to do. The
  // identity saved before the call must still match, so that nothing but the tool the user meant
  // is closed.
  if (again != nullptr && again->kind == kind && again->number == number && again->form_number == form) {
    registry_.RequestClose(id);
  }
}

}  // namespace tessarin
