// The desktop side of Sheets, Boards and Fonts.
#include "desktop_views.h"

#include "board_widget.h"
#include "chart_view.h"
#include "sheet_widget.h"
#include "std_font_dialog.h"

namespace tessarin {

// Connects a session to the desktop: one Qt font device is lent to the session and shared by the
// Sheet and Board views, and MakeView picks the widget by the tool's kind. Without a parent the
// fonts are made for 96 dpi.
DesktopViews::DesktopViews(QWidget* parent)
    : parent_(parent), fonts_(parent != nullptr ? parent->logicalDpiY() : 96) {}

void DesktopViews::Attach(Session& session) {
  session.font_service().set_screen(fonts_);
  // The runner captures this object, so it must outlive the session's use of it. The parent is
  // read at each run and is null once that window has gone.
  session.fonts().set_dialog_runner(
      [this](StdFontController& controller) { return StdFontDialog::Run(controller, fonts_, parent_); });
}

QWidget* DesktopViews::MakeView(Session& session, ToolRecord& tool) {
  if (tool.kind == ToolKind::Sheet && Sheets::ModelOf(&tool) != nullptr) {
    auto* widget = new SheetWidget(session.sheets(), tool.id, fonts_, session.formats());
    widget->setObjectName(QStringLiteral("sheet%1").arg(tool.number));
    return widget;
  }
  if (tool.kind == ToolKind::Board && Boards::ModelOf(&tool) != nullptr) {
    auto* widget = new BoardWidget(session.boards(), tool.id, fonts_);
    widget->setObjectName(QStringLiteral("board%1").arg(tool.number));
    return widget;
  }
  if (tool.kind == ToolKind::Chart && Charts::ModelOf(&tool) != nullptr) {
    // No font device is passed, because a ChartView makes its own.
    auto* widget = new ChartView(session.charts(), tool.id);
    widget->setObjectName(QStringLiteral("chart%1").arg(tool.number));
    return widget;
  }
  return nullptr;
}

}  // namespace tessarin
