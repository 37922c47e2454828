// The Board's widget.
#include "board_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>

#include "view_painting.h"

namespace tessarin {

BoardWidget::BoardWidget(Boards& boards, ToolId id, QtFontDevice& fonts, QWidget* parent)
    : QWidget(parent), boards_(boards), id_(id), fonts_(fonts) {
  // Clicking must give the widget focus, or focusOutEvent would have no focus loss to pass on to
  // the model.
  setFocusPolicy(Qt::ClickFocus);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  if (BoardModel* m = model()) {
    // The model keeps these callbacks, so they hold a QPointer, which turns null once the widget
    // is destroyed.
    QPointer<BoardWidget> self(this);
    m->set_repaint([self](const PixelRect& r) {
      // QRect built from two points includes both corners: left 10 and right 19 cover 10 pixels. A
      // right edge of 50000 is cut to 30000.
      if (self) self->update(QRect(QPoint(r.left, r.top), QPoint(std::min(r.right, 30000), std::min(r.bottom, 30000))));
    });
    m->set_flash([self](const PixelRect& r) {
      if (!self || !self->isVisible()) return;
      // Drawn inverted at once; the repaint that follows draws it plainly again.
      self->flash_ = r;
      // repaint() runs paintEvent before returning, so flash_ is still set there; update() would
      // paint only after the reset below.
      self->repaint(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));
      self->flash_.reset();
    });
  }
}

BoardWidget::~BoardWidget() {
  if (BoardModel* m = model()) {
    m->set_repaint(nullptr);
    m->set_flash(nullptr);
  }
}

QSize BoardWidget::sizeHint() const {
  if (BoardModel* m = model()) {
    const WindowExtent natural = m->NaturalSize();
    return {natural.width, natural.height};
  }
  return {100, 100};
}

void BoardWidget::paintEvent(QPaintEvent* event) {
  QPainter qt(this);
  BoardModel* m = model();
  if (m == nullptr) return;
  QtPainter painter(qt, fonts_);
  const QRect r = event->rect();
  PaintBoard(*m, painter, {r.left(), r.top(), r.right(), r.bottom()});
  // Inversion comes last because it works on the pixels PaintBoard has just drawn.
  if (flash_) painter.Invert(*flash_);
}

void BoardWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (BoardModel* m = model()) {
    const QPoint p = event->position().toPoint();
    m->Press(p.x(), p.y());
  }
}

// Qt sends the first click of a pair to mousePressEvent, so Press has already run for it; the
// second press arrives here instead.
void BoardWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  // The SetProc may change or close this board: the widget may be gone when it returns.
  boards_.DoubleClick(id_, p.x(), p.y());
}

void BoardWidget::focusOutEvent(QFocusEvent*) {
  if (BoardModel* m = model()) m->Deactivate();
}

}  // namespace tessarin
