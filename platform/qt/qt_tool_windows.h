// Tool windows on the desktop: MDI children of the frame's QMdiArea (or child widgets of a Form's window). Each
// handle names one window; the window's content (a Log's text, a program's editor) is put in by the views. A
// click on a window's close box does not close it: the request goes to the environment, which asks its
// questions and destroys the window itself.
#pragma once

#include <QMdiSubWindow>
#include <QPointer>
#include <functional>
#include <map>

#include "tool_windows.h"

class QMdiArea;

namespace tessarin {

class ToolSubWindow final : public QMdiSubWindow {
  Q_OBJECT
 public:
  ToolSubWindow(WindowHandle handle, std::function<void(WindowHandle)> close_request);
  WindowHandle handle() const { return handle_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  WindowHandle handle_;
  std::function<void(WindowHandle)> close_request_;
};

class QtToolWindows final : public ToolWindows {
 public:
  explicit QtToolWindows(QMdiArea& area);
  ~QtToolWindows() override;

  WindowHandle Create(std::string_view title, WindowHandle parent, const WindowRect& rectangle,
                      unsigned frame) override;
  void Destroy(WindowHandle window) override;
  bool Exists(WindowHandle window) const override;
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
  WindowHandle ActiveWindow() const override;
  WindowExtent AreaExtent(WindowHandle parent) const override;
  FrameMetrics Metrics() const override;

  // The MDI child of a handle (null for none, or for a child of a Form).
  ToolSubWindow* SubWindow(WindowHandle window) const;
  // The handle of an MDI child (kNoWindow when it is not one of these).
  WindowHandle HandleOf(const QMdiSubWindow* window) const;
  // Puts the view into the window (the window owns it from then on).
  void SetContent(WindowHandle window, QWidget* content);
  QWidget* Content(WindowHandle window) const;
  // Where a click on a window's close box goes.
  void set_close_request(std::function<void(WindowHandle)> request) { close_request_ = std::move(request); }

 private:
  struct Window {
    QPointer<QWidget> widget;  // the ToolSubWindow, or a child widget inside a Form
    WindowHandle parent = kNoWindow;
    unsigned frame = 0;
    WindowRect normal;
    std::string title;
  };
  const Window* Find(WindowHandle window) const;
  Window* Find(WindowHandle window);

  QMdiArea& area_;
  std::map<WindowHandle, Window> windows_;
  WindowHandle next_handle_ = 1;
  std::function<void(WindowHandle)> close_request_;
};

}  // namespace tessarin
