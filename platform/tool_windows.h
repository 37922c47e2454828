// The windows of tools as the models see them: numbered handles with a title, a rectangle, a frame and a show
// state, either MDI children of the frame's MDI area or children of a Form window. The desktop implements this
// over real windows; HeadlessToolWindows keeps the same records without a display.
//
// Nothing here knows about tool kinds or numbers: the tool registry keeps those and decides what a window looks
// like. A handle is never reused, so a stale handle names no window rather than the wrong one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessarin {

using WindowHandle = std::uint32_t;  // 0: no window
inline constexpr WindowHandle kNoWindow = 0;

// A rectangle relative to the parent's client area (the MDI area, or a Form window's client area).
struct WindowRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct WindowExtent {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowExtent&, const WindowExtent&) = default;
};

// Frame and scroll bar bits of a window.
namespace window_frame {
inline constexpr unsigned kVerticalScroll = 1;
inline constexpr unsigned kHorizontalScroll = 2;
inline constexpr unsigned kCaption = 4;
inline constexpr unsigned kDialogFrame = 8;
inline constexpr unsigned kThinBorder = 16;
inline constexpr unsigned kSizingBorder = 32;
inline constexpr unsigned kMaximizeBox = 64;
inline constexpr unsigned kMinimizeBox = 128;
// A window that only carries state: never shown, no frame at all.
inline constexpr unsigned kStateOnly = 256;
inline constexpr unsigned kScrollBars = kVerticalScroll | kHorizontalScroll;
}  // namespace window_frame

// The sizes automatic placement works with, in pixels.
struct FrameMetrics {
  int frame_border_width = 0;
  int caption_button_width = 0;
  int caption_height = 0;
  int frame_border_height = 0;
  int horizontal_scroll_height = 0;
  int text_line_height = 0;  // one line of the editor font
  int dialog_base_unit = 0;  // the horizontal dialog base unit (four dialog units)
};

class ToolWindows {
 public:
  virtual ~ToolWindows() = default;

  // A new window, hidden: an MDI child when parent is kNoWindow, else a child of that window. kNoWindow when it
  // cannot be made.
  virtual WindowHandle Create(std::string_view title, WindowHandle parent, const WindowRect& rectangle,
                              unsigned frame) = 0;
  // Destroys the window and every window inside it; a window that was active passes activation on.
  virtual void Destroy(WindowHandle window) = 0;
  virtual bool Exists(WindowHandle window) const = 0;

  virtual std::string Title(WindowHandle window) const = 0;
  virtual void SetTitle(WindowHandle window, std::string_view title) = 0;

  // The window's rectangle as it is now (a maximized MDI child covers the area).
  virtual WindowRect Geometry(WindowHandle window) const = 0;
  // The rectangle the window has when it is neither minimized nor maximized.
  virtual WindowRect NormalGeometry(WindowHandle window) const = 0;
  // Sets the normal rectangle (and the shown one unless the window is minimized or maximized).
  virtual void Move(WindowHandle window, const WindowRect& rectangle) = 0;

  virtual unsigned Frame(WindowHandle window) const = 0;
  virtual void SetFrame(WindowHandle window, unsigned frame) = 0;

  // Shows the window; with activate an MDI child also becomes the active one and comes to the top.
  virtual void Show(WindowHandle window, bool activate) = 0;
  // Hides the window; when it was the active MDI child the next visible one is activated.
  virtual void Hide(WindowHandle window) = 0;
  // Shown minimized; activation passes to the next visible MDI child that is not minimized.
  virtual void Minimize(WindowHandle window) = 0;
  // Shown maximized and activated.
  virtual void Maximize(WindowHandle window) = 0;
  // Back to the normal rectangle, shown and activated.
  virtual void Restore(WindowHandle window) = 0;
  virtual bool IsVisible(WindowHandle window) const = 0;
  virtual bool IsMinimized(WindowHandle window) const = 0;
  virtual bool IsMaximized(WindowHandle window) const = 0;

  // The active MDI child (kNoWindow when none).
  virtual void Activate(WindowHandle window) = 0;
  virtual WindowHandle ActiveWindow() const = 0;

  // How many MDI children are visible, not minimized and have a caption (automatic placement steps over them);
  // -1 when the implementation does not keep that count, and the caller counts them itself.
  virtual int ShowingWithCaption() const { return -1; }

  // The client width and height of the MDI area (kNoWindow) or of a window that holds others (a Form).
  virtual WindowExtent AreaExtent(WindowHandle parent) const = 0;
  virtual FrameMetrics Metrics() const = 0;
};

}  // namespace tessarin
