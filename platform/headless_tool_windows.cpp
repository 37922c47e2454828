// Tool windows kept as records: activation follows the MDI rules the desktop has (the shown and activated
// window comes to the top; hiding, minimizing or destroying the active one passes activation on).
#include "headless_tool_windows.h"

#include <algorithm>

namespace tessarin {

// Tool windows live in a map from handle to record, and a separate list holds the stacking order
// of the MDI children. The show-state methods look up the record, set its flags, call Recount to
// correct the caption count and then settle activation. Activate moves a stacked window to the
// front of the list, and NextVisible walks the list from the front to find a successor when the
// active window goes away. An unknown handle changes nothing, and a query on it yields an empty or
// default value.
HeadlessToolWindows::Window* HeadlessToolWindows::Find(WindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

const HeadlessToolWindows::Window* HeadlessToolWindows::Find(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

WindowHandle HeadlessToolWindows::Create(std::string_view title, WindowHandle parent, const WindowRect& rectangle,
                                         unsigned frame) {
  // Handles are not reused: if the counter ever comes round to kNoWindow, creation is refused from
  // then on.
  if (refuse_creation_ || next_handle_ == kNoWindow) return kNoWindow;
  Window* parent_window = parent != kNoWindow ? Find(parent) : nullptr;
  if (parent != kNoWindow && parent_window == nullptr) return kNoWindow;
  const WindowHandle handle = next_handle_++;
  if (parent_window != nullptr) parent_window->children.push_back(handle);
  Window& w = windows_[handle];
  w.title = std::string(title);
  w.parent = parent;
  w.normal = rectangle;
  w.frame = frame;
  if (parent == kNoWindow && !(frame & window_frame::kStateOnly)) {
    // A new window joins at the bottom. The iterator kept here lets Destroy and BringToTop reach
    // its entry without a search.
    w.z_position = z_order_.insert(z_order_.end(), handle);
    w.stacked = true;
  }
  return handle;
}

void HeadlessToolWindows::Destroy(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr) return;
  // Records in the map stay where they are while others are erased, so w outlives its children's destruction.
  const std::vector<WindowHandle> children = std::move(w->children);
  // The list was moved out first because each child's Destroy erases that child from its parent's
  // list, which would otherwise change the vector under this loop.
  for (WindowHandle child : children) Destroy(child);
  if (Window* parent = Find(w->parent)) std::erase(parent->children, window);
  if (w->stacked) z_order_.erase(w->z_position);
  if (w->counted) --showing_with_caption_;
  windows_.erase(window);
  // The entry has already left the list, so NextVisible cannot return it. Clearing active_ first
  // matters when no window is left: Activate ignores kNoWindow, and the dead handle would stay
  // active.
  if (active_ == window) {
    active_ = kNoWindow;
    Activate(NextVisible(kNoWindow, false));
  }
}

std::string HeadlessToolWindows::Title(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr ? w->title : std::string();
}

void HeadlessToolWindows::SetTitle(WindowHandle window, std::string_view title) {
  if (Window* w = Find(window)) w->title = std::string(title);
}

WindowRect HeadlessToolWindows::Geometry(WindowHandle window) const {
  const Window* w = Find(window);
  if (w == nullptr) return {};
  // A maximized window fills its parent's area from the origin, {0, 0, 1024, 704} for an MDI child
  // by default, while its normal rectangle is kept for Restore.
  if (w->maximized) {
    const WindowExtent area = AreaExtent(w->parent);
    return {0, 0, area.width, area.height};
  }
  return w->normal;
}

WindowRect HeadlessToolWindows::NormalGeometry(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr ? w->normal : WindowRect{};
}

void HeadlessToolWindows::Move(WindowHandle window, const WindowRect& rectangle) {
  if (Window* w = Find(window)) w->normal = rectangle;
}

unsigned HeadlessToolWindows::Frame(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr ? w->frame : 0;
}

void HeadlessToolWindows::SetFrame(WindowHandle window, unsigned frame) {
  if (Window* w = Find(window)) {
    w->frame = frame;
    Recount(*w);
  }
}

// The minimized flag is left alone, so a minimized window shown this way stays minimized and
// uncounted.
void HeadlessToolWindows::Show(WindowHandle window, bool activate) {
  Window* w = Find(window);
  if (w == nullptr || (w->frame & window_frame::kStateOnly)) return;
  w->visible = true;
  Recount(*w);
  if (activate) Activate(window);
}

void HeadlessToolWindows::Hide(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr) return;
  w->visible = false;
  Recount(*w);
  if (active_ == window) {
    active_ = kNoWindow;
    // A minimized window may take over here, unlike in Minimize.
    Activate(NextVisible(window, false));
  }
}

void HeadlessToolWindows::Minimize(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr || (w->frame & window_frame::kStateOnly)) return;
  w->visible = true;
  w->minimized = true;
  w->maximized = false;
  Recount(*w);
  if (active_ == window) {
    const WindowHandle next = NextVisible(window, true);
    // With no other unminimized window visible, the minimized one stays active.
    if (next != kNoWindow) Activate(next);
  }
}

void HeadlessToolWindows::Maximize(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr || (w->frame & window_frame::kStateOnly)) return;
  w->visible = true;
  w->minimized = false;
  w->maximized = true;
  Recount(*w);
  Activate(window);
}

void HeadlessToolWindows::Restore(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr || (w->frame & window_frame::kStateOnly)) return;
  w->visible = true;
  w->minimized = false;
  w->maximized = false;
  Recount(*w);
  Activate(window);
}

bool HeadlessToolWindows::IsVisible(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr && w->visible;
}

bool HeadlessToolWindows::IsMinimized(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr && w->minimized;
}

bool HeadlessToolWindows::IsMaximized(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr && w->maximized;
}

void HeadlessToolWindows::Recount(Window& w) {
  const bool counts = w.parent == kNoWindow && w.visible && !w.minimized && (w.frame & window_frame::kCaption);
  // The counted flag remembers whether this window is in the total, so repeated calls do not count
  // it twice: showing a captioned MDI child twice adds 1 once, and minimizing it then takes 1 off.
  if (counts != w.counted) showing_with_caption_ += counts ? 1 : -1;
  w.counted = counts;
}

void HeadlessToolWindows::Activate(WindowHandle window) {
  const Window* w = Find(window);
  // Only MDI children take part in the MDI area's activation.
  if (w == nullptr || w->parent != kNoWindow) return;
  active_ = window;
  BringToTop(window);
}

WindowExtent HeadlessToolWindows::AreaExtent(WindowHandle parent) const {
  if (parent == kNoWindow) return area_;
  const Window* w = Find(parent);
  if (w == nullptr) return {};
  // A negative size counts as zero, so a parent 300 wide and -5 high gives 300 by 0.
  return {std::max(0, w->normal.width), std::max(0, w->normal.height)};
}

WindowHandle HeadlessToolWindows::Parent(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr ? w->parent : kNoWindow;
}

WindowHandle HeadlessToolWindows::NextVisible(WindowHandle except, bool skip_minimized) const {
  for (WindowHandle handle : z_order_) {
    if (handle == except) continue;
    const Window* w = Find(handle);
    if (w != nullptr && w->visible && !(skip_minimized && w->minimized)) return handle;
  }
  return kNoWindow;
}

void HeadlessToolWindows::BringToTop(WindowHandle window) {
  Window* w = Find(window);
  // Splicing relinks the node without copying it, so z_position stays valid after the move.
  if (w != nullptr && w->stacked) z_order_.splice(z_order_.begin(), z_order_, w->z_position);
}

}  // namespace tessarin
