// Painting of Sheets and Boards.
#include "view_painting.h"

#include <algorithm>

namespace tessarin {

namespace {

// A raised button face: black frame, light gray face, white highlight at the top and left, gray shadow.
void ButtonFace(Painter& painter, const PixelRect& r) {
  if (r.empty()) return;
  painter.Fill(r, colour::kLightGray);
  painter.Frame(r, colour::kBlack);
  // A smaller face has no room for highlight and shadow inside its frame.
  if (r.width() > 2 && r.height() > 2) {
    painter.Line({r.left + 1, r.top + 1}, {r.right - 1, r.top + 1}, colour::kWhite);
    painter.Line({r.left + 1, r.top + 1}, {r.left + 1, r.bottom - 1}, colour::kWhite);
    painter.Line({r.left + 1, r.bottom - 1}, {r.right - 1, r.bottom - 1}, colour::kGray);
    painter.Line({r.right - 1, r.top + 1}, {r.right - 1, r.bottom - 1}, colour::kGray);
  }
}

// Rectangles that do not overlap give a reversed result: spans 0 to 10 and 20 to 30 yield left 20
// and right 10. The caller therefore tests for an overlap first.
PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

void PaintCell(const SheetModel& sheet, Painter& painter, int pane, int column, int row) {
  const SheetMetrics& m = sheet.metrics();
  const PixelRect cell = sheet.CellRect(pane, column, row);
  if (cell.empty()) return;
  // The pane is part of the test because a split sheet can show one cell in several panes, and
  // only the current pane's copy is marked.
  const bool selected = sheet.has_selection() && sheet.current_pane() == pane && sheet.current_column() == column &&
                        sheet.current_row() == row;
  // The last pixel column and row stay the gray background: the grid lines.
  painter.Fill({cell.left, cell.top, cell.right - 1, cell.bottom - 1}, colour::kWhite);
  const int text_top = cell.top + 1, text_bottom = cell.top + m.text_bottom;
  const PixelRect alpha_box{cell.left + 4, text_top, cell.right - 1, text_bottom};
  if (selected && sheet.editor_open()) {
    // The editor covers the cell; what it holds is drawn as typed text would be.
    painter.Text(alpha_box, sheet.editor_text(), text_flag::kLeft | text_flag::kBottom | text_flag::kClip,
                 colour::kBlack);
  } else if (selected && sheet.typing()) {
    // Typed text: its tail when it is too long.
    std::string_view text = sheet.typed_text();
    // With a box 70 wide and characters 8 wide, 8 fit, so a text of 12 loses its first 4. The
    // inner max avoids a division by zero, the outer one a negative count in a very narrow cell.
    const int fit = std::max(0, alpha_box.width() / std::max(1, m.char_width));
    if (static_cast<int>(text.size()) > fit) text = text.substr(text.size() - static_cast<std::size_t>(fit));
    painter.Text(alpha_box, text, text_flag::kLeft | text_flag::kBottom | text_flag::kClip, colour::kBlack);
  } else {
    const SheetCellText shown = sheet.DisplayText(column, row);
    if (!shown.text.empty()) {
      if (shown.numeric) {
        painter.Text({cell.left + 1, text_top, cell.right - 5, text_bottom}, shown.text,
                     text_flag::kRight | text_flag::kBottom, colour::kBlack);
      } else {
        painter.Text(alpha_box, shown.text, text_flag::kLeft | text_flag::kBottom | text_flag::kClip,
                     colour::kBlack);
      }
    }
  }
  // Drawn last so that neither the fill nor the text covers it. The frame uses the full cell,
  // including the grid line pixels that the white fill left out.
  if (selected) painter.Frame(cell, sheet.active() ? colour::kBlack : colour::kWhite);
}

}  // namespace

// Paints from back to front: background, headers, cells, then scroll bar areas and split bars,
// which must lie over whatever the panes drew. An empty update means the whole client area. Each
// PushClip needs its PopClip, including those inside the loops.
void PaintSheet(const SheetModel& sheet, Painter& painter, PixelRect update) {
  const SheetLayout& l = sheet.layout();
  const SheetMetrics& m = sheet.metrics();
  const PixelRect client{0, 0, l.width - 1, l.height - 1};
  if (update.empty()) update = client;
  painter.PushClip(update);
  painter.Fill(client, colour::kGray);

  // The corner above the row headers and the column headers, two lines high.
  const int hl = m.header_line_height;
  // With a line height of 16 the header covers 0 to 31: family names go in 0 to 15, column names
  // in 16 to 31.
  ButtonFace(painter, {0, 0, m.row_header_width - 1, 2 * hl - 1});
  painter.SetFont(m.header_font);
  for (int half = 0; half < 2; ++half) {
    if (!l.column_half[half]) continue;
    const PixelRect area{l.column_left[half], 0, l.column_right[half], 2 * hl - 1};
    painter.PushClip(area);
    int x = l.column_left[half];
    // Stops once a column would start beyond the right edge. One that starts inside but ends
    // outside is still drawn, and the clip cuts it.
    for (int c = sheet.first_column(half); c < sheet.column_count() && x <= l.column_right[half]; ++c) {
      const int width = sheet.columns()[static_cast<std::size_t>(c)].width;
      const PixelRect face{x, hl, x + width - 1, 2 * hl - 1};
      ButtonFace(painter, face);
      painter.Text({face.left + 2, face.top, face.right - 2, face.bottom}, sheet.ColumnName(c),
                   text_flag::kCentre | text_flag::kVerticalCentre | text_flag::kClip, colour::kBlack);
      // The family name once over a run of its members.
      const std::string family = sheet.FamilyName(c);
      // The first visible column always starts a run, so a family scrolled partly out of view
      // keeps its name. That test also comes first so that column c - 1 is not asked for when c is
      // 0.
      if (!family.empty() && (c == sheet.first_column(half) || sheet.FamilyName(c - 1) != family)) {
        int run_right = x + width - 1;
        // The run is followed past the visible edge. For families A, A, B the face of A spans two
        // columns, the second A draws nothing here, and B starts its own.
        for (int next = c + 1; next < sheet.column_count() && sheet.FamilyName(next) == family; ++next) {
          run_right += sheet.columns()[static_cast<std::size_t>(next)].width;
        }
        const PixelRect top{x, 0, run_right, hl - 1};
        ButtonFace(painter, top);
        // The text box ends at the visible edge, so the name is centred in the part that can be
        // seen. A run from 50 to 400 in a half that ends at 300 gets text from 52 to 298.
        painter.Text({top.left + 2, top.top, std::min(top.right, l.column_right[half]) - 2, top.bottom}, family,
                     text_flag::kCentre | text_flag::kVerticalCentre | text_flag::kClip, colour::kBlack);
      } else if (family.empty()) {
        ButtonFace(painter, {x, 0, x + width - 1, hl - 1});
      }
      x += width;
    }
    painter.PopClip();
  }

  // Row headers and body panes.
  for (int row_half = 0; row_half < 2; ++row_half) {
    if (!l.row_half[row_half]) continue;
    const PixelRect headers{0, l.row_top[row_half], m.row_header_width - 1, l.row_bottom[row_half]};
    painter.PushClip(headers);
    painter.SetFont(m.header_font);
    // Rows count from 0 and kSheetMaxRow itself is still shown; the label is one higher than the
    // index.
    for (int r = sheet.first_row(row_half), y = l.row_top[row_half]; y <= l.row_bottom[row_half] && r <= kSheetMaxRow;
         ++r, y += m.row_height) {
      const PixelRect face{0, y, m.row_header_width - 1, y + m.row_height - 1};
      ButtonFace(painter, face);
      painter.Text(face, std::to_string(r + 1), text_flag::kCentre | text_flag::kVerticalCentre, colour::kBlack);
    }
    painter.PopClip();
    for (int half = 0; half < 2; ++half) {
      // Panes are numbered from 1, row half first: row half 1 with column half 0 is pane 3.
      const int pane = row_half * 2 + half + 1;
      if (!l.pane_shown(pane)) continue;
      const PixelRect area = l.pane_rect(pane);
      // Besides saving work, this makes sure that Intersect below gets rectangles that overlap.
      if (!area.intersects(update)) continue;
      painter.PushClip(Intersect(area, update));
      painter.SetFont(m.cell_font);
      for (int r = sheet.first_row(row_half), y = l.row_top[row_half]; y <= l.row_bottom[row_half] && r <= kSheetMaxRow;
           ++r, y += m.row_height) {
        for (int c = sheet.first_column(half); c < sheet.column_count(); ++c) {
          const std::optional<int> x = sheet.ColumnX(pane, c);
          // Columns run from left to right, so the first one without a position in this pane ends
          // the row.
          if (!x) break;
          PaintCell(sheet, painter, pane, c, r);
        }
      }
      painter.PopClip();
    }
  }

  // Split bars and split boxes: black frames filled light, beside the scroll bars.
  const int vx = l.width - m.scroll_width + 1;
  const int hy = l.height - m.scroll_height;
  painter.Fill({vx, 0, l.width - 1, hy - 1}, colour::kLightGray);
  painter.Fill({0, hy, vx - 1, l.height - 1}, colour::kLightGray);
  painter.Fill({vx, hy, l.width - 1, l.height - 1}, colour::kBlack);
  // A split of 0 means there is none, and only a small box at the start of the scroll bar area is
  // drawn. Otherwise a bar kSheetSplitBar thick crosses the whole client at the split. The column
  // box below follows the same rule.
  const PixelRect row_box = sheet.row_split() != 0
                                ? PixelRect{0, sheet.row_split(), l.width - 1, sheet.row_split() + kSheetSplitBar - 1}
                                : PixelRect{vx, 0, l.width - 1, 4};
  const PixelRect column_box =
      sheet.column_split() != 0
          ? PixelRect{sheet.column_split(), 0, sheet.column_split() + kSheetSplitBar - 1, l.height - 1}
          : PixelRect{0, hy, 4, l.height - 1};
  for (const PixelRect& box : {row_box, column_box}) {
    painter.Fill(box, colour::kSplitBox);
    painter.Frame(box, colour::kBlack);
  }
  painter.PopClip();
}

// Turns the update rectangle into a range of whole cells, clears that block, then draws each
// cell's text and its right and bottom lines.
void PaintBoard(BoardModel& board, Painter& painter, PixelRect update) {
  const BoardMetrics& m = board.metrics();
  const int w = m.cell_width, h = m.cell_height;
  const WindowExtent natural = board.NaturalSize();
  if (update.empty()) update = {0, 0, natural.width, natural.height};
  // Partly exposed cells are drawn whole.
  const PixelRect shrunk{update.left + 1, update.top + 1, update.right - 2, update.bottom - 2};
  // The clamp handles updates that reach outside the board. The inner max keeps the upper limit at
  // 0 or more for an empty board, since std::clamp needs limits in order.
  const int c0 = std::clamp(shrunk.left / w, 0, std::max(0, board.columns() - 1));
  const int c1 = std::clamp(shrunk.right / w, 0, std::max(0, board.columns() - 1));
  const int r0 = std::clamp(shrunk.top / h, 0, std::max(0, board.rows() - 1));
  const int r1 = std::clamp(shrunk.bottom / h, 0, std::max(0, board.rows() - 1));
  painter.Fill({c0 * w, r0 * h, (c1 + 1) * w - 1, (r1 + 1) * h - 1}, colour::kWhite);
  // The second condition matters for an empty board, where r1 is 0 although there is no row 0.
  for (int r = r0; r <= r1 && r < board.rows(); ++r) {
    for (int c = c0; c <= c1 && c < board.columns(); ++c) {
      const BoardCell cell = board.Cell(r, c);
      // The font must be set before MeasureText below, because bold and normal text differ in
      // width.
      painter.SetFont(cell.bold ? m.bold_font : m.normal_font);
      PixelRect box = board.CellTextRect(r, c);
      int alignment = cell.alignment;
      // Text that is too wide is set to the left, so its beginning stays readable and the clip
      // cuts the end.
      if (painter.MeasureText(cell.text).width > box.width()) alignment = 0;
      if (alignment != 1) box.right -= 2;
      box.bottom -= 1;
      const unsigned horizontal = alignment == 0 ? text_flag::kLeft : alignment == 1 ? text_flag::kCentre : text_flag::kRight;
      painter.Text(box, cell.text, horizontal | text_flag::kBottom | text_flag::kClip,
                   cell.negative ? colour::kRed : colour::kBlack);
      const int right = c * w + w - 1, bottom = r * h + h - 1;
      // The line starts one pixel early to meet the line of the cell above: with height 20, row 2
      // draws from 39 to 59. The horizontal line comes second and so decides the colour of the
      // shared corner.
      painter.Line({right, r * h - 1}, {right, bottom}, cell.strong_right ? colour::kBlack : colour::kGray);
      painter.Line({c * w - 1, bottom}, {right, bottom}, cell.strong_bottom ? colour::kBlack : colour::kGray);
    }
  }
  // Inverting works on the pixels already there, so it has to follow all cells and lines.
  if (board.selected() >= 0) painter.Invert(board.FamilyLineRect(board.selected()));
}

}  // namespace tessarin
