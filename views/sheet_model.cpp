// The Sheet model: columns, layout, scrolling, selection, typing and write-back, cell texts.
#include "sheet_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "calendar.h"
#include "language_limits.h"

namespace tessarin {

namespace {

constexpr const char* kColumnChanged = "Variable in this column has been removed or changed.";
constexpr const char* kArrayTooLarge = "Unable to add entry to column.  Array too large.";
constexpr const char* kInvalidFormat = "Invalid format.";
constexpr const char* kCellTextTooLong = "Unable to enter more than 255 characters in a cell.";

// The standard decimal reader from the first '-', '.' or digit on; none when there is no such character or the
// number does not fit a real.
std::optional<double> ReadNumber(std::string_view text) {
  // Any text before the number is skipped and any after it is ignored, so "abc-12.5x" reads as
  // -12.5. A leading '+' is skipped too, which from_chars itself would not accept.
  const std::size_t start = text.find_first_of("-.0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) return std::nullopt;
  if (error != std::errc() || end == first) return 0.0;  // "-" or "." alone read as 0
  // The search stops at a '-' whatever follows it, and from_chars accepts "-inf" and "-nan". This
  // check keeps those out of the variables.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

SheetMetrics MeasureSheet(const FontDevice& device, FontHandle cell_font, FontHandle header_font, int scroll_width,
                          int scroll_height, int screen_width) {
  SheetMetrics m;
  TextMetrics cell, header;
  // Each font that cannot be measured gets fixed fallback metrics, so the layout never works with
  // unset sizes.
  if (!device.Metrics(cell_font, &cell)) cell = TextMetrics{16, 13, 3, 2, 8, 16};
  if (!device.Metrics(header_font, &header)) header = TextMetrics{13, 10, 3, 2, 6, 12};
  m.cell_font = cell_font;
  m.header_font = header_font;
  // An average width of 0 is raised to 1, because DisplayText divides by char_width.
  m.char_width = std::max(1, cell.average_char_width);
  m.header_line_height = header.height + 3;
  m.row_header_width = device.Extent(header_font, "999999").width;
  const int f = cell.height;
  const int u = device.DialogBaseUnitHeight();
  // The padding above and below the text depends on whether the dialog base unit is smaller than
  // the cell font. With f = 16 and u = 16 the pad is 2 * 4 + 1 = 9, so a row is 25 pixels high and
  // its text ends at 16 + 4 = 20.
  const int pad = u < f ? 2 * (u / 4) : 2 * (f / 4) + 1;
  m.row_height = f + pad;
  m.text_bottom = f + pad / 2;
  m.scroll_width = scroll_width;
  m.scroll_height = scroll_height;
  m.screen_width = screen_width;
  return m;
}

// The store, format lists and message boxes are held by reference and must outlive the model,
// while the metrics are copied. century_split may be null; otherwise it is read again at each date
// written, so a later change takes effect. The closing Resize(0, 0) gives a usable minimum layout
// before the view reports its real size.
SheetModel::SheetModel(ValueStore& store, const FormatLists& formats, MessageBoxes& boxes,
                       const SheetMetrics& metrics, const int* century_split)
    : store_(store), formats_(formats), boxes_(boxes), metrics_(metrics), century_split_(century_split) {
  Resize(0, 0);
}

// ---- columns ----

bool SheetModel::Live(const SheetColumn& column) const {
  // The order of the tests matters: the store is asked only about a real id, and its description
  // is looked at only once the serial matches. A redefined variable gets no match even when its id
  // is the same.
  return column.variable != kNoValue && store_.serial(column.variable) == column.serial &&
         store_.desc(column.variable).defined() && IsDataType(store_.type(column.variable));
}

bool SheetModel::ColumnStale(int column) const {
  return column < 0 || column >= column_count() || !Live(columns_[static_cast<std::size_t>(column)]);
}

void SheetModel::DetectStaleColumns() {
  bool changed = false;
  for (SheetColumn& column : columns_) {
    if (column.variable != kNoValue && !Live(column)) {
      // Only the variable id is cleared. The column keeps its place and width, so the selection
      // and scroll positions, which are column indexes, still hold until DropStaleColumns closes
      // the gap.
      column.variable = kNoValue;
      changed = true;
    }
  }
  if (changed) Repaint();
}

// Copies the live columns into a new list and moves the selection index along with its column.
// With columns A, B, C, where B is stale and C (index 2) is selected, C ends up at index 1. The
// panes are not laid out again here; ColumnsChanged does that and must follow.
bool SheetModel::DropStaleColumns() {
  const int selected = current_column_;
  bool selection_gone = false;
  std::vector<SheetColumn> kept;
  int new_selected = -1;
  for (int i = 0; i < column_count(); ++i) {
    const SheetColumn& column = columns_[static_cast<std::size_t>(i)];
    if (Live(column)) {
      if (i == selected) new_selected = static_cast<int>(kept.size());
      kept.push_back(column);
    } else if (i == selected) {
      selection_gone = true;
    }
  }
  if (kept.size() == columns_.size()) return false;
  columns_ = std::move(kept);
  if (selection_gone) {
    // The selected column's variable is no longer there to take the text, so the cell ends without
    // a write-back and pending text is dropped.
    EndCell();
  } else if (selected >= 0) {
    current_column_ = new_selected;
  }
  // The row count is built again from the remaining arrays, since the longest one may have been
  // dropped. Scalars do not count, so a sheet with only scalars has row count 0.
  row_count_ = 0;
  for (const SheetColumn& column : columns_) {
    const ValueDesc& d = store_.desc(column.variable);
    if (d.is_array()) row_count_ = std::max<int>(row_count_, d.end_valid);
  }
  return true;
}

int SheetModel::WidthFromModifier(double characters) const {
  // Written as a negated comparison so that a NaN modifier also falls to the default width.
  if (!(characters >= 0.99)) return metrics_.default_column_width();
  const double limit =
      metrics_.screen_width + 1 - metrics_.row_header_width - metrics_.scroll_width;
  // Ten characters of 8 pixels with 10 pixels of padding give trunc(90.5) = 90. The limit keeps
  // one column from being wider than the screen less the row header and scroll bar: 1024 + 1 - 40
  // - 16 = 969 with the default metrics.
  const double w = std::trunc(characters * metrics_.char_width + 0.5 + metrics_.cell_padding);
  return static_cast<int>(std::min(w, limit));
}

// A live column of the same variable is refreshed in place, taking its format from the store and a
// new width only when one is given. A stale column never matches, so a redefined variable gets a
// new column at the right end even while its old one is still there. A new column needs
// ColumnsChanged afterwards to be laid out.
bool SheetModel::AddOrRefresh(ValueId variable, std::optional<int> width) {
  for (SheetColumn& column : columns_) {
    if (column.variable != variable || !Live(column)) continue;
    column.serial = store_.serial(variable);
    column.format = store_.format_ref(variable);
    if (width && *width != column.width) column.width = *width;
    Repaint();
    return true;
  }
  if (columns_.size() >= capacity_) {
    // The column array grows by ten at a time; it is bounded by what a 64 KB block holds.
    if (capacity_ + 10 > 8000) return false;
    capacity_ += 10;
  }
  SheetColumn column;
  column.variable = variable;
  column.serial = store_.serial(variable);
  column.width = width ? *width : metrics_.default_column_width();
  column.format = store_.format_ref(variable);
  columns_.push_back(column);
  const ValueDesc& d = store_.desc(variable);
  if (d.is_array()) row_count_ = std::max<int>(row_count_, d.end_valid);
  return true;
}

void SheetModel::ColumnsChanged() {
  LayOut();
  // Pane 1, column 0, row 0. If the first column is stale, Select refuses with a beep and there is
  // still no selection.
  if (!columns_.empty() && !has_selection()) Select(1, 0, 0);
  Repaint();
}

int SheetModel::FindColumnOf(ValueId variable_or_family) const {
  for (int i = 0; i < column_count(); ++i) {
    const SheetColumn& column = columns_[static_cast<std::size_t>(i)];
    if (!Live(column)) continue;
    // A family id matches through its members, so the leftmost column of the family is returned.
    if (column.variable == variable_or_family || store_.FamilyOf(column.variable) == variable_or_family) return i;
  }
  return -1;
}

bool SheetModel::ColumnIsArray(int column) const {
  if (ColumnStale(column)) return false;
  return store_.desc(columns_[static_cast<std::size_t>(column)].variable).is_array();
}

// ---- layout ----

void SheetModel::Resize(int width, int height) {
  client_width_ = width;
  client_height_ = height;
  LayOut();
}

// Derives all pane edges and scroll ranges from the client size, the splits, the columns and the
// row count, so it must run after any of these changes. Right and bottom edges are inclusive.
void SheetModel::LayOut() {
  const SheetMetrics& m = metrics_;
  SheetLayout& l = layout_;
  const int rh = m.row_header_width, ch = m.column_header_height();
  // The minimum width leaves room for the row header, about one default column and the scroll bar,
  // however small the window gets: 106 + 40 + 16 - 2 = 160 with the default metrics. The height
  // below does the same for one row.
  l.width = std::max(client_width_, m.default_column_width() + rh + m.scroll_width - 2);
  l.height = std::max(client_height_, m.row_height + ch + m.scroll_height - 2);
  const int w = l.width, h = l.height;
  if (column_split_ == 0) {
    l.column_half = {true, false};
    l.column_left = {rh, 0};
    // The unused half runs from 0 to -1, which is a width of 0 with inclusive edges. Its scroll
    // position is reset so that a later split starts at the first column.
    l.column_right = {w - m.scroll_width, -1};
    first_column_[1] = 0;
  } else {
    l.column_half = {true, true};
    l.column_left = {rh, column_split_ + kSheetSplitBar};
    l.column_right = {column_split_ - 1, w - m.scroll_width};
  }
  if (row_split_ == 0) {
    l.row_half = {true, false};
    l.row_top = {ch, 0};
    l.row_bottom = {h - m.scroll_height, -1};
    first_row_[1] = 0;
  } else {
    l.row_half = {true, true};
    l.row_top = {ch, row_split_ + kSheetSplitBar};
    l.row_bottom = {row_split_ - 1, h - m.scroll_height};
  }
  for (int half = 0; half < 2; ++half) {
    l.horizontal_max[half] = std::max(column_count() - 1, 1);
    // The range also covers the current first row, because a pane may be scrolled below the last
    // filled row. Rows are therefore not pulled back here, while columns are.
    l.vertical_max[half] = std::max({row_count_ - 1, first_row_[half], 1});
    if (first_column_[half] > l.horizontal_max[half]) {
      first_column_[half] = l.horizontal_max[half];
      Repaint();
    }
  }
  // Removing a split can hide the pane that holds the selection; the selection then moves to pane
  // 1, which is always shown.
  if (!l.pane_shown(current_pane_)) current_pane_ = 1;
}

int SheetModel::SnapColumnSplit(int x) const {
  const SheetMetrics& m = metrics_;
  // Each side of the split must keep room for one character and the padding. With the default
  // metrics low is 40 + 8 + 10 = 58, so x = 50 snaps to 58 while x = 47 is more than 10 pixels
  // short and gives 0, no split. A window too small for both sides (high < low) gives 0 as well.
  const int low = m.char_width + m.cell_padding + m.row_header_width;
  const int high = layout_.width - m.char_width - m.cell_padding - m.scroll_width;
  if (x < low - kSheetSnapDistance || x > high + kSheetSnapDistance || high < low) return 0;
  return std::clamp(x, low, high);
}

int SheetModel::SnapRowSplit(int y) const {
  const SheetMetrics& m = metrics_;
  const int low = m.column_header_height() + m.row_height;
  const int high = layout_.height - m.row_height - m.scroll_height - 1;
  if (y < low - kSheetSnapDistance || y > high + kSheetSnapDistance || high < low) return 0;
  return std::clamp(y, low, high);
}

void SheetModel::SetColumnSplit(int x) {
  column_split_ = SnapColumnSplit(x);
  LayOut();
  Repaint();
}

void SheetModel::SetRowSplit(int y) {
  row_split_ = SnapRowSplit(y);
  LayOut();
  Repaint();
}

// ---- scrolling ----

int SheetModel::VisibleRows(int row_half) const {
  const int height = layout_.row_bottom[row_half] - layout_.row_top[row_half] + 1;
  // A row cut off by up to 3 pixels still counts as visible: with 18-pixel rows a pane of 87
  // pixels has 90 / 18 = 5. The minimum of 1 keeps page moves from standing still in a tiny pane.
  return std::max(1, (height + 3) / metrics_.row_height);
}

int SheetModel::VisibleColumns(int column_half, int start) const {
  // The same 3 pixels of tolerance as for rows: three columns of 106 need 318 pixels and still
  // count in a pane of 316. A first column wider than the pane counts as one.
  int remaining = layout_.column_right[column_half] - layout_.column_left[column_half] + 1 + 3;
  int count = 0;
  for (int c = std::max(0, start); c < column_count(); ++c) {
    remaining -= columns_[static_cast<std::size_t>(c)].width;
    if (remaining < 0) break;
    ++count;
  }
  return std::max(1, count);
}

// Moves both halves by a difference and clamps the results. Rows stop at 0 and 32766, not at the
// last filled row, so the user can scroll to empty rows and add elements there. Columns stop at
// the last one.
void SheetModel::ScrollHalf(int column_half, int row_half, int dc, int dr) {
  int& row = first_row_[static_cast<std::size_t>(row_half)];
  const long sum = static_cast<long>(row) + dr;
  if (dr < 0 && (sum < 0 || sum >= row)) {
    row = 0;
  } else if (dr >= 0 && (sum > 32767 || sum < row || sum == 32767)) {
    row = 32766;
  } else {
    row = static_cast<int>(sum);
  }
  int& column = first_column_[static_cast<std::size_t>(column_half)];
  column = std::clamp(column + dc, 0, std::max(0, column_count() - 1));
  // The scroll range must follow the new position, or the thumb could lie beyond its maximum when
  // the pane is below the last filled row.
  layout_.vertical_max[row_half] = std::max({row_count_ - 1, first_row_[row_half], 1});
  Repaint();
}

void SheetModel::ScrollBar(bool vertical, int half, ScrollCode code, int thumb) {
  // A page is one less than what is visible, so one row or column of the old page stays in view: 5
  // visible rows scroll by 4.
  const int page = vertical ? std::max(1, VisibleRows(half) - 1)
                            : std::max(1, VisibleColumns(half, first_column_[half]) - 1);
  int delta = 0;
  switch (code) {
    case ScrollCode::LineUp: delta = -1; break;
    case ScrollCode::LineDown: delta = 1; break;
    case ScrollCode::PageUp: delta = -page; break;
    case ScrollCode::PageDown: delta = page; break;
    case ScrollCode::Thumb:
      // The thumb gives an absolute position, which is turned into a difference because ScrollHalf
      // only takes differences.
      delta = thumb - (vertical ? first_row_[half] : first_column_[half]);
      break;
  }
  if (delta == 0) return;
  // A vertical scroll bar belongs to a row half, a horizontal one to a column half.
  if (vertical) {
    ScrollHalf(0, half, 0, delta);
  } else {
    ScrollHalf(half, 0, delta, 0);
  }
}

std::optional<int> SheetModel::ColumnX(int pane, int column) const {
  // Panes 1 to 4 map to halves by (pane - 1) % 2 for columns and (pane - 1) / 2 for rows; pane 3
  // is column half 0 and row half 1. The other methods here use the same rule.
  const int half = (pane - 1) % 2;
  if (column < first_column_[half] || column >= column_count()) return std::nullopt;
  int x = layout_.column_left[half];
  for (int c = first_column_[half]; c < column; ++c) {
    x += columns_[static_cast<std::size_t>(c)].width;
    // Only the left edge is tested, so a column that starts inside the pane and is cut off at the
    // right still has a position.
    if (x > layout_.column_right[half]) return std::nullopt;
  }
  return x;
}

int SheetModel::RowY(int pane, int row) const {
  const int half = (pane - 1) / 2;
  // No range check is made: a row above the first visible one gives a y above the pane.
  return layout_.row_top[half] + (row - first_row_[half]) * metrics_.row_height;
}

PixelRect SheetModel::CellRect(int pane, int column, int row) const {
  const std::optional<int> x = ColumnX(pane, column);
  if (!x) return {};
  const int y = RowY(pane, row);
  return {*x, y, *x + columns_[static_cast<std::size_t>(column)].width - 1, y + metrics_.row_height - 1};
}

SheetCellAt SheetModel::CellAt(int x, int y) const {
  SheetCellAt at;
  for (int pane = 1; pane <= 4; ++pane) {
    if (!layout_.pane_shown(pane) || !layout_.pane_rect(pane).contains(x, y)) continue;
    at.pane = pane;
    const int half = (pane - 1) % 2;
    int left = layout_.column_left[half];
    for (int c = first_column_[half]; c < column_count(); ++c) {
      const int width = columns_[static_cast<std::size_t>(c)].width;
      if (x < left + width) {
        at.column = c;
        break;
      }
      left += width;
    }
    const int row_half = (pane - 1) / 2;
    // The row may lie below the last filled element, which lets a click there start a new one.
    // With the pane top at 28, rows of 18 and first row 3, y = 70 gives 3 + 42 / 18 = row 5.
    at.row = first_row_[row_half] + (y - layout_.row_top[row_half]) / metrics_.row_height;
    return at;
  }
  return at;
}

void SheetModel::ScrollIntoView() {
  if (!has_selection()) return;
  const int half = (current_pane_ - 1) % 2;
  const int row_half = (current_pane_ - 1) / 2;
  const int c = current_column_;
  int& first = first_column_[static_cast<std::size_t>(half)];
  const int visible = VisibleColumns(half, first);
  // Nothing moves while the selected column is already in view. A column wider than the pane
  // leaves no room for neighbours, so it is placed at the pane's left edge alone.
  if (c < first || c >= first + visible) {
    // Columns are added alternately left and right of the selected one while they fit, roughly centring it.
    int remaining = layout_.column_right[half] - layout_.column_left[half] + 1 + 3 -
                    columns_[static_cast<std::size_t>(c)].width;
    int left = c, right = c;
    bool grew = true;
    while (grew) {
      grew = false;
      if (left > 0 && remaining - columns_[static_cast<std::size_t>(left - 1)].width >= 0) {
        remaining -= columns_[static_cast<std::size_t>(--left)].width;
        grew = true;
      }
      if (right + 1 < column_count() && remaining - columns_[static_cast<std::size_t>(right + 1)].width >= 0) {
        remaining -= columns_[static_cast<std::size_t>(++right)].width;
        grew = true;
      }
    }
    first = left;
    Repaint();
  }
  int& first_row = first_row_[static_cast<std::size_t>(row_half)];
  const int rows = VisibleRows(row_half);
  if (current_row_ < first_row || current_row_ >= first_row + rows) {
    // Places the row near the middle of the pane. With 10 visible rows, going down to row 30 gives
    // first row 30 - 9 / 2 = 26, and going up to it gives 30 - 10 / 2 = 25.
    first_row = std::max(0, current_row_ - (current_row_ > first_row ? rows - 1 : rows) / 2);
    layout_.vertical_max[row_half] = std::max({row_count_ - 1, first_row, 1});
    Repaint();
  }
}

// ---- selection ----

void SheetModel::set_active(bool active) {
  if (active_ == active) return;
  active_ = active;
  Repaint();
}

// Checks the target first, then writes the old cell back, and only then changes the selection, so
// a refused target or a failed write leaves the old cell and its text as they were. Selecting the
// current cell again does nothing, so pending text stays pending.
bool SheetModel::Select(int pane, int column, std::optional<int> row) {
  if (has_selection() && pane == current_pane_ && column == current_column_ && (!row || *row == current_row_)) {
    return true;
  }
  if (ColumnStale(column) || (row && (*row < 0 || *row > kSheetMaxRow)) || pane < 1 || pane > 4 ||
      !layout_.pane_shown(pane)) {
    Beep();
    return false;
  }
  if (has_selection()) {
    if (!WriteBack()) return false;
    EndCell();
  }
  int r = 0;
  // A scalar shows only row 0, whatever row was asked for. The last row asked for in an array is
  // remembered, so moving sideways from an array at row 5 through a scalar and on to another array
  // comes back to row 5.
  if (ColumnIsArray(column)) {
    if (row) {
      r = remembered_row_ = *row;
    } else {
      r = remembered_row_;
    }
  }
  current_pane_ = pane;
  current_column_ = column;
  current_row_ = r;
  ScrollIntoView();
  Repaint();
  return true;
}

// Drops the editor and the typed text without writing them. Callers that want to keep the text
// must call WriteBack first, as Select does.
void SheetModel::EndCell() {
  editor_open_ = false;
  editor_changed_ = false;
  editor_text_.clear();
  current_column_ = -1;
  current_pane_ = 1;
  typed_.clear();
  typing_ = false;
  Repaint();
}

void SheetModel::Discard() {
  if (!has_selection()) return;
  const int pane = current_pane_, column = current_column_, row = current_row_;
  // The position is saved first because EndCell clears it. With no selection left, Select has
  // nothing to write back, which is what discards the text.
  EndCell();
  Select(pane, column, row);
}

bool SheetModel::Move(int dc, int dr) {
  if (!has_selection()) return false;
  DetectStaleColumns();
  int target = std::clamp(current_column_ + dc, 0, std::max(0, column_count() - 1));
  // Stale columns are stepped over in the direction of the move. If there is no live column on
  // that side, the selection stays in its own column.
  if (ColumnStale(target)) {
    const int step = dc < 0 ? -1 : 1;
    int c = target;
    while (c >= 0 && c < column_count() && ColumnStale(c)) c += step;
    target = c >= 0 && c < column_count() ? c : current_column_;
  }
  std::optional<int> row;
  // Without a row change no row is passed, so Select uses the remembered one. On a scalar, Enter
  // asks for row 1, which differs from row 0, so the text is written back and row 0 is selected
  // again.
  if (dr != 0) row = std::clamp(current_row_ + dr, 0, kSheetMaxRow);
  return Select(current_pane_, target, row);
}

void SheetModel::Key(SheetKey key, bool shift, bool control, bool scroll_lock) {
  const int half = (current_pane_ - 1) % 2;
  const int row_half = (current_pane_ - 1) / 2;
  switch (key) {
    case SheetKey::Left:
    case SheetKey::Right: {
      const int d = key == SheetKey::Left ? -1 : 1;
      if (scroll_lock) ScrollHalf(half, row_half, d, 0);
      else Move(d, 0);
      return;
    }
    case SheetKey::Up:
    case SheetKey::Down: {
      const int d = key == SheetKey::Up ? -1 : 1;
      if (scroll_lock) ScrollHalf(half, row_half, 0, d);
      else Move(0, d);
      return;
    }
    case SheetKey::Enter:
      Move(0, 1);
      return;
    case SheetKey::Tab:
      Move(shift ? -1 : 1, 0);
      return;
    case SheetKey::PageUp:
    case SheetKey::PageDown: {
      const int d = key == SheetKey::PageUp ? -1 : 1;
      if (control) {
        // The count starts at the selected column rather than at the first visible one, so the
        // jump depends on the widths of the columns from there on.
        const int n = VisibleColumns(half, has_selection() ? current_column_ : first_column_[half]);
        if (scroll_lock) ScrollBar(false, half, d < 0 ? ScrollCode::PageUp : ScrollCode::PageDown);
        else Move(d * n, 0);
      } else {
        if (scroll_lock) ScrollBar(true, row_half, d < 0 ? ScrollCode::PageUp : ScrollCode::PageDown);
        else Move(0, d * VisibleRows(row_half));
      }
      return;
    }
    case SheetKey::Home:
    case SheetKey::End: {
      if (!has_selection()) return;
      const bool home = key == SheetKey::Home;
      int column = current_column_;
      int row = 0;
      if (control) {
        column = home ? 0 : column_count() - 1;
        row = home ? 0 : std::max(0, row_count_ - 1);
      } else if (ColumnIsArray(column)) {
        const ValueDesc& d = store_.desc(columns_[static_cast<std::size_t>(column)].variable);
        // Goes to the first or last valid element, turned into a 0-based row. An end_valid of 0
        // would give -1 and is clamped to row 0.
        row = std::clamp((home ? d.start_valid : d.end_valid) - 1, 0, kSheetMaxRow);
      }
      Select(current_pane_, column, row);
      return;
    }
    case SheetKey::Escape:
      Discard();
      return;
    case SheetKey::F2:
      OpenEditor();
      return;
  }
}

void SheetModel::Type(char c) {
  if (!has_selection() || editor_open_) return;
  // Only printable characters and Backspace are typed into a cell.
  if (static_cast<unsigned char>(c) < 32 && c != '\b') return;
  if (c == '\b') {
    if (!typed_.empty()) typed_.pop_back();
    // Set even when nothing is left, so Backspace alone in a text cell is a pending empty text
    // that WriteBack stores. In a number cell an empty text writes nothing.
    typing_ = true;
  } else {
    if (static_cast<int>(typed_.size()) >= kSheetTypedTextLimit) {
      Beep();
      return;
    }
    typed_ += c;
    typing_ = true;
  }
  ScrollIntoView();
  Repaint();
}

bool SheetModel::OpenEditor() {
  if (!has_selection() || editor_open_) return false;
  editor_open_ = true;
  if (typing_) {
    editor_text_ = typed_;
    // Text typed before F2 counts as a change even if the user edits no further. Text taken from
    // the cell does not, so closing an untouched editor never writes the formatted text back: a
    // value of 3.14159 shown as 3.14 keeps its digits.
    editor_changed_ = true;
  } else {
    editor_text_ = CellText(current_column_, current_row_).text;
    editor_changed_ = false;
  }
  typed_.clear();
  typing_ = false;
  ScrollIntoView();
  Repaint();
  return true;
}

void SheetModel::SetEditorText(std::string_view text) {
  if (!editor_open_) return;
  editor_text_ = std::string(text);
  editor_changed_ = true;
}

bool SheetModel::MayClose() { return !has_selection() || WriteBack(); }

// Returns true when there is nothing to write and false only when the text must stay in the cell.
// On success the pending flags are cleared, so a second call writes nothing, but an open editor
// stays open until EndCell.
bool SheetModel::WriteBack() {
  if (!has_selection()) return true;
  std::string text;
  if (editor_open_) {
    if (!editor_changed_) return true;
    text = editor_text_;
  } else if (typing_) {
    text = typed_;
  } else {
    return true;
  }
  // Only the editor can exceed the limit, since Type stops at 255 characters.
  if (text.size() > static_cast<std::size_t>(kSheetTypedTextLimit)) {
    // A cell holds at most 255 characters; the text stays in the cell so nothing typed is lost.
    Warn(kCellTextTooLong);
    return false;
  }
  const SheetColumn& column = columns_[static_cast<std::size_t>(current_column_)];
  if (!Live(column)) {
    Warn(kColumnChanged);
    typed_.clear();
    typing_ = false;
    editor_changed_ = false;
    // The text has nowhere to go, so it is dropped and true is returned; false would hold the user
    // in a dead cell and keep the window from closing.
    return true;
  }
  if (!WriteText(column, current_row_, text)) return false;
  typed_.clear();
  typing_ = false;
  editor_changed_ = false;
  Repaint();
  return true;
}

bool SheetModel::WriteText(const SheetColumn& column, int row, std::string_view text) {
  const ValueId id = column.variable;
  const ValueDesc d = store_.desc(id);
  std::optional<double> number;
  DateTime date;
  switch (d.type) {
    case ValueType::Real:
    case ValueType::Integer:
      number = ReadNumber(text);
      // Text with no usable number counts as handled: the old value stays and the user may leave
      // the cell. The same goes for a date that does not parse.
      if (!number) return true;  // nothing to write
      break;
    case ValueType::DateTime:
      if (!ParseDateTime(text, century_split_ != nullptr ? *century_split_ : 50, &date)) return true;
      break;
    case ValueType::Alpha:
      break;
    default:
      return true;
  }
  if (!d.is_array()) {
    if (d.type == ValueType::Alpha) {
      store_.SetText(id, text);
    } else if (d.type == ValueType::DateTime) {
      store_.SetDateTime(id, date);
    } else {
      store_.SetReal(id, *number);
    }
    return true;
  }
  // An array element: the valid range grows to take it, within the limits of an array.
  const int element = row + 1;
  // Example: with elements 1 to 3 valid, writing in row 9 is element 10, so low = 1, high = 10 and
  // the range grows to 10 elements.
  const int low = std::min<int>(d.start_valid, element), high = std::max<int>(d.end_valid, element);
  bool fits = high - low + 1 <= kMaxElements;
  if (fits && d.type == ValueType::Alpha) {
    long bytes = static_cast<long>(text.size()) + 1;
    for (int i = d.start_valid; i <= d.end_valid; ++i) {
      // The element being replaced is left out, because its new text has already been counted.
      if (i != element) bytes += static_cast<long>(store_.GetAlphaElement(id, i).size()) + 1;
    }
    bytes += high - low + 1 - (d.end_valid - d.start_valid + 1);  // the empty elements that become valid
    fits = ValueStore::AlphaTextsFit(high - low + 1, bytes);
  }
  // The limits are checked before anything is stored, so a refusal leaves the array untouched and
  // the typed text in the cell.
  if (!fits) {
    Warn(kArrayTooLarge);
    return false;
  }
  bool written = false;
  if (d.type == ValueType::Alpha) {
    written = store_.SetAlphaElement(id, element, text);
  } else if (d.type == ValueType::DateTime) {
    written = store_.SetDateElement(id, element, date);
  } else {
    written = store_.SetNumericElement(id, element, *number);
  }
  if (!written) {
    Warn(kArrayTooLarge);
    return false;
  }
  // An element below the old end lengthens the sheet, and the scroll ranges must follow.
  if (element > row_count_) {
    row_count_ = element;
    LayOut();
  }
  return true;
}

void SheetModel::Click(int x, int y) {
  const SheetCellAt at = CellAt(x, y);
  if (at.pane == 0 || at.column < 0) {
    Beep();
    return;
  }
  Select(at.pane, at.column, at.row);
}

std::optional<SheetClickEvent> SheetModel::DoubleClick(int x, int y) {
  const SheetCellAt at = CellAt(x, y);
  if (at.pane == 0 || at.column < 0) return std::nullopt;
  // A double click on another cell only selects it. For a scalar column the row is ignored, since
  // any row under the point stands for its single value.
  if (!has_selection() || at.pane != current_pane_ || at.column != current_column_ ||
      (ColumnIsArray(at.column) && at.row != current_row_)) {
    Select(at.pane, at.column, at.row);
    return std::nullopt;
  }
  if (!CellValid(current_column_, current_row_)) return std::nullopt;
  return SheetClickEvent{current_column_ + 1, current_row_ + 1, FullName(current_column_)};
}

// ---- column formats and widths ----

std::vector<std::string> SheetModel::ColumnFormats(int column) const {
  if (ColumnStale(column)) return {};
  const std::vector<std::string>* list = formats_.ListOf(store_.type(columns_[static_cast<std::size_t>(column)].variable));
  if (list == nullptr || list->size() <= 1) return {};
  // The first entry of the type's list is left out, so entry n here is format index n + 1 in the
  // store.
  return std::vector<std::string>(list->begin() + 1, list->end());
}

// Undoes the shift made by ColumnFormats: a stored index of 3 is entry 2 of the returned list.
int SheetModel::ColumnFormatChoice(int column) const {
  if (ColumnStale(column)) return -1;
  const int format = columns_[static_cast<std::size_t>(column)].format;
  return format > 0 ? format - 1 : 0;
}

std::string SheetModel::FormatSample(int column, std::string_view format) const {
  if (ColumnStale(column) || format.empty()) return {};
  const ValueId id = columns_[static_cast<std::size_t>(column)].variable;
  const ValueDesc& d = store_.desc(id);
  if (CheckFormat(format, d.type) != SinkStatus::Ok) return {};
  // An array is sampled by its first valid element; element 0 stands for a scalar, as in CellText.
  const FormatItem item = FormatItemOf(store_, id, d.is_array() ? d.start_valid : 0);
  return FormatToBuffer(256, item, format);
}

bool SheetModel::ApplyColumnFormat(int column, std::string_view format, FormatLists& lists) {
  if (ColumnStale(column)) {
    Beep();
    return false;
  }
  SheetColumn& c = columns_[static_cast<std::size_t>(column)];
  const ValueType type = store_.type(c.variable);
  if (format.empty() || format.size() >= kFormatTextLimit || CheckFormat(format, type) != SinkStatus::Ok) {
    Warn(kInvalidFormat);
    return false;
  }
  const int index = lists.AddFormat(type, format);
  if (index < 0 || index > 0xFFFF) {
    Warn(kInvalidFormat);
    return false;
  }
  c.format = static_cast<std::uint16_t>(index);
  // The variable must get the format too: AddOrRefresh copies the store's format into the column,
  // so the next refresh would otherwise undo the choice.
  store_.set_format_ref(c.variable, c.format);
  Repaint();
  return true;
}

void SheetModel::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= column_count()) return;
  columns_[static_cast<std::size_t>(column)].width =
      std::max(width, metrics_.char_width + metrics_.cell_padding);
  LayOut();
  Repaint();
}

// ---- mouse targets ----

SheetModel::SplitBar SheetModel::SplitBarAt(int x, int y) const {
  if (!active_) return SplitBar::None;
  const SheetMetrics& m = metrics_;
  const int vx = layout_.width - m.scroll_width + 1;
  const int hy = layout_.height - m.scroll_height;
  const int reach = std::max(m.scroll_width, m.scroll_height) + 5;
  // The row split: its box at the top of the vertical scroll bar, or the bar itself near the scroll bars.
  const bool near_right = x >= layout_.width - reach && x < layout_.width;
  const bool near_bottom = y >= layout_.height - reach && y < layout_.height;
  // Without a split the target is a 5-pixel box at the top of the scroll bar; with one it is the
  // bar itself near the right edge. The row split is tested first and wins where the two targets
  // overlap.
  if (row_split_ == 0 ? (x >= vx && y >= 0 && y <= 4) : (near_right && y >= row_split_ && y < row_split_ + kSheetSplitBar)) {
    return SplitBar::Row;
  }
  if (column_split_ == 0 ? (y >= hy && x >= 0 && x <= 4)
                         : (near_bottom && x >= column_split_ && x < column_split_ + kSheetSplitBar)) {
    return SplitBar::Column;
  }
  return SplitBar::None;
}

int SheetModel::HeaderColumnAt(int x, int y) const {
  const int line = metrics_.header_line_height;
  // Only the lower of the two header lines counts: y from 14 to 27 with a line height of 14.
  if (y < line || y >= 2 * line) return -1;
  for (int half = 0; half < 2; ++half) {
    if (!layout_.column_half[half] || x < layout_.column_left[half] || x > layout_.column_right[half]) continue;
    int left = layout_.column_left[half];
    for (int c = first_column_[half]; c < column_count(); ++c) {
      const int width = columns_[static_cast<std::size_t>(c)].width;
      if (x < left + width) return c;
      left += width;
    }
  }
  return -1;
}

int SheetModel::ColumnEdgeAt(int x, int y) const {
  // Looking 11 pixels to the left finds the column whose edge the pointer has just passed. For a
  // column from 40 to 145, x = 155 looks at 144 and is 10 from the edge, a hit; x = 156 is 11 away
  // and gives -1.
  const int column = HeaderColumnAt(x - 11, y);
  if (column < 0) return -1;
  const int pane = layout_.column_half[1] && x - 11 >= layout_.column_left[1] ? 2 : 1;
  const std::optional<int> left = ColumnX(pane, column);
  if (!left) return -1;
  const int right = *left + columns_[static_cast<std::size_t>(column)].width - 1;
  return std::abs(x - right) <= 10 ? column : -1;
}

std::optional<int> SheetModel::ColumnEdgeDrag(int column, int x, int y) const {
  if (column < 0 || column >= column_count() || y < 0 || y >= layout_.height) return std::nullopt;
  // The header depends only on the column half, so panes 1 and 2 are enough. The first pane that
  // shows the column decides, and the second is not tried when x is outside the first one's band.
  for (int pane : {1, 2}) {
    const std::optional<int> left = ColumnX(pane, column);
    if (!left || !layout_.column_half[pane - 1]) continue;
    const int low = *left + metrics_.char_width + metrics_.cell_padding;
    const int high = layout_.column_right[pane - 1] + 2;
    if (x < low || x > high) return std::nullopt;
    return x;
  }
  return std::nullopt;
}

// ---- cell texts ----

bool SheetModel::CellValid(int column, int row) const {
  if (ColumnStale(column) || row < 0) return false;
  const ValueDesc& d = store_.desc(columns_[static_cast<std::size_t>(column)].variable);
  if (!d.is_array()) return row == 0;
  // Rows are 0-based and elements 1-based: with elements 3 to 5 valid, rows 2 to 4 are valid.
  return row + 1 >= d.start_valid && row + 1 <= d.end_valid;
}

SheetCellText SheetModel::CellText(int column, int row) const {
  SheetCellText cell;
  if (ColumnStale(column)) return cell;
  const SheetColumn& c = columns_[static_cast<std::size_t>(column)];
  const ValueDesc& d = store_.desc(c.variable);
  // Set before the validity test, so an empty cell of a number column still reports itself as
  // numeric.
  cell.numeric = IsRealType(d.type);
  if (!CellValid(column, row)) return cell;
  FormatItem item = FormatItemOf(store_, c.variable, d.is_array() ? row + 1 : 0);
  // The column's own format replaces the one in the item, so the cell shows what was chosen for
  // this column.
  item.format_index = c.format;
  const std::string_view format = formats_.FormatOf(d.type, c.format);
  cell.text = FormatToBuffer(256, item, format);
  for (char& ch : cell.text) {
    if (static_cast<unsigned char>(ch) < 32 && ch != '\t') ch = 0x7F;
  }
  return cell;
}

SheetCellText SheetModel::DisplayText(int column, int row) const {
  SheetCellText cell = CellText(column, row);
  // Also guards the width lookup below: a column out of range or stale has an empty text and never
  // gets that far.
  if (!cell.numeric || cell.text.empty()) return cell;
  const std::size_t start = cell.text.find_first_not_of(' ');
  cell.text = start == std::string::npos ? std::string() : cell.text.substr(start);
  const int width = columns_[static_cast<std::size_t>(column)].width;
  // The number's box runs from x0 + 1 to x1 - 5.
  const int box = width - 6;
  const int cw = metrics_.char_width;
  // Half a character of overhang is allowed. A column of 106 has a box of 100, so (4 + 100) / 8 =
  // 13 characters fit, and a number of 14 is drawn as 13 '#'. A cut-off number could be misread as
  // a smaller one.
  const int fit = std::max(0, (cw / 2 + box) / cw);
  if (static_cast<int>(cell.text.size()) > fit) cell.text.assign(static_cast<std::size_t>(std::min(fit, kSheetOverflowLimit)), '#');
  return cell;
}

std::string SheetModel::ColumnName(int column) const {
  if (ColumnStale(column)) return {};
  const std::string full = store_.DisplayName(columns_[static_cast<std::size_t>(column)].variable);
  const std::size_t dot = full.find('.');
  // For a member named family.MEMBER only the part after the first dot is returned; FamilyName
  // gives the rest for the upper header line.
  return dot == std::string::npos ? full : full.substr(dot + 1);
}

std::string SheetModel::FamilyName(int column) const {
  if (ColumnStale(column)) return {};
  const ValueId family = store_.FamilyOf(columns_[static_cast<std::size_t>(column)].variable);
  return family != kNoValue ? store_.DisplayName(family) : std::string();
}

std::string SheetModel::FullName(int column) const {
  if (ColumnStale(column)) return {};
  return store_.DisplayName(columns_[static_cast<std::size_t>(column)].variable);
}

int SheetModel::PrintColumnWidth(int column, double scale_x) const {
  if (column < 0 || column >= column_count()) return 0;
  // Rounds to the nearest unit: 105 pixels at a scale of 1.5 is 157.5 and becomes 158.
  return static_cast<int>(columns_[static_cast<std::size_t>(column)].width * scale_x + 0.5);
}

SheetCellText SheetModel::PrintCellText(int column, int row) const {
  if (row >= 0) return CellText(column, row);
  if (row == -1) return {ColumnName(column), false};
  const std::string family = FamilyName(column);
  if (family.empty()) return {};
  // The name is printed only in the last of adjacent columns of one family. Three members in a row
  // give "\x01", "\x01" and then the name, so the caller can join them into one heading.
  if (column + 1 < column_count() && FamilyName(column + 1) == family) return {"\x01", false};
  return {family, false};
}

}  // namespace tessarin
