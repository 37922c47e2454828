// Tool windows as QMdiSubWindows.
#include "qt_tool_windows.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QStyle>

#include "text_encoding.h"

namespace tessarin {

namespace {

// Keeps a map from handles to Qt widgets and carries out the window operations on them. A handle
// without a parent becomes an MDI child of the area, one with a parent becomes a plain child
// widget, and a state-only one a bare widget whose geometry lives in its record. Operations look
// the handle up through Find or SubWindow, so a stale handle leads to a default answer or to
// nothing. A click on a close box runs from closeEvent through the callbacks to close_request_,
// and Destroy is what removes the window. The record's normal rectangle is the place a minimized
// or maximized window returns to.
QString ToQt(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

// CustomizeWindowHint switches off Qt's default decorations, so the frame bits alone decide. A
// caption with a minimize box gives title, system menu, close and minimize buttons. The border
// bits add no flag themselves; they just keep the window from being frameless, which a frame of 0
// is.
Qt::WindowFlags FlagsFor(unsigned frame) {
  Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint;
  if (frame & window_frame::kCaption) flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (frame & window_frame::kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (frame & window_frame::kMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  if (!(frame & (window_frame::kCaption | window_frame::kDialogFrame | window_frame::kThinBorder |
                 window_frame::kSizingBorder))) {
    flags |= Qt::FramelessWindowHint;
  }
  return flags;
}

}  // namespace

ToolSubWindow::ToolSubWindow(WindowHandle handle, std::function<void(WindowHandle)> close_request)
    : handle_(handle), close_request_(std::move(close_request)) {
  // Destroy and the owner's destructor delete the window, so Qt must not do it on close.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The system menu's own shortcuts (Ctrl+W, Ctrl+F4, ...) would shadow the frame's commands of the same keys.
  if (QMenu* menu = systemMenu()) {
    // An empty list removes the keys but leaves the menu entries usable.
    for (QAction* action : menu->actions()) action->setShortcuts({});
  }
}

void ToolSubWindow::closeEvent(QCloseEvent* event) {
  // The environment decides: it may ask questions, hide a predefined Log, or destroy the window.
  event->ignore();
  if (close_request_) close_request_(handle_);
}

QtToolWindows::QtToolWindows(QMdiArea& area) : area_(area) {}

QtToolWindows::~QtToolWindows() {
  // Deleting a window takes its child widgets along. If handle 2 lives inside handle 1, deleting 1
  // turns the QPointer of 2 null, and deleting null does nothing. The same holds when the area has
  // already deleted its children.
  for (auto& [handle, window] : windows_) delete window.widget.data();
}

// A record whose widget Qt has deleted counts as missing. The pointer leads into the map and holds
// until that record is erased.
const QtToolWindows::Window* QtToolWindows::Find(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() || it->second.widget.isNull() ? nullptr : &it->second;
}

QtToolWindows::Window* QtToolWindows::Find(WindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() || it->second.widget.isNull() ? nullptr : &it->second;
}

// Returns kNoWindow when the parent is unknown or the handles have run out. An MDI child or a
// child widget starts hidden, and Show brings it up.
WindowHandle QtToolWindows::Create(std::string_view title, WindowHandle parent, const WindowRect& rectangle,
                                   unsigned frame) {
  if (next_handle_ == kNoWindow) return kNoWindow;
  Window record;
  record.parent = parent;
  record.frame = frame;
  record.normal = rectangle;
  record.title = std::string(title);
  const WindowHandle handle = next_handle_;
  // Tested before the parent, so the parent of a state-only window is recorded for Destroy but not
  // looked up.
  if (frame & window_frame::kStateOnly) {
    // A window that only carries state is a plain object that is never shown.
    record.widget = new QWidget();
  } else if (parent != kNoWindow) {
    Window* holder = Find(parent);
    if (holder == nullptr) return kNoWindow;
    QWidget* inside = holder->widget;
    // Children go into the content widget, not over the window's frame. AreaExtent measures the
    // same widget, so positions and extent agree.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(inside); sub != nullptr && sub->widget() != nullptr) inside = sub->widget();
    auto* child = new QWidget(inside);
    child->hide();
    child->setGeometry(rectangle.left, rectangle.top, rectangle.width, rectangle.height);
    record.widget = child;
  } else {
    // The lambda reads close_request_ at the time of the click, so set_close_request also takes
    // effect for windows that already exist.
    auto* sub = new ToolSubWindow(handle, [this](WindowHandle h) {
      if (close_request_) close_request_(h);
    });
    sub->setWindowFlags(FlagsFor(frame));
    sub->setWindowTitle(ToQt(title));
    // An empty placeholder, so that children and AreaExtent have an inner widget before SetContent
    // is called.
    sub->setWidget(new QWidget());
    area_.addSubWindow(sub, FlagsFor(frame));
    sub->hide();
    sub->setGeometry(rectangle.left, rectangle.top, rectangle.width, rectangle.height);
    record.widget = sub;
  }
  // Counted up only on success: if 5 is next and the parent is unknown, the next good call still
  // gets 5.
  ++next_handle_;
  windows_[handle] = std::move(record);
  return handle;
}

// Removes the children first, at any depth. It searches the map directly rather than through Find,
// so a record whose widget is already gone is cleared too.
void QtToolWindows::Destroy(WindowHandle window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // Collected beforehand because the recursive calls erase from the map that the loop walks.
  std::vector<WindowHandle> children;
  for (const auto& [handle, other] : windows_) {
    if (other.parent == window) children.push_back(handle);
  }
  for (WindowHandle child : children) Destroy(child);
  it = windows_.find(window);
  if (it == windows_.end()) return;
  QWidget* widget = it->second.widget.data();
  // The record goes before the widget, so if Qt signals an activation change during the deletion,
  // HandleOf already answers kNoWindow for this window.
  windows_.erase(it);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(widget)) {
    // Must be asked before the removal, after which the area no longer knows the window.
    const bool was_active = area_.currentSubWindow() == sub;
    area_.removeSubWindow(sub);
    delete sub;
    if (was_active) {
      // Activation passes to the topmost visible window left.
      const QList<QMdiSubWindow*> order = area_.subWindowList(QMdiArea::StackingOrder);
      // StackingOrder lists the topmost window last, hence the reverse walk. With A, B, C from
      // bottom to top and C minimized, B is activated.
      for (auto rit = order.rbegin(); rit != order.rend(); ++rit) {
        if ((*rit)->isVisible() && !(*rit)->isMinimized()) {
          area_.setActiveSubWindow(*rit);
          break;
        }
      }
    }
  } else {
    delete widget;
  }
}

bool QtToolWindows::Exists(WindowHandle window) const { return Find(window) != nullptr; }

std::string QtToolWindows::Title(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr ? w->title : std::string();
}

void QtToolWindows::SetTitle(WindowHandle window, std::string_view title) {
  Window* w = Find(window);
  if (w == nullptr) return;
  // The original bytes are kept, so Title returns them without a way back from Qt's Unicode text.
  w->title = std::string(title);
  w->widget->setWindowTitle(ToQt(title));
}

WindowRect QtToolWindows::Geometry(WindowHandle window) const {
  const Window* w = Find(window);
  if (w == nullptr) return {};
  if (w->frame & window_frame::kStateOnly) return w->normal;
  const QRect r = w->widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

WindowRect QtToolWindows::NormalGeometry(WindowHandle window) const {
  const Window* w = Find(window);
  if (w == nullptr) return {};
  // In these states the widget's own geometry is that of the icon or the full area, so the
  // remembered rectangle answers instead.
  if (w->widget->isMinimized() || w->widget->isMaximized()) return w->normal;
  return Geometry(window);
}

// Moving a minimized or maximized window changes just the remembered rectangle. NormalGeometry
// reports it at once, and Restore puts the window there.
void QtToolWindows::Move(WindowHandle window, const WindowRect& rectangle) {
  Window* w = Find(window);
  if (w == nullptr) return;
  w->normal = rectangle;
  if (w->frame & window_frame::kStateOnly) return;
  if (w->widget->isMinimized() || w->widget->isMaximized()) return;
  w->widget->setGeometry(rectangle.left, rectangle.top, rectangle.width, rectangle.height);
}

unsigned QtToolWindows::Frame(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr ? w->frame : 0;
}

void QtToolWindows::SetFrame(WindowHandle window, unsigned frame) {
  Window* w = Find(window);
  if (w == nullptr || w->frame == frame) return;
  // A change in bits outside this mask is stored for Frame but leaves the widget alone, which
  // avoids a needless hide and show.
  const unsigned shown = window_frame::kCaption | window_frame::kMinimizeBox | window_frame::kMaximizeBox |
                         window_frame::kDialogFrame | window_frame::kThinBorder | window_frame::kSizingBorder;
  const bool changes_look = (w->frame & shown) != (frame & shown);
  w->frame = frame;
  if (!changes_look) return;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->widget.data())) {
    // Changing the flags of a shown child hides it; it is shown again as it was.
    const bool visible = sub->isVisible();
    // Taken before the flags change and set again afterwards, so the window keeps its place.
    const QRect geometry = sub->geometry();
    sub->setWindowFlags(FlagsFor(frame));
    sub->setGeometry(geometry);
    if (visible) sub->show();
  }
}

void QtToolWindows::Show(WindowHandle window, bool activate) {
  Window* w = Find(window);
  if (w == nullptr || (w->frame & window_frame::kStateOnly)) return;
  // The area would make a child that appears the active one; without activate the active one stays so.
  QMdiSubWindow* current = area_.currentSubWindow();
  w->widget->show();
  // Gives activation back to the earlier window, unless it is the one being shown or is itself
  // hidden.
  if (!activate && current != nullptr && current != w->widget.data() && current->isVisible()) {
    area_.setActiveSubWindow(current);
  }
  if (activate) {
    // A child widget inside a Form fails this cast: it is shown but cannot become the active MDI
    // window.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->widget.data())) {
      sub->raise();
      area_.setActiveSubWindow(sub);
    }
  }
}

void QtToolWindows::Hide(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr) return;
  w->widget->hide();
}

void QtToolWindows::Minimize(WindowHandle window) {
  if (Window* w = Find(window); w != nullptr && !(w->frame & window_frame::kStateOnly)) {
    // Recorded only from the normal state. A 300x200 window that is maximized and then minimized
    // still restores to 300x200, not to the maximized size.
    if (!w->widget->isMinimized() && !w->widget->isMaximized()) w->normal = Geometry(window);
    w->widget->showMinimized();
  }
}

void QtToolWindows::Maximize(WindowHandle window) {
  if (Window* w = Find(window); w != nullptr && !(w->frame & window_frame::kStateOnly)) {
    if (!w->widget->isMinimized() && !w->widget->isMaximized()) w->normal = Geometry(window);
    w->widget->showMaximized();
    Activate(window);
  }
}

void QtToolWindows::Restore(WindowHandle window) {
  if (Window* w = Find(window); w != nullptr && !(w->frame & window_frame::kStateOnly)) {
    w->widget->showNormal();
    // Set explicitly because Move may have changed the remembered rectangle while Qt was still
    // holding an older one.
    w->widget->setGeometry(w->normal.left, w->normal.top, w->normal.width, w->normal.height);
    Activate(window);
  }
}

bool QtToolWindows::IsVisible(WindowHandle window) const {
  const Window* w = Find(window);
  // Asks whether the window would show if its parent did, so hiding the whole frame does not make
  // its windows count as hidden.
  return w != nullptr && !(w->frame & window_frame::kStateOnly) && w->widget->isVisibleTo(w->widget->parentWidget());
}

bool QtToolWindows::IsMinimized(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr && w->widget->isMinimized();
}

bool QtToolWindows::IsMaximized(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr && w->widget->isMaximized();
}

// kNoWindow leaves no window active. A hidden MDI child is shown first; a child widget of a Form
// is left as it is.
void QtToolWindows::Activate(WindowHandle window) {
  if (window == kNoWindow) {
    area_.setActiveSubWindow(nullptr);
    return;
  }
  if (ToolSubWindow* sub = SubWindow(window)) {
    if (!sub->isVisible()) sub->show();
    area_.setActiveSubWindow(sub);
  }
}

// The current child even while the application is not the active one (a dialog of another program is in front).
WindowHandle QtToolWindows::ActiveWindow() const { return HandleOf(area_.currentSubWindow()); }

WindowExtent QtToolWindows::AreaExtent(WindowHandle parent) const {
  if (parent == kNoWindow) {
    const QSize size = area_.viewport()->size();
    return {size.width(), size.height()};
  }
  const Window* w = Find(parent);
  if (w == nullptr) return {};
  QWidget* inside = w->widget;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(inside); sub != nullptr && sub->widget() != nullptr) inside = sub->widget();
  return {inside->width(), inside->height()};
}

FrameMetrics QtToolWindows::Metrics() const {
  QStyle* style = area_.style();
  FrameMetrics metrics;
  metrics.frame_border_width = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  metrics.frame_border_height = metrics.frame_border_width;
  metrics.caption_height = style->pixelMetric(QStyle::PM_TitleBarHeight);
  // Caption buttons are taken as square: a title bar 24 pixels high gives a button width of 24.
  metrics.caption_button_width = metrics.caption_height;
  metrics.horizontal_scroll_height = style->pixelMetric(QStyle::PM_ScrollBarExtent);
  metrics.text_line_height = area_.fontMetrics().height();
  metrics.dialog_base_unit = area_.fontMetrics().averageCharWidth();
  return metrics;
}

ToolSubWindow* QtToolWindows::SubWindow(WindowHandle window) const {
  const Window* w = Find(window);
  return w != nullptr ? qobject_cast<ToolSubWindow*>(w->widget.data()) : nullptr;
}

// Accepts null, which ActiveWindow passes when the area has no current window.
WindowHandle QtToolWindows::HandleOf(const QMdiSubWindow* window) const {
  if (const auto* sub = qobject_cast<const ToolSubWindow*>(window)) {
    return Find(sub->handle()) != nullptr ? sub->handle() : kNoWindow;
  }
  return kNoWindow;
}

// Set the content before creating child windows, because they live inside the content widget and
// go with the old one. The new content must not be the widget already in place, which is deleted
// here.
void QtToolWindows::SetContent(WindowHandle window, QWidget* content) {
  if (ToolSubWindow* sub = SubWindow(window)) {
    QWidget* old = sub->widget();
    sub->setWidget(content);
    // setWidget merely detaches the earlier widget, so it has to be deleted here.
    delete old;
  }
}

QWidget* QtToolWindows::Content(WindowHandle window) const {
  ToolSubWindow* sub = SubWindow(window);
  return sub != nullptr ? sub->widget() : nullptr;
}

}  // namespace tessarin
