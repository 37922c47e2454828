// The Sheet's widget.
#include "sheet_widget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPaintEvent>

#include "column_format_dialog.h"
#include "text_encoding.h"
#include "view_painting.h"

namespace tessarin {

namespace {

// Turns Qt events into calls on a sheet's model and paints the result. Keys, clicks and scroll
// bars change the model, and Sync then copies its state back to the scroll bars and the cell
// editor, with syncing_ set so that the copying is not taken for user input. A mouse drag lives in
// drag_, drag_column_ and drag_line_ from press to release, and the split or width reaches the
// model only at the release.
QString ToQt(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }
std::string FromQt(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

}  // namespace

SheetWidget::SheetWidget(Sheets& sheets, ToolId id, QtFontDevice& fonts, FormatLists& formats, QWidget* parent)
    : QWidget(parent), sheets_(sheets), id_(id), fonts_(fonts), formats_(formats) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves must arrive with no button down too, or the cursor could not change over split boxes and
  // column edges.
  setMouseTracking(true);
  for (int half = 0; half < 2; ++half) {
    vertical_[half] = new QScrollBar(Qt::Vertical, this);
    horizontal_[half] = new QScrollBar(Qt::Horizontal, this);
    // A click on a bar must not take the keyboard focus from the sheet or its editor.
    for (QScrollBar* bar : {vertical_[half], horizontal_[half]}) bar->setFocusPolicy(Qt::NoFocus);
    connect(vertical_[half], &QScrollBar::valueChanged, this, [this, half](int value) {
      // Sync sets these bars from the model, which raises the same signal; only moves by the user
      // go on to the model.
      if (syncing_) return;
      if (SheetModel* m = model()) m->ScrollBar(true, half, SheetModel::ScrollCode::Thumb, value);
    });
    connect(horizontal_[half], &QScrollBar::valueChanged, this, [this, half](int value) {
      if (syncing_) return;
      if (SheetModel* m = model()) m->ScrollBar(false, half, SheetModel::ScrollCode::Thumb, value);
    });
  }
  if (SheetModel* m = model()) {
    // The guarded pointer turns the callback into nothing once the widget has been destroyed.
    QPointer<SheetWidget> self(this);
    m->set_repaint([self] {
      if (self) {
        self->update();
        self->Sync();
      }
    });
  }
  Sync();
}

SheetWidget::~SheetWidget() {
  if (SheetModel* m = model()) m->set_repaint(nullptr);
}

void SheetWidget::PlaceScrollBars() {
  SheetModel* m = model();
  if (m == nullptr) return;
  const SheetLayout& l = m->layout();
  const SheetMetrics& metrics = m->metrics();
  // With a width of 400 and a scroll_width of 17 the bar starts at 384 and is 16 wide, so it ends
  // on the last pixel, 399.
  const int vx = l.width - metrics.scroll_width + 1;
  const int hy = l.height - metrics.scroll_height;
  for (int half = 0; half < 2; ++half) {
    // The split boxes (5 pixels) sit before the first scroll bar of each direction.
    if (l.row_half[half]) {
      // Without a split the first bar starts at 5, below the split box. With a row split at 120 it
      // covers 0 to 119, and the second bar runs from the second half's top down to the horizontal
      // bars.
      const int top = half == 0 ? (m->row_split() == 0 ? 5 : 0) : l.row_top[1];
      const int bottom = half == 0 && m->row_split() != 0 ? m->row_split() - 1 : hy - 1;
      vertical_[half]->setGeometry(vx, top, metrics.scroll_width - 1, std::max(1, bottom - top + 1));
      vertical_[half]->show();
    } else {
      vertical_[half]->hide();
    }
    if (l.column_half[half]) {
      const int left = half == 0 ? (m->column_split() == 0 ? 5 : 0) : l.column_left[1];
      const int right = half == 0 && m->column_split() != 0 ? m->column_split() - 1 : vx - 1;
      horizontal_[half]->setGeometry(left, hy, std::max(1, right - left + 1), metrics.scroll_height);
      horizontal_[half]->show();
    } else {
      horizontal_[half]->hide();
    }
  }
}

void SheetWidget::Sync() {
  SheetModel* m = model();
  // Besides muting the scroll bars, syncing_ stops a nested call, such as one from the model's
  // repaint callback while the editor is being opened or closed.
  if (m == nullptr || syncing_) return;
  syncing_ = true;
  const SheetLayout& l = m->layout();
  for (int half = 0; half < 2; ++half) {
    // The range goes first because Qt clips the value to it: with an old maximum of 10, a first
    // row of 30 would be cut to 10.
    vertical_[half]->setRange(0, l.vertical_max[half]);
    // A page is one row less than is visible, so 20 visible rows move by 19 and one row stays in
    // view as a guide.
    vertical_[half]->setPageStep(std::max(1, m->VisibleRows(half) - 1));
    vertical_[half]->setValue(m->first_row(half));
    horizontal_[half]->setRange(0, l.horizontal_max[half]);
    horizontal_[half]->setValue(m->first_column(half));
  }
  PlaceScrollBars();
  SyncEditor();
  syncing_ = false;
}

void SheetWidget::SyncEditor() {
  SheetModel* m = model();
  if (m == nullptr || !m->editor_open()) {
    if (editor_) {
      QLineEdit* gone = editor_;
      // Cleared before the focus moves, so the handlers that setFocus triggers already find no
      // editor.
      editor_ = nullptr;
      gone->removeEventFilter(this);
      // The editor may be in the middle of its own key event, as when Escape comes through
      // eventFilter, so it is deleted only after control returns to the event loop.
      gone->deleteLater();
      setFocus();
      emit cellEditorChanged();
    }
    return;
  }
  const PixelRect cell = m->CellRect(m->current_pane(), m->current_column(), m->current_row());
  if (!editor_) {
    editor_ = new QLineEdit(this);
    editor_->setMaxLength(kSheetTypedTextLimit);
    editor_->setFont(fonts_.FontOf(m->metrics().cell_font));
    editor_->setText(ToQt(m->editor_text()));
    editor_->selectAll();
    editor_->installEventFilter(this);
    // Connected after the text is set, so filling the editor is not announced as a change.
    // textEdited comes only from the user's edits, while textChanged also covers setText.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (SheetModel* now = model()) now->SetEditorText(FromQt(text));
    });
    connect(editor_, &QLineEdit::textChanged, this, &SheetWidget::cellEditorChanged);
    connect(editor_, &QLineEdit::selectionChanged, this, &SheetWidget::cellEditorChanged);
    editor_->show();
    editor_->setFocus();
    emit cellEditorChanged();
  }
  // Done on each pass, so an open editor follows its cell when the sheet scrolls or is laid out
  // again. An empty rectangle leaves it where it was.
  if (!cell.empty()) editor_->setGeometry(cell.left, cell.top, cell.width(), cell.height());
}

void SheetWidget::paintEvent(QPaintEvent* event) {
  QPainter qt(this);
  SheetModel* m = model();
  if (m == nullptr) {
    qt.fillRect(rect(), QColor(128, 128, 128));
    return;
  }
  QtPainter painter(qt, fonts_);
  const QRect r = event->rect();
  // QRect's right and bottom are the last pixels inside, so an area 100 wide from 0 is passed as 0
  // to 99.
  PaintSheet(*m, painter, {r.left(), r.top(), r.right(), r.bottom()});
  if (drag_line_) {
    // The line that follows a drag.
    qt.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // White combined by XOR inverts what lies beneath, so the sheet has to be painted first. A pen
    // of width 0 is always one pixel wide.
    qt.setPen(QPen(Qt::white, 0));
    if (drag_ == Drag::RowSplit) qt.drawLine(0, *drag_line_, width() - 1, *drag_line_);
    else qt.drawLine(*drag_line_, 0, *drag_line_, height() - 1);
  }
}

void SheetWidget::resizeEvent(QResizeEvent*) {
  // The model is laid out first, because Sync places the bars from that layout.
  if (SheetModel* m = model()) m->Resize(width(), height());
  Sync();
}

void SheetWidget::showEvent(QShowEvent*) {
  // A widget can be shown many times, but the area's signal must be connected once. Outside an MDI
  // window the flag stays false, and the focus handlers decide whether the sheet is active.
  if (window_followed_) return;
  // The sheet is active while its window is the active tool: the selection frame turns black and the keys come here.
  auto* window = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (window == nullptr || window->mdiArea() == nullptr) return;
  window_followed_ = true;
  QMdiArea* area = window->mdiArea();
  auto follow = [this, window](QMdiSubWindow* active_window) {
    const bool active = active_window == window;
    if (SheetModel* m = model()) m->set_active(active);
    // Taking the focus from an open editor would send the user's typing to the sheet instead.
    if (active && !(editor_ && editor_->hasFocus())) setFocus();
  };
  connect(area, &QMdiArea::subWindowActivated, this, follow);
  // The window may already be the active one, in which case no signal would come to say so.
  follow(area->activeSubWindow());
}

void SheetWidget::focusInEvent(QFocusEvent*) {
  if (window_followed_) return;  // a window of the MDI area is active as its window is
  if (SheetModel* m = model()) m->set_active(true);
}

void SheetWidget::focusOutEvent(QFocusEvent*) {
  // Focus that moves into the sheet's own editor still counts as the sheet being active.
  if (window_followed_ || (editor_ && editor_->hasFocus())) return;
  if (SheetModel* m = model()) m->set_active(false);
}

// Shared by the widget's key presses and by those the event filter takes from the editor. True
// means the key was used up; false leaves it to the caller.
bool SheetWidget::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  SheetModel* m = model();
  if (m == nullptr) return false;
  const bool shift = modifiers & Qt::ShiftModifier, control = modifiers & Qt::ControlModifier;
  std::optional<SheetKey> sheet_key;
  switch (key) {
    case Qt::Key_Left: sheet_key = SheetKey::Left; break;
    case Qt::Key_Right: sheet_key = SheetKey::Right; break;
    case Qt::Key_Up: sheet_key = SheetKey::Up; break;
    case Qt::Key_Down: sheet_key = SheetKey::Down; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: sheet_key = SheetKey::Enter; break;
    case Qt::Key_Tab: sheet_key = SheetKey::Tab; break;
    case Qt::Key_Backtab: sheet_key = SheetKey::Tab; break;
    case Qt::Key_PageUp: sheet_key = SheetKey::PageUp; break;
    case Qt::Key_PageDown: sheet_key = SheetKey::PageDown; break;
    case Qt::Key_Home: sheet_key = SheetKey::Home; break;
    case Qt::Key_End: sheet_key = SheetKey::End; break;
    case Qt::Key_Escape: sheet_key = SheetKey::Escape; break;
    case Qt::Key_F2: sheet_key = SheetKey::F2; break;
    case Qt::Key_ScrollLock:
      // The state is counted here from the presses, starting as off, and goes with each later key
      // to the model.
      scroll_lock_ = !scroll_lock_;
      return true;
    default: return false;
  }
  // Qt reports Shift+Tab as a key of its own, Backtab, so it is passed as Tab with shift forced
  // on.
  m->Key(*sheet_key, shift || key == Qt::Key_Backtab, control, scroll_lock_);
  Sync();
  return true;
}

void SheetWidget::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event->key(), event->modifiers())) return;
  SheetModel* m = model();
  if (m == nullptr) return;
  // Tested before the modifiers are looked at, so Backspace works with Ctrl or Alt held as well.
  if (event->key() == Qt::Key_Backspace) {
    m->Type('\b');
    return;
  }
  const std::string text = FromQt(event->text());
  if (!text.empty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // One key event can carry several characters, and the model takes them one at a time.
    for (char c : text) m->Type(c);
    return;
  }
  QWidget::keyPressEvent(event);
}

bool SheetWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Tab, Enter and Esc go to the sheet's own keys; any other key first brings the cell into view.
    switch (key->key()) {
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
        HandleKey(key->key(), key->modifiers());
        // The event stops here, so the line edit does not act on the same key as well.
        return true;
      default:
        break;
    }
  }
  if (watched == editor_ && event->type() == QEvent::FocusOut && !window_followed_) {
    if (SheetModel* m = model()) m->set_active(hasFocus() || (editor_ && editor_->hasFocus()));
  }
  return QWidget::eventFilter(watched, event);
}

void SheetWidget::mousePressEvent(QMouseEvent* event) {
  SheetModel* m = model();
  if (m == nullptr || event->button() != Qt::LeftButton) return;
  setFocus();
  const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
  // The order decides what a press means where areas meet: split boxes first, then column edges,
  // header faces, and last the cells.
  switch (m->SplitBarAt(x, y)) {
    case SheetModel::SplitBar::Row:
      drag_ = Drag::RowSplit;
      drag_line_ = y;
      update();
      return;
    case SheetModel::SplitBar::Column:
      drag_ = Drag::ColumnSplit;
      drag_line_ = x;
      update();
      return;
    case SheetModel::SplitBar::None:
      break;
  }
  if (const int edge = m->ColumnEdgeAt(x, y); edge >= 0) {
    drag_ = Drag::ColumnEdge;
    drag_column_ = edge;
    drag_line_ = x;
    update();
    return;
  }
  if (const int face = m->HeaderColumnAt(x, y); face >= 0) {
    // Only the column is remembered. drag_line_ stays empty, so no line is drawn, and the release
    // decides whether the dialog opens.
    drag_ = Drag::HeaderFace;
    drag_column_ = face;
    return;
  }
  m->Click(x, y);
  Sync();
}

void SheetWidget::mouseMoveEvent(QMouseEvent* event) {
  SheetModel* m = model();
  if (m == nullptr) return;
  const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
  if (drag_ == Drag::None) {
    // The cursor over split boxes and column edges.
    switch (m->SplitBarAt(x, y)) {
      case SheetModel::SplitBar::Row: setCursor(Qt::SizeVerCursor); return;
      case SheetModel::SplitBar::Column: setCursor(Qt::SizeHorCursor); return;
      case SheetModel::SplitBar::None: break;
    }
    if (m->ColumnEdgeAt(x, y) >= 0) setCursor(Qt::SplitHCursor);
    else if (y >= m->metrics().column_header_height() && x >= m->metrics().row_header_width) setCursor(Qt::CrossCursor);
    else setCursor(Qt::ArrowCursor);
    return;
  }
  if (drag_ == Drag::RowSplit) drag_line_ = y;
  else if (drag_ == Drag::ColumnSplit) drag_line_ = x;
  else if (drag_ == Drag::ColumnEdge) {
    // Outside the band the line goes back to the old edge.
    const std::optional<int> at = m->ColumnEdgeDrag(drag_column_, x, y);
    const std::optional<int> left = m->ColumnX(1, drag_column_);
    // The old edge is the column's last pixel: a column at 100 with a width of 60 ends at 159.
    drag_line_ = at ? at : (left ? std::optional<int>(*left + m->columns()[static_cast<std::size_t>(drag_column_)].width - 1)
                                 : std::nullopt);
  }
  update();
}

void SheetWidget::mouseReleaseEvent(QMouseEvent* event) {
  SheetModel* m = model();
  const Drag drag = drag_;
  // The drag is copied and cleared before anything is carried out, since the format dialog runs
  // its own event loop and this widget may be painted meanwhile. Releasing any button ends the
  // drag, but only the left one applies it.
  drag_ = Drag::None;
  const std::optional<int> line = drag_line_;
  drag_line_.reset();
  update();
  if (m == nullptr || event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  const bool inside = rect().contains(p);
  switch (drag) {
    case Drag::RowSplit:
      if (inside) m->SetRowSplit(p.y());  // a release outside keeps the old split
      break;
    case Drag::ColumnSplit:
      if (inside) m->SetColumnSplit(p.x());
      break;
    case Drag::ColumnEdge:
      if (line) {
        const std::optional<int> left = m->ColumnX(1, drag_column_);
        // The line marks the new last pixel, hence the 1: a line at 179 with the column at 100
        // gives a width of 80.
        if (left) m->SetColumnWidth(drag_column_, *line - *left + 1);
      }
      break;
    case Drag::HeaderFace:
      // The dialog opens only when the release is over the header that was pressed, so moving off
      // it cancels.
      if (m->HeaderColumnAt(p.x(), p.y()) == drag_column_) EditColumnFormat(drag_column_);
      break;
    case Drag::None:
      break;
  }
  Sync();
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so the model
// gets a Click from the first press only.
void SheetWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  QPointer<SheetWidget> self(this);
  // The SetProc may change or close this very sheet: nothing of it is used afterwards unless it is still there.
  sheets_.DoubleClick(id_, p.x(), p.y());
  if (self) self->Sync();
}

void SheetWidget::EditColumnFormat(int column) {
  SheetModel* m = model();
  if (m == nullptr) return;
  if (m->ColumnStale(column)) {
    QApplication::beep();
    return;
  }
  // The dialog is given a lookup and not m, because the sheet may go while exec runs its event
  // loop.
  ColumnFormatDialog dialog([this] { return model(); }, column, formats_, this);
  dialog.exec();
}

}  // namespace tessarin
