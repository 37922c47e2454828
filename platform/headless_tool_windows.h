// Tool windows without a display: each window is a record of its title, rectangle, frame and show state, with
// the MDI area's size and the frame metrics fixed (and settable), so that runs without a desktop and tests see
// the same placement every time.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "tool_windows.h"

namespace tessarin {

class HeadlessToolWindows final : public ToolWindows {
 public:
  static constexpr WindowExtent kDefaultArea{1024, 704};
  static constexpr FrameMetrics kDefaultMetrics{4, 18, 20, 4, 17, 16, 8};

  WindowHandle Create(std::string_view title, WindowHandle parent, const WindowRect& rectangle,
                      unsigned frame) override;
  void Destroy(WindowHandle window) override;
  bool Exists(WindowHandle window) const override { return windows_.count(window) != 0; }

  std::string Title(WindowHandle window) const override;
  void SetTitle(WindowHandle window, std::string_view title) override;

  WindowRect Geometry(WindowHandle window) const override;
  WindowRect NormalGeometry(WindowHandle window) const override;
  void Move(WindowHandle window, const WindowRect& rectangle) override;

  unsigned Frame(WindowHandle window) const override;
  void SetFrame(WindowHandle window, unsigned frame) override;

  void Show(WindowHandle window, bool activate) override;
  void Hide(WindowHandle window) override;
  void Minimize(WindowHandle window) override;
  void Maximize(WindowHandle window) override;
  void Restore(WindowHandle window) override;
  bool IsVisible(WindowHandle window) const override;
  bool IsMinimized(WindowHandle window) const override;
  bool IsMaximized(WindowHandle window) const override;

  void Activate(WindowHandle window) override;
  WindowHandle ActiveWindow() const override { return active_; }

  int ShowingWithCaption() const override { return showing_with_caption_; }
  WindowExtent AreaExtent(WindowHandle parent) const override;
  FrameMetrics Metrics() const override { return metrics_; }

  // The MDI area's client size (the frame was resized); the caller re-places what depends on it.
  void set_area_extent(WindowExtent extent) { area_ = extent; }
  void set_metrics(const FrameMetrics& metrics) { metrics_ = metrics; }
  // While set, Create refuses to make windows (as when the desktop is out of resources).
  void set_refuse_creation(bool refuse) { refuse_creation_ = refuse; }
  int window_count() const { return static_cast<int>(windows_.size()); }
  WindowHandle Parent(WindowHandle window) const;

 private:
  struct Window {
    std::string title;
    WindowHandle parent = kNoWindow;
    WindowRect normal;
    unsigned frame = 0;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool counted = false;  // among showing_with_caption_
    bool stacked = false;  // in z_order_, at z_position
    std::list<WindowHandle>::iterator z_position;
    std::vector<WindowHandle> children;
  };

  Window* Find(WindowHandle window);
  const Window* Find(WindowHandle window) const;
  // The topmost visible MDI child other than `except`; with skip_minimized, one that is not minimized.
  WindowHandle NextVisible(WindowHandle except, bool skip_minimized) const;
  void BringToTop(WindowHandle window);
  // Brings showing_with_caption_ up to date after the window's show state or frame changed.
  void Recount(Window& w);

  std::map<WindowHandle, Window> windows_;
  std::list<WindowHandle> z_order_;  // MDI children that can show, topmost first
  WindowHandle next_handle_ = 1;
  WindowHandle active_ = kNoWindow;
  int showing_with_caption_ = 0;
  WindowExtent area_ = kDefaultArea;
  FrameMetrics metrics_ = kDefaultMetrics;
  bool refuse_creation_ = false;
};

}  // namespace tessarin
