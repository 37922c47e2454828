// The desktop view of a Sheet: one custom-painted widget over the sheet's model (headers, the split panes, the
// selection), its scroll bars, the split and column-width drags, the F2 cell editor and the column format dialog.
// The widget holds the tool's id, never its model: the model is looked up again for every event, and after a
// double click (whose SetProc may close the sheet) the widget checks that it still exists.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <array>
#include <optional>

#include "qt_painter.h"
#include "sheets.h"

namespace tessarin {

class SheetWidget final : public QWidget {
  Q_OBJECT
 public:
  SheetWidget(Sheets& sheets, ToolId id, QtFontDevice& fonts, FormatLists& formats, QWidget* parent = nullptr);
  ~SheetWidget() override;

  ToolId id() const { return id_; }
  // The open cell editor (null when none).
  QLineEdit* editor() const { return editor_; }
  // Opens the column format dialog of a column (modal).
  void EditColumnFormat(int column);

 signals:
  // The cell editor opened or closed, or its text or selection changed: the frame's Edit commands follow it.
  void cellEditorChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab and Shift+Tab move between the sheet's columns, not to the next widget.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  SheetModel* model() const { return sheets_.Model(id_); }
  // Brings the scroll bars and the editor in line with the model.
  void Sync();
  void PlaceScrollBars();
  void SyncEditor();
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  enum class Drag { None, RowSplit, ColumnSplit, ColumnEdge, HeaderFace };

  Sheets& sheets_;
  ToolId id_;
  QtFontDevice& fonts_;
  FormatLists& formats_;
  std::array<QScrollBar*, 2> vertical_{};
  std::array<QScrollBar*, 2> horizontal_{};
  QPointer<QLineEdit> editor_;
  bool syncing_ = false;
  bool window_followed_ = false;
  bool scroll_lock_ = false;
  Drag drag_ = Drag::None;
  int drag_column_ = -1;
  std::optional<int> drag_line_;  // x of a column drag, or y of a row split drag, while it is drawn
};

}  // namespace tessarin
