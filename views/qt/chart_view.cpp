// The chart window.
#include "chart_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "chart_renderer.h"

namespace tessarin {

// Shows one chart in a widget: the constructor gives the model Qt fonts and a repaint callback,
// and the destructor takes both back. A change in the model comes through Changed, which brings
// the scroll bar in line and then asks for a paint, while a move of the bar goes the other way
// through ScrollTo. A press on the key starts a drag whose state the move, release and Escape
// handlers share in drag_from_ and drag_offset_. The model is looked up by id each time, and null
// means there is nothing to show.
ChartView::ChartView(Charts& charts, ToolId id, QWidget* parent)
    : QWidget(parent), charts_(charts), id_(id), fonts_(logicalDpiY() > 0 ? logicalDpiY() : 96) {
  // Qt no longer clears the background, so paintEvent has to cover the whole widget, even when
  // there is no model.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The click that starts a drag also brings the keyboard focus, which Escape needs to reach
  // keyPressEvent.
  setFocusPolicy(Qt::ClickFocus);
  scroll_ = new QScrollBar(Qt::Horizontal, this);
  scroll_->hide();
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
    // SyncScrollBar's own setRange and setValue raise this signal too; they must not scroll the
    // model they were read from.
    if (syncing_) return;
    if (ChartModel* m = model()) m->ScrollTo(value);
  });
  ChartModel* m = model();
  if (m == nullptr) return;
  // The chart's three fonts made again as Qt fonts, for this window.
  previous_device_ = &m->device();
  // Kept for the destructor, and read from just below: each font is described by its old device
  // and created again on this one.
  previous_fonts_ = m->fonts();
  ChartFonts mine;
  FontHandle* targets[] = {&mine.axis, &mine.key, &mine.title};
  const FontHandle sources[] = {previous_fonts_.axis, previous_fonts_.key, previous_fonts_.title};
  for (int k = 0; k < 3; ++k) {
    LogicalFont description;
    if (previous_device_->Describe(sources[k], &description)) *targets[k] = fonts_.CreateFont(description);
  }
  m->SetScreenDevice(fonts_, mine);
  m->set_repaint([this] { Changed(); });
  m->Resize(std::max(1, width()), std::max(1, ChartHeight()));
}

ChartView::~ChartView() {
  // The chart may outlive its window only in tests; it goes back to the fonts it had.
  if (ChartModel* m = model()) {
    // The callback captures this widget, so the model must not keep it any longer.
    m->set_repaint(nullptr);
    if (previous_device_ != nullptr) m->SetScreenDevice(*previous_device_, previous_fonts_);
  }
}

// Works from bar_shown_, not from the bar's visibility, which Qt reports as false until the window
// itself is shown. A widget 300 high with a bar of 16 leaves 284.
int ChartView::ChartHeight() const { return height() - (bar_shown_ ? scroll_->sizeHint().height() : 0); }

void ChartView::Changed() {
  SyncScrollBar();
  update();
}

void ChartView::SyncScrollBar() {
  ChartModel* m = model();
  if (m == nullptr) return;
  const bool index_axis = m->x_kind == XAxisKind::Index || m->x_kind == XAxisKind::DateTime;
  const bool wanted = index_axis && m->visible_count < m->total_count();
  syncing_ = true;
  if (wanted) {
    // The last position still fills the view: 200 points with 50 visible give a range of 0 to 150.
    scroll_->setRange(0, m->total_count() - m->visible_count);
    scroll_->setSingleStep(m->line_step());
    scroll_->setPageStep(m->page_step());
    scroll_->setValue(m->scroll);
  }
  syncing_ = false;
  if (wanted != bar_shown_) {
    // Showing or hiding the bar changes the chart's height: laid out again (which repaints, and comes back here
    // with nothing left to change).
    bar_shown_ = wanted;
    // bar_shown_ is already changed at this point because ChartHeight reads it for the Resize
    // below.
    scroll_->setVisible(wanted);
    const int bar = scroll_->sizeHint().height();
    scroll_->setGeometry(0, height() - bar, width(), bar);
    m->Resize(std::max(1, width()), std::max(1, ChartHeight()));
  }
}

void ChartView::paintEvent(QPaintEvent*) {
  QPainter qt(this);
  ChartModel* m = model();
  if (m == nullptr) {
    qt.fillRect(rect(), Qt::white);
    return;
  }
  QtPainter painter(qt, fonts_);
  PaintChart(*m, painter);
  if (drag_from_) {
    const PixelRect key = m->key_rect();
    qt.setPen(QPen(Qt::black, 1, Qt::DotLine));
    qt.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one pixel more than the size given to drawRect, so a key 40 wide is
    // passed as 39.
    qt.drawRect(key.left + drag_offset_.x(), key.top + drag_offset_.y(), key.width() - 1, key.height() - 1);
  }
}

void ChartView::resizeEvent(QResizeEvent*) {
  const int bar = scroll_->sizeHint().height();
  scroll_->setGeometry(0, height() - bar, width(), bar);
  if (ChartModel* m = model()) m->Resize(std::max(1, width()), std::max(1, ChartHeight()));
  SyncScrollBar();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  ChartModel* m = model();
  if (m == nullptr || event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  // The key is tested before the body, so where it lies over the body a press drags it and sends
  // no click.
  if (m->key_shown && m->key_rect().contains(at.x(), at.y())) {
    drag_from_ = at;
    drag_offset_ = {};
    grabMouse();
    return;
  }
  // Clicks are reported relative to the body's corner: with the body at 40, a press at x 55 is
  // sent as 15.
  const PixelRect body = m->layout().body;
  if (body.contains(at.x(), at.y())) {
    // The SetProc may close the chart: nothing of it is used afterwards.
    charts_.Click(id_, at.x() - body.left, at.y() - body.top);
  }
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_from_) return;
  drag_offset_ = event->position().toPoint() - *drag_from_;
  update();
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_from_ || event->button() != Qt::LeftButton) return;
  releaseMouse();
  drag_offset_ = event->position().toPoint() - *drag_from_;
  drag_from_.reset();
  if (ChartModel* m = model()) {
    // The key stays where it was dropped, as pixel positions inside the client area.
    const PixelRect key = m->key_rect();
    const int inset = m->constants().key_inset;
    // The inset is taken off before storing, and a drop beyond the left or top edge stops at 0.
    // With an inset of 4, a key at 100 dragged by 20 is stored as 116.
    m->key_left = static_cast<std::int16_t>(std::max(0, key.left + drag_offset_.x() - inset));
    m->key_top = static_cast<std::int16_t>(std::max(0, key.top + drag_offset_.y() - inset));
    m->LayoutKey();
  }
  update();
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  // The model is not touched until the release, so forgetting the drag is enough to leave the key
  // where it was.
  if (drag_from_ && event->key() == Qt::Key_Escape) {
    releaseMouse();
    drag_from_.reset();
    update();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tessarin
