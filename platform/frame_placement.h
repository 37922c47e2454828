// The environment's frame window as the system values see it: its placement on the screen, its minimized and
// maximized states, its handle and its icon. The desktop implements it over the real frame; without windows a
// headless frame keeps the same state.
#pragma once

#include <cstdint>

#include "tool_windows.h"

namespace tessarin {

class FramePlacement {
 public:
  virtual ~FramePlacement() = default;
  // The frame's rectangle on the screen and the screen's extent.
  virtual WindowRect Geometry() const = 0;
  virtual WindowExtent ScreenExtent() const = 0;
  virtual void Move(const WindowRect& rectangle) = 0;
  virtual void Minimize() = 0;
  virtual void Maximize() = 0;
  virtual void Restore() = 0;
  virtual bool IsMinimized() const = 0;
  virtual bool IsMaximized() const = 0;
  // The frame's window handle as programs see it (0 without a window).
  virtual std::uint32_t Handle() const = 0;
  // A program's icon for the frame (0: the environment's own).
  virtual void SetIcon(std::uint16_t icon) = 0;
};

// No display: the frame is a rectangle on a screen of fixed size.
class HeadlessFramePlacement final : public FramePlacement {
 public:
  WindowRect Geometry() const override { return rectangle_; }
  WindowExtent ScreenExtent() const override { return {1024, 768}; }
  void Move(const WindowRect& rectangle) override {
    rectangle_ = rectangle;
    minimized_ = maximized_ = false;
  }
  void Minimize() override {
    minimized_ = true;
    maximized_ = false;
  }
  void Maximize() override {
    maximized_ = true;
    minimized_ = false;
  }
  void Restore() override { minimized_ = maximized_ = false; }
  bool IsMinimized() const override { return minimized_; }
  bool IsMaximized() const override { return maximized_; }
  std::uint32_t Handle() const override { return 0; }
  void SetIcon(std::uint16_t icon) override { icon_ = icon; }
  std::uint16_t icon() const { return icon_; }

 private:
  WindowRect rectangle_{0, 0, 800, 600};
  bool minimized_ = false;
  bool maximized_ = false;
  std::uint16_t icon_ = 0;
};

}  // namespace tessarin
