// The window of a chart on the desktop: draws the chart model through the Qt painter, lays it out again when it
// is resized, scrolls the x view with its horizontal scroll bar, reports left clicks in the body to the chart's
// SetProc, and lets the user drag the key (Escape puts it back).
#pragma once

#include <QScrollBar>
#include <QWidget>
#include <optional>

#include "charts.h"
#include "qt_painter.h"

namespace tessarin {

class ChartView final : public QWidget {
 public:
  ChartView(Charts& charts, ToolId id, QWidget* parent = nullptr);
  ~ChartView() override;

  ChartModel* model() const { return charts_.Model(id_); }
  QScrollBar* scroll_bar() const { return scroll_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Changed();
  void SyncScrollBar();
  int ChartHeight() const;

  Charts& charts_;
  ToolId id_;
  QtFontDevice fonts_;
  const FontDevice* previous_device_ = nullptr;
  ChartFonts previous_fonts_;
  QScrollBar* scroll_;
  // The key being dragged: where the press was and the outline's offset.
  std::optional<QPoint> drag_from_;
  QPoint drag_offset_;
  bool syncing_ = false;
  bool bar_shown_ = false;
};

}  // namespace tessarin
