// The desktop view of a Board: its body drawn through the board's painting code, presses selecting a family line
// and double clicks raising the board's event. Like the Sheet's widget it keeps the tool's id, not its model.
#pragma once

#include <QWidget>
#include <optional>

#include "boards.h"
#include "qt_painter.h"

namespace tessarin {

class BoardWidget final : public QWidget {
  Q_OBJECT
 public:
  BoardWidget(Boards& boards, ToolId id, QtFontDevice& fonts, QWidget* parent = nullptr);
  ~BoardWidget() override;
  ToolId id() const { return id_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  BoardModel* model() const { return boards_.Model(id_); }

  Boards& boards_;
  ToolId id_;
  QtFontDevice& fonts_;
  std::optional<PixelRect> flash_;  // a cell shown inverted by the paint in progress
};

}  // namespace tessarin
