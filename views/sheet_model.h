// The Sheet model: variables shown as columns of a grid (one row per array element), edited in place and written
// straight back into the variables. It holds the columns and their widths and formats, the metrics of the cell and
// header fonts, the 2 x 2 split panes with their scroll positions, the selected cell with its typed text or open
// editor, and answers what each cell shows. The view only paints what the model says and forwards keys and clicks.
//
// The model watches nothing: a value the program changes shows at the next paint. A column whose variable has been
// cleared or redefined (its definition serial differs) turns blank at once and goes at the next SheetUpdate.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font_device.h"
#include "formats.h"
#include "message_boxes.h"
#include "painter.h"
#include "value_store.h"

namespace tessarin {

inline constexpr int kSheetMaxRow = 32766;          // rows 0..32766 show elements 1..32767
inline constexpr int kSheetTypedTextLimit = 255;    // characters typed into a cell
inline constexpr int kSheetOverflowLimit = 40;      // '#' characters of a number too wide for its cell
inline constexpr int kSheetCellPadding = 10;
inline constexpr int kSheetSplitBar = 4;            // width of a split bar
inline constexpr int kSheetSnapDistance = 10;

// What the layout is measured with, fixed when a sheet is made.
struct SheetMetrics {
  int char_width = 8;           // average character width of the cell font
  int cell_padding = kSheetCellPadding;
  int text_bottom = 16;         // bottom of the text box inside a row
  int row_height = 18;
  int header_line_height = 14;  // header font height + 3; the column header is two lines
  int row_header_width = 40;    // "999999" in the header font
  int scroll_width = 16;
  int scroll_height = 16;
  int screen_width = 1024;
  FontHandle cell_font = kNoFont;
  FontHandle header_font = kNoFont;

  int default_column_width() const { return 12 * char_width + cell_padding; }
  int column_header_height() const { return 2 * header_line_height; }
};

// The metrics of a sheet from its two fonts on a device.
SheetMetrics MeasureSheet(const FontDevice& device, FontHandle cell_font, FontHandle header_font, int scroll_width,
                          int scroll_height, int screen_width);

struct SheetColumn {
  ValueId variable = kNoValue;  // kNoValue once the column has gone stale
  Serial serial = 0;
  int width = 0;
  std::uint16_t format = 0;
};

// Where the halves and panes are, for a client size.
struct SheetLayout {
  int width = 0;   // the client size used (at least the minimum)
  int height = 0;
  // Column halves (x ranges) and row halves (y ranges); [1] exists only with a split.
  std::array<int, 2> column_left{}, column_right{};
  std::array<int, 2> row_top{}, row_bottom{};
  std::array<bool, 2> column_half{true, false};
  std::array<bool, 2> row_half{true, false};
  // Scroll ranges: 0..max.
  std::array<int, 2> horizontal_max{}, vertical_max{};

  // The body pane 1..4 (1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right) and its rectangle.
  bool pane_shown(int pane) const { return column_half[(pane - 1) % 2] && row_half[(pane - 1) / 2]; }
  PixelRect pane_rect(int pane) const {
    const int c = (pane - 1) % 2, r = (pane - 1) / 2;
    return {column_left[c], row_top[r], column_right[c], row_bottom[r]};
  }
};

enum class SheetKey : std::uint8_t { Left, Right, Up, Down, Enter, Tab, PageUp, PageDown, Home, End, Escape, F2 };

// A cell under a point of the client area.
struct SheetCellAt {
  int pane = 0;    // 0: not over a body pane
  int column = -1;  // -1: right of the last column
  int row = -1;
};

// The double-click event the sheet raises: 1-based column and row, and the variable's full name.
struct SheetClickEvent {
  int column = 0;
  int row = 0;
  std::string name;
};

// A cell as printed and as drawn: its text and whether it is a number (right-aligned).
struct SheetCellText {
  std::string text;
  bool numeric = false;
};

class SheetModel {
 public:
  SheetModel(ValueStore& store, const FormatLists& formats, MessageBoxes& boxes, const SheetMetrics& metrics,
             const int* century_split = nullptr);

  const SheetMetrics& metrics() const { return metrics_; }
  const std::vector<SheetColumn>& columns() const { return columns_; }
  int column_count() const { return static_cast<int>(columns_.size()); }
  int row_count() const { return row_count_; }
  std::size_t column_capacity() const { return capacity_; }

  // Told whenever something shows differently (the view repaints).
  void set_repaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }
  int repaints() const { return repaints_; }

  // ---- columns (SheetUpdate) ----
  // Drops every stale column, closing up the others; a selection in a dropped column ends without writing back.
  // True when a column went.
  bool DropStaleColumns();
  // Marks columns whose variable has been cleared or redefined as stale (variable 0) and repaints them.
  void DetectStaleColumns();
  bool ColumnStale(int column) const;
  // The width a width modifier gives (0.99 and above: characters; below: the default width).
  int WidthFromModifier(double characters) const;
  // Adds the variable as a new column at the right end, or refreshes its column. Returns false only when the
  // column array cannot grow.
  bool AddOrRefresh(ValueId variable, std::optional<int> width);
  // After columns changed: lays the panes out again and selects cell (1, 0, 0) when there is no selection.
  void ColumnsChanged();
  // The first column showing the variable or a member of the family; -1 when none.
  int FindColumnOf(ValueId variable_or_family) const;

  // ---- layout ----
  void Resize(int width, int height);
  const SheetLayout& layout() const { return layout_; }
  int column_split() const { return column_split_; }
  int row_split() const { return row_split_; }
  // Where a dragged split bar lands: snapped to its limits, 0 (no split) when more than 10 pixels beyond.
  int SnapColumnSplit(int x) const;
  int SnapRowSplit(int y) const;
  void SetColumnSplit(int x);  // snaps, then lays out again
  void SetRowSplit(int y);
  int first_column(int half) const { return first_column_[static_cast<std::size_t>(half)]; }
  int first_row(int half) const { return first_row_[static_cast<std::size_t>(half)]; }

  // ---- scrolling ----
  // Scrolls a column half by dc columns and a row half by dr rows.
  void ScrollHalf(int column_half, int row_half, int dc, int dr);
  // Scroll-bar codes of one half.
  enum class ScrollCode : std::uint8_t { LineUp, LineDown, PageUp, PageDown, Thumb };
  void ScrollBar(bool vertical, int half, ScrollCode code, int thumb = 0);
  int VisibleRows(int row_half) const;
  int VisibleColumns(int column_half, int start) const;
  // Geometry of a cell in a pane: x of the column's left edge (or none when not in the pane's columns) and y of
  // the row's top.
  std::optional<int> ColumnX(int pane, int column) const;
  int RowY(int pane, int row) const;
  PixelRect CellRect(int pane, int column, int row) const;
  SheetCellAt CellAt(int x, int y) const;

  // ---- selection and editing ----
  bool has_selection() const { return current_column_ >= 0; }
  int current_pane() const { return current_pane_; }
  int current_column() const { return current_column_; }
  int current_row() const { return current_row_; }
  bool typing() const { return typing_; }
  const std::string& typed_text() const { return typed_; }
  bool editor_open() const { return editor_open_; }
  const std::string& editor_text() const { return editor_text_; }
  bool active() const { return active_; }
  void set_active(bool active);

  // Selects a cell; the current one is written back first (a failed write-back keeps it). False with a beep for a
  // stale or missing column or a row out of range.
  bool Select(int pane, int column, std::optional<int> row);
  // Moves the selection by columns and rows (keys and Tab).
  bool Move(int dc, int dr);
  // A key in a body pane.
  void Key(SheetKey key, bool shift, bool control, bool scroll_lock);
  // A printable character (or Backspace as '\b') typed without the editor.
  void Type(char c);
  // F2: the editor holds the typed text (as changed) or else the cell's text.
  bool OpenEditor();
  // The editor's text as the user changed it.
  void SetEditorText(std::string_view text);
  // Writes the cell back; false when the write was refused (the selection then stays).
  bool WriteBack();
  // Ends the current cell (without writing back) and leaves no selection.
  void EndCell();
  // Esc: typed text or the editor discarded, the same cell selected again.
  void Discard();
  // Closing: the current cell is written back; false keeps the window open.
  bool MayClose();
  // A click selects the cell under the point; a double click on the selected valid cell gives the event.
  void Click(int x, int y);
  std::optional<SheetClickEvent> DoubleClick(int x, int y);
  // Cell-edit query of Forms: a selection with typed text pending or the editor open.
  bool CellEditPending() const { return has_selection() && (typing_ || editor_open_); }
  // The column format dialog: the formats of the column's type, the current choice (-1 for the default), the
  // sample of a format text, and OK (false with "Invalid format." shown when the text is not a valid format).
  std::vector<std::string> ColumnFormats(int column) const;
  int ColumnFormatChoice(int column) const;
  std::string FormatSample(int column, std::string_view format) const;
  bool ApplyColumnFormat(int column, std::string_view format, FormatLists& lists);
  // Column widths dragged with the mouse.
  void SetColumnWidth(int column, int width);

  // ---- mouse targets of the frame and the headers ----
  enum class SplitBar : std::uint8_t { None, Row, Column };
  // The split box or bar under a point: only the part within scroll-bar size + 5 pixels of the scroll bars counts,
  // and only while the sheet is active.
  SplitBar SplitBarAt(int x, int y) const;
  // The column whose right edge lies within 10 pixels of x in the lower header line (found from the column under
  // x - 11); -1 when none.
  int ColumnEdgeAt(int x, int y) const;
  // Where a dragged column edge may go: from the column's left edge + one character and the padding to 2 pixels
  // beyond the right end of the header pane. None while the mouse is outside that band or below the sheet.
  std::optional<int> ColumnEdgeDrag(int column, int x, int y) const;
  // The column whose face in the lower header line is under a point (the format dialog opens there); -1 when none.
  int HeaderColumnAt(int x, int y) const;

  // ---- what the cells show ----
  bool CellValid(int column, int row) const;
  // The formatted text of a valid cell (empty for an invalid one), control characters but TAB shown as 0x7F.
  SheetCellText CellText(int column, int row) const;
  // What a cell draws: a number right-aligned, or '#' characters when it has more characters than fit.
  SheetCellText DisplayText(int column, int row) const;
  // The lower header line (member or variable name) and the family of a column (empty when not a member).
  std::string ColumnName(int column) const;
  std::string FamilyName(int column) const;
  // The full name of a column's variable (family.MEMBER for a member).
  std::string FullName(int column) const;

  // ---- for printing ----
  int PrintColumnWidth(int column, double scale_x) const;
  // row >= 0 the cell, -1 the column name, -2 the family name or "\x01" when the next column continues the family.
  SheetCellText PrintCellText(int column, int row) const;

 private:
  bool Live(const SheetColumn& column) const;
  void Repaint() {
    ++repaints_;
    if (repaint_) repaint_();
  }
  void LayOut();
  void ScrollIntoView();
  bool ColumnIsArray(int column) const;
  void Beep() { boxes_.Beep(); }
  void Warn(std::string_view text) { boxes_.AlertBox(text, "Warning"); }
  bool WriteText(const SheetColumn& column, int row, std::string_view text);

  ValueStore& store_;
  const FormatLists& formats_;
  MessageBoxes& boxes_;
  SheetMetrics metrics_;
  const int* century_split_;
  std::function<void()> repaint_;
  int repaints_ = 0;

  std::vector<SheetColumn> columns_;
  std::size_t capacity_ = 10;
  int row_count_ = 0;

  int client_width_ = 0, client_height_ = 0;
  SheetLayout layout_;
  int column_split_ = 0, row_split_ = 0;
  std::array<int, 2> first_column_{}, first_row_{};

  bool active_ = false;
  int current_pane_ = 1;
  int current_row_ = 0;
  int remembered_row_ = 0;
  int current_column_ = -1;
  std::string typed_;
  bool typing_ = false;
  bool editor_open_ = false;
  bool editor_changed_ = false;
  std::string editor_text_;
};

}  // namespace tessarin
