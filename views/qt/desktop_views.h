// The desktop side of Sheets, Boards and Fonts, as the frame uses it: the screen's fonts through Qt, the StdFont
// dialog, and the widget each Sheet and Board window shows. The frame makes one before its session's tools can
// make fonts and keeps it longer than the session, whose font table deletes its fonts on the Qt font device held
// here.
#pragma once

#include <QPointer>
#include <QWidget>

#include "qt_painter.h"
#include "session.h"

namespace tessarin {

class DesktopViews {
 public:
  // `parent`: the window the StdFont dialog belongs to.
  explicit DesktopViews(QWidget* parent);
  // Makes the session draw with Qt's fonts and ask for fonts through the desktop's dialog.
  void Attach(Session& session);
  // The view of a Sheet, a Board or a Chart whose state is attached (null for any other tool); its window owns it.
  QWidget* MakeView(Session& session, ToolRecord& tool);
  QtFontDevice& fonts() { return fonts_; }

 private:
  QPointer<QWidget> parent_;
  QtFontDevice fonts_;
};

}  // namespace tessarin
