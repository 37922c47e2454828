// The Sheet model with fixed metrics: layout and split snapping, moves and scroll clamps, typing and write-back of
// every type, stale columns after CLEAR, family headers, the '#' overflow, the double-click event, the print
// queries, and what the painter is asked to draw.
#include "sheet_model.h"

#include <gtest/gtest.h>

#include <string>

#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"
#include "view_painting.h"

namespace tessarin {
namespace {

// Metrics of a sheet measured with round numbers: 8-pixel characters, 20-pixel rows.
SheetMetrics FixedMetrics() {
  SheetMetrics m;
  m.char_width = 8;
  m.text_bottom = 17;
  m.row_height = 20;
  m.header_line_height = 15;
  m.row_header_width = 42;
  m.scroll_width = 16;
  m.scroll_height = 16;
  m.screen_width = 1024;
  return m;
}

class SheetModelTest : public ::testing::Test {
 protected:
  SheetModelTest() : session(print_log, error_log, boxes) {}

  void Run(const std::string& text) { ASSERT_TRUE(session.RunProgramText("t.tsn", text)) << LastError(); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }
  ValueStore& store() { return session.interpreter().store(); }
  ValueId Var(const std::string& name) { return store().LookupName(name, -1, ValueStore::Lookup::FindOnly); }
  ValueId Member(const std::string& family, const std::string& member) {
    return store().FindMember(Var(family), member, false);
  }
  SheetModel& MakeSheet(int width = 600, int height = 400) {
    sheet = std::make_unique<SheetModel>(store(), session.formats(), boxes, FixedMetrics(),
                                         &session.interpreter().system().century_split);
    sheet->Resize(width, height);
    return *sheet;
  }
  void Add(std::initializer_list<ValueId> ids) {
    for (ValueId id : ids) ASSERT_TRUE(sheet->AddOrRefresh(id, std::nullopt));
    sheet->ColumnsChanged();
  }
  std::string Cell(int column, int row) { return sheet->DisplayText(column, row).text; }
  void TypeText(const std::string& text) {
    for (char c : text) sheet->Type(c);
  }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
  std::unique_ptr<SheetModel> sheet;
};

TEST_F(SheetModelTest, LayoutHalvesAndSplitSnapping) {
  SheetModel& s = MakeSheet(600, 400);
  const SheetLayout& l = s.layout();
  EXPECT_EQ(l.column_left[0], 42);
  EXPECT_EQ(l.column_right[0], 600 - 16);
  EXPECT_EQ(l.row_top[0], 30);
  EXPECT_EQ(l.row_bottom[0], 400 - 16);
  EXPECT_FALSE(l.pane_shown(2));
  // Column split limits: [8 + 10 + 42, 600 - 8 - 10 - 16] = [60, 566]; row split [30 + 20, 400 - 20 - 16 - 1].
  struct Case {
    int x;
    int snapped;
  };
  for (const Case& c : {Case{49, 0}, Case{50, 60}, Case{60, 60}, Case{300, 300}, Case{576, 566}, Case{577, 0}}) {
    EXPECT_EQ(s.SnapColumnSplit(c.x), c.snapped) << c.x;
  }
  for (const Case& c : {Case{39, 0}, Case{40, 50}, Case{200, 200}, Case{373, 363}, Case{374, 0}}) {
    EXPECT_EQ(s.SnapRowSplit(c.x), c.snapped) << c.x;
  }
  s.SetColumnSplit(300);
  s.SetRowSplit(200);
  EXPECT_EQ(l.column_right[0], 299);
  EXPECT_EQ(l.column_left[1], 304);
  EXPECT_EQ(l.row_bottom[0], 199);
  EXPECT_EQ(l.row_top[1], 204);
  EXPECT_TRUE(l.pane_shown(4));
  // A client smaller than the minimum is laid out at the minimum.
  s.SetColumnSplit(0);
  s.Resize(10, 10);
  EXPECT_EQ(l.width, 12 * 8 + 10 + 42 + 16 - 2);
  EXPECT_EQ(l.height, 20 + 30 + 16 - 2);
}

TEST_F(SheetModelTest, UpdateWidthsAndRefresh) {
  Run("x = 1\ny = 2\n");
  SheetModel& s = MakeSheet();
  EXPECT_EQ(s.WidthFromModifier(0.5), 12 * 8 + 10);
  EXPECT_EQ(s.WidthFromModifier(1), 8 + 10);
  EXPECT_EQ(s.WidthFromModifier(1e6), 1024 + 1 - 42 - 16);
  ASSERT_TRUE(s.AddOrRefresh(Var("x"), 50));
  ASSERT_TRUE(s.AddOrRefresh(Var("x"), std::nullopt));  // refresh keeps the width
  EXPECT_EQ(s.column_count(), 1);
  EXPECT_EQ(s.columns()[0].width, 50);
  ASSERT_TRUE(s.AddOrRefresh(Var("x"), 70));
  EXPECT_EQ(s.columns()[0].width, 70);
  // The column array grows by ten.
  for (int i = 0; i < 11; ++i) {
    Run("v" + std::to_string(i) + " = 1\n");
    ASSERT_TRUE(s.AddOrRefresh(Var("v" + std::to_string(i)), std::nullopt));
  }
  EXPECT_EQ(s.column_capacity(), 20u);
}

TEST_F(SheetModelTest, MovesKeysAndScrollClamps) {
  Run("a[1:50] = 1\nx = 3\nb[3:5] = 2\n");
  SheetModel& s = MakeSheet(600, 400);
  Add({Var("a"), Var("x"), Var("b")});
  ASSERT_TRUE(s.has_selection());
  EXPECT_EQ(s.current_column(), 0);
  s.Key(SheetKey::Down, false, false, false);
  s.Key(SheetKey::Down, false, false, false);
  EXPECT_EQ(s.current_row(), 2);
  // A scalar column always selects row 0; back in the array column the remembered row returns.
  s.Key(SheetKey::Tab, false, false, false);
  EXPECT_EQ(s.current_column(), 1);
  EXPECT_EQ(s.current_row(), 0);
  s.Key(SheetKey::Tab, true, false, false);
  EXPECT_EQ(s.current_row(), 2);
  s.Key(SheetKey::Up, false, false, false);
  s.Key(SheetKey::Up, false, false, false);
  s.Key(SheetKey::Up, false, false, false);
  EXPECT_EQ(s.current_row(), 0);  // never above row 0
  s.Key(SheetKey::End, false, false, false);
  EXPECT_EQ(s.current_row(), 49);
  // The selected row is scrolled into view, roughly centred.
  const int visible = s.VisibleRows(0);
  EXPECT_EQ(visible, (400 - 16 - 30 + 1 + 3) / 20);
  EXPECT_LE(s.first_row(0), 49);
  EXPECT_GT(s.first_row(0) + visible, 49);
  s.Key(SheetKey::Home, false, true, false);
  EXPECT_EQ(s.current_column(), 0);
  EXPECT_EQ(s.current_row(), 0);
  s.Key(SheetKey::End, false, true, false);
  EXPECT_EQ(s.current_column(), 2);
  EXPECT_EQ(s.current_row(), 49);
  s.Key(SheetKey::Home, false, false, false);
  EXPECT_EQ(s.current_row(), 2);  // b's first valid element is 3
  s.Key(SheetKey::Right, false, false, false);
  EXPECT_EQ(s.current_column(), 2);  // clamped to the last column
  // Scrolling: the first row is held in 0..32766 and the first column in the columns there are.
  s.ScrollHalf(0, 0, -5, -100);
  EXPECT_EQ(s.first_row(0), 0);
  EXPECT_EQ(s.first_column(0), 0);
  s.ScrollHalf(0, 0, 10, 40000);
  EXPECT_EQ(s.first_row(0), 32766);
  EXPECT_EQ(s.first_column(0), 2);
  s.ScrollBar(true, 0, SheetModel::ScrollCode::Thumb, 5);
  EXPECT_EQ(s.first_row(0), 5);
  s.ScrollBar(true, 0, SheetModel::ScrollCode::PageDown);
  EXPECT_EQ(s.first_row(0), 5 + visible - 1);
  // With ScrollLock the keys scroll instead of moving the selection.
  const int row = s.current_row();
  s.Key(SheetKey::Down, false, false, true);
  EXPECT_EQ(s.current_row(), row);
  EXPECT_EQ(s.first_row(0), 5 + visible);
}

TEST_F(SheetModelTest, WriteBackOfEveryType) {
  Run("r = 1\ni = 2\nt = \"old\"\nd = StrToDate(\"1-Jan-1990\")\nv[1:5] = 1\nw[1:2] = {\"a\", \"b\"}\n");
  SheetModel& s = MakeSheet();
  Add({Var("r"), Var("i"), Var("t"), Var("d"), Var("v"), Var("w")});
  struct Case {
    int column;
    int row;
    const char* typed;
    const char* shown;  // the cell afterwards
  };
  const Case cases[] = {
      {0, 0, "abc", "1.0000"},           // letters only: nothing written
      {0, 0, "x-1.5e2", "-150.0000"},    // the number starts at the minus sign
      {1, 0, ".25", "0.2500"},            // an integer-held real takes a real
      {2, 0, "new text", "new text"},
      {3, 0, "2-Feb-1991", "02/02/91"},
      {3, 0, "not a date", "02/02/91"},
      {4, 9, "7", "7.0000"},              // row 10 of 1..5: element 10, rows 6..10 valid
      {5, 3, "d", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(s.Select(1, c.column, c.row));
    TypeText(c.typed);
    ASSERT_TRUE(s.WriteBack());
    EXPECT_EQ(Cell(c.column, c.row), c.shown);
  }
  EXPECT_EQ(store().desc(Var("v")).end_valid, 10);
  EXPECT_EQ(Cell(4, 7), "0.0000");
  EXPECT_EQ(s.row_count(), 10);
  EXPECT_EQ(store().Text(Var("t")), "new text");
  EXPECT_EQ(store().GetAlphaElement(Var("w"), 3), "");
  EXPECT_EQ(store().GetAlphaElement(Var("w"), 4), "d");
  // The editor writes only when its text was changed.
  ASSERT_TRUE(s.Select(1, 0, 0));
  ASSERT_TRUE(s.OpenEditor());
  EXPECT_EQ(s.editor_text(), "  -150.0000");
  s.Key(SheetKey::Escape, false, false, false);
  EXPECT_FALSE(s.editor_open());
  ASSERT_TRUE(s.OpenEditor());
  s.SetEditorText("42");
  s.Key(SheetKey::Enter, false, false, false);
  EXPECT_EQ(store().NumberOf(Var("r")), 42);
  // Typed text goes into the editor as changed text.
  TypeText("9");
  ASSERT_TRUE(s.OpenEditor());
  EXPECT_EQ(s.editor_text(), "9");
}

TEST_F(SheetModelTest, TypingLimitsAndRefusedWrites) {
  Run("t = \"keep\"\nv[1:8189] = 1\n");
  SheetModel& s = MakeSheet();
  Add({Var("t"), Var("v")});
  TypeText(std::string(256, 'x'));
  EXPECT_EQ(s.typed_text().size(), 255u);
  EXPECT_EQ(boxes.beep_count(), 1);
  s.Key(SheetKey::Escape, false, false, false);
  EXPECT_FALSE(s.typing());
  // Text over 255 characters from the editor is refused and nothing is lost.
  ASSERT_TRUE(s.OpenEditor());
  s.SetEditorText(std::string(300, 'y'));
  EXPECT_FALSE(s.Move(1, 0));
  EXPECT_EQ(s.current_column(), 0);
  EXPECT_EQ(store().Text(Var("t")), "keep");
  s.Discard();
  // Element 0 of an array already holding 8189 elements would make it too large.
  ASSERT_TRUE(s.Select(1, 1, 8189));
  TypeText("5");
  EXPECT_FALSE(s.Move(0, -1));
  EXPECT_EQ(boxes.last_alert_text(), "Unable to add entry to column.  Array too large.");
  EXPECT_EQ(store().desc(Var("v")).end_valid, 8189);
  EXPECT_EQ(s.current_row(), 8189);  // the selection stays with the typed text
  EXPECT_TRUE(s.typing());
}

TEST_F(SheetModelTest, StaleColumnsAfterClear) {
  Run("x = 1\ny = 2\nz = 3\n");
  SheetModel& s = MakeSheet();
  Add({Var("x"), Var("y"), Var("z")});
  ASSERT_TRUE(s.Select(1, 1, 0));
  TypeText("5");
  Run("CLEAR y\ny = 7\n");  // y has a new lifetime: its column is stale
  EXPECT_EQ(Cell(1, 0), "");
  EXPECT_TRUE(s.ColumnStale(1));
  // A value typed meanwhile is refused with the warning, and the variable keeps its value.
  ASSERT_TRUE(s.WriteBack());
  EXPECT_EQ(boxes.last_alert_text(), "Variable in this column has been removed or changed.");
  EXPECT_EQ(store().NumberOf(Var("y")), 7);
  // Moves pass over stale columns.
  ASSERT_TRUE(s.Select(1, 0, 0));
  s.Key(SheetKey::Right, false, false, false);
  EXPECT_EQ(s.current_column(), 2);
  EXPECT_TRUE(s.DropStaleColumns());
  EXPECT_EQ(s.column_count(), 2);
  EXPECT_EQ(s.current_column(), 1);
  EXPECT_EQ(s.FullName(1), "z");
}

TEST_F(SheetModelTest, FamilyHeadersOverflowAndPrintQueries) {
  Run("f.b = 1\nf.c = 12345.678\ng.d = 2\nx = 3\n");
  SheetModel& s = MakeSheet();
  Add({Member("f", "b"), Member("f", "c"), Member("g", "d"), Var("x")});
  EXPECT_EQ(s.ColumnName(0), "b");
  EXPECT_EQ(s.FamilyName(0), "f");
  EXPECT_EQ(s.FullName(1), "f.c");
  struct Case {
    int column;
    int row;
    std::string text;
  };
  for (const Case& c : {Case{0, -2, "\x01"}, Case{1, -2, "f"}, Case{2, -2, "g"}, Case{3, -2, ""}, Case{3, -1, "x"},
                        Case{1, 0, " 12345.6780"}}) {
    EXPECT_EQ(s.PrintCellText(c.column, c.row).text, c.text) << c.column << " " << c.row;
  }
  EXPECT_TRUE(s.PrintCellText(1, 0).numeric);
  EXPECT_FALSE(s.PrintCellText(1, -1).numeric);
  EXPECT_EQ(s.PrintColumnWidth(0, 2.5), static_cast<int>(106 * 2.5 + 0.5));
  // An 80-pixel column holds (4 + 74) / 8 = 9 characters: the 10 of the number become 9 '#'.
  s.SetColumnWidth(1, 80);
  EXPECT_EQ(Cell(1, 0), std::string(9, '#'));
  s.SetColumnWidth(1, 106);
  EXPECT_EQ(Cell(1, 0), "12345.6780");
  // Never more than 40 '#'.
  Run("f.c = 1e100\nSetFormat(f.c, String$(130, \"#\"))\n");
  ASSERT_TRUE(s.AddOrRefresh(Member("f", "c"), 500));  // 62 characters fit, the number has 101
  EXPECT_EQ(Cell(1, 0), std::string(40, '#'));
}

TEST_F(SheetModelTest, DoubleClickOnTheSelectedValidCell) {
  Run("f.b[1:3] = 1\nx = 2\n");
  SheetModel& s = MakeSheet();
  Add({Member("f", "b"), Var("x")});
  const PixelRect cell = s.CellRect(1, 0, 2);
  // The first click of the pair selects, the second finds the cell selected.
  EXPECT_FALSE(s.DoubleClick(cell.left + 3, cell.top + 3));
  std::optional<SheetClickEvent> event = s.DoubleClick(cell.left + 3, cell.top + 3);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->column, 1);
  EXPECT_EQ(event->row, 3);
  EXPECT_EQ(event->name, "f.b");
  // An invalid cell gives no event.
  const PixelRect below = s.CellRect(1, 0, 5);
  s.Click(below.left + 3, below.top + 3);
  EXPECT_FALSE(s.DoubleClick(below.left + 3, below.top + 3));
}

TEST_F(SheetModelTest, PaintsCellsHeadersAndSelection) {
  Run("f.b[1:2] = {1, -2}\nf.c[1:2] = {\"one\", \"two\"}\n");
  SheetModel& s = MakeSheet(400, 200);
  Add({Member("f", "b"), Member("f", "c")});
  s.set_active(true);
  HeadlessFontDevice device;
  RecordingPainter painter(device);
  PaintSheet(s, painter);
  const std::vector<std::string> texts = painter.Texts();
  // The family name once over both members, the member names, row numbers and the values.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "f"), 1);
  for (const char* text : {"b", "c", "1", "2", "1.0000", "-2.0000", "one", "two"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  }
  // A number is right-aligned in x0 + 1 .. x1 - 5, a text left-aligned in x0 + 4 .. x1 - 1 and clipped.
  const PixelRect first = s.CellRect(1, 0, 0);
  const PixelRect second = s.CellRect(1, 1, 0);
  for (const RecordingPainter::Operation& op : painter.OfKind("text")) {
    if (op.text == "1.0000") {
      EXPECT_EQ(op.rect, (PixelRect{first.left + 1, first.top + 1, first.right - 5, first.top + 17}));
      EXPECT_EQ(op.flags, text_flag::kRight | text_flag::kBottom);
    }
    if (op.text == "one") {
      EXPECT_EQ(op.rect, (PixelRect{second.left + 4, second.top + 1, second.right - 1, second.top + 17}));
      EXPECT_EQ(op.flags & text_flag::kClip, text_flag::kClip);
    }
  }
  // The selected cell's frame is black while the sheet is active.
  bool framed = false;
  for (const RecordingPainter::Operation& op : painter.OfKind("frame")) {
    framed |= op.rect == first && op.colour == colour::kBlack;
  }
  EXPECT_TRUE(framed);
  // Typed text replaces the cell's value.
  TypeText("abc");
  painter.Clear();
  PaintSheet(s, painter);
  const std::vector<std::string> typed = painter.Texts();
  EXPECT_NE(std::find(typed.begin(), typed.end(), "abc"), typed.end());
  EXPECT_EQ(std::find(typed.begin(), typed.end(), "1.0000"), typed.end());
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

class SheetsFamilyTest : public ::testing::Test {
 protected:
  SheetsFamilyTest() : session(print_log, error_log, boxes) {}
  bool Run(const std::string& text) { return session.RunProgramText("t.tsn", text); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }
  ToolRecord* Sheet(int number) { return session.tools().Find(ToolKind::Sheet, static_cast<std::int16_t>(number), 0); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

TEST_F(SheetsFamilyTest, EditsReachTheProgramAndDoubleClicksRunTheSetProc) {
  ASSERT_TRUE(Run("PROC OnCell(v, data)\n  PRINT v[1]; v[3]; v[4]; v[5]; v[6]; data[3]\nEND PROC\n"
                  "f.b[1:3] = {1, 2, 3}\nSheetNew(4, f)\nSheetSetProc(OnCell)\n"))
      << LastError();
  ToolRecord* tool = Sheet(4);
  ASSERT_NE(tool, nullptr);
  const ToolId id = tool->id;
  SheetModel* sheet = session.sheets().Model(id);
  ASSERT_NE(sheet, nullptr);
  sheet->Resize(400, 300);
  // The user types into row 2 and moves on: the program sees the new value.
  ASSERT_TRUE(sheet->Select(1, 0, 1));
  for (char c : std::string("20")) sheet->Type(c);
  sheet->Key(SheetKey::Enter, false, false, false);
  ASSERT_TRUE(Run("PRINT f.b[2]\n"));
  ASSERT_FALSE(print_log.lines.empty());
  EXPECT_EQ(print_log.lines.back(), "    20.0000");
  // A double click on the selected cell hands column, row and the variable to the procedure.
  const PixelRect cell = sheet->CellRect(1, 0, 2);
  session.sheets().DoubleClick(id, cell.left + 2, cell.top + 2);
  session.sheets().DoubleClick(id, cell.left + 2, cell.top + 2);
  EXPECT_EQ(print_log.lines.back(), "     2.0000     4.0000   128.0000     1.0000     3.0000     3.0000");

  // A procedure that closes the very sheet: the sheet is gone afterwards and nothing touches it.
  ASSERT_TRUE(Run("PROC Closer(v, data)\n  SheetControl(_Close)\nEND PROC\nSheetSetProc(Closer)\n")) << LastError();
  session.sheets().DoubleClick(id, cell.left + 2, cell.top + 2);
  EXPECT_EQ(Sheet(4), nullptr);
  EXPECT_EQ(session.sheets().Model(id), nullptr);
}

TEST_F(SheetsFamilyTest, TheCloseEventReachesATwoParameterProcedure) {
  // The procedure says it handled the close (element 7 of the event vector set to 0), so the sheet stays.
  ASSERT_TRUE(Run("PROC Keep(v, data)\n  PRINT v[1]; \"|\"; data; \"|\"\n  v[7] = 0\nEND PROC\n"
                  "SheetNew(2)\nSheetSetProc(Keep)\n"))
      << LastError();
  const ToolId id = Sheet(2)->id;
  session.sheets().UserClose(id);
  ASSERT_FALSE(print_log.lines.empty()) << LastError();
  EXPECT_EQ(print_log.lines.back(), "     1.0000||");
  EXPECT_NE(Sheet(2), nullptr);
}

TEST_F(SheetsFamilyTest, UserCloseWritesBackFirst) {
  ASSERT_TRUE(Run("x = 1\nSheetNew(2, x)\n")) << LastError();
  const ToolId id = Sheet(2)->id;
  SheetModel* sheet = session.sheets().Model(id);
  sheet->Type('7');
  session.sheets().UserClose(id);
  EXPECT_EQ(Sheet(2), nullptr);
  ASSERT_TRUE(Run("PRINT x\n"));
  EXPECT_EQ(print_log.lines.back(), "     7.0000");
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(SheetModelTest, MouseTargetsAndColumnFormats) {
  Run("x = 2.5\ny[1:2] = {3, 4}\n");
  SheetModel& s = MakeSheet(600, 400);
  Add({Var("x"), Var("y")});
  // Split boxes count only while the sheet is active.
  EXPECT_EQ(s.SplitBarAt(590, 2), SheetModel::SplitBar::None);
  s.set_active(true);
  EXPECT_EQ(s.SplitBarAt(590, 2), SheetModel::SplitBar::Row);
  EXPECT_EQ(s.SplitBarAt(2, 390), SheetModel::SplitBar::Column);
  EXPECT_EQ(s.SplitBarAt(300, 200), SheetModel::SplitBar::None);
  s.SetColumnSplit(300);
  EXPECT_EQ(s.SplitBarAt(301, 390), SheetModel::SplitBar::Column);
  EXPECT_EQ(s.SplitBarAt(301, 100), SheetModel::SplitBar::None);  // far from the scroll bar
  s.SetColumnSplit(0);
  // Column x spans 42..147: its right edge is found from 10 pixels left or right of it.
  EXPECT_EQ(s.HeaderColumnAt(100, 20), 0);
  EXPECT_EQ(s.HeaderColumnAt(100, 5), -1);  // the upper line holds family names
  EXPECT_EQ(s.ColumnEdgeAt(150, 20), 0);
  EXPECT_EQ(s.ColumnEdgeAt(100, 20), -1);
  EXPECT_EQ(s.ColumnEdgeDrag(0, 55, 20), std::nullopt);  // narrower than one character and the padding
  EXPECT_EQ(s.ColumnEdgeDrag(0, 200, 20), 200);
  // The format dialog: the type's formats, a sample of the variable, and OK.
  EXPECT_EQ(s.ColumnFormatChoice(0), 0);
  EXPECT_EQ(s.FormatSample(0, "##.#"), " 2.5");
  EXPECT_EQ(s.FormatSample(1, "#.##"), "3.00");  // the first valid element of an array
  EXPECT_EQ(s.FormatSample(0, ""), "");
  EXPECT_FALSE(s.ApplyColumnFormat(0, "&&", session.formats()));
  EXPECT_EQ(boxes.last_alert_text(), "Invalid format.");
  ASSERT_TRUE(s.ApplyColumnFormat(0, "##.#", session.formats()));
  EXPECT_EQ(Cell(0, 0), "2.5");
  EXPECT_EQ(store().format_ref(Var("x")), s.columns()[0].format);  // the variable takes the format too
  const std::vector<std::string> formats = s.ColumnFormats(0);
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[static_cast<std::size_t>(s.ColumnFormatChoice(0))], "##.#");
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(SheetModelTest, RandomKeysSplitsAndEditsKeepTheSheetConsistent) {
  Run("a[1:30] = 1\nx = 2\nt = \"x\"\nb[5:9] = {\"a\", \"b\", \"c\", \"d\", \"e\"}\nf.m = 1\nf.n[1:3] = 2\n");
  SheetModel& s = MakeSheet(500, 300);
  Add({Var("a"), Var("x"), Var("t"), Var("b"), store().FindMember(Var("f"), "m", false),
       store().FindMember(Var("f"), "n", false)});
  std::uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
  };
  for (int step = 0; step < 4000; ++step) {
    switch (next(9)) {
      case 0:
      case 1:
      case 2:
        s.Key(static_cast<SheetKey>(next(12)), next(2), next(2), next(4) == 0);
        break;
      case 3:
        s.Type(static_cast<char>(next(3) == 0 ? '\b' : "0123456789.-ab"[next(14)]));
        break;
      case 4:
        s.SetColumnSplit(next(520));
        s.SetRowSplit(next(320));
        break;
      case 5:
        s.Resize(100 + next(600), 60 + next(400));
        break;
      case 6:
        s.ScrollBar(next(2), next(2), static_cast<SheetModel::ScrollCode>(next(5)), next(40000));
        break;
      case 7:
        s.Click(next(700), next(500));
        break;
      case 8:
        if (s.editor_open()) s.SetEditorText(std::to_string(next(100)));
        else s.OpenEditor();
        break;
    }
    ASSERT_TRUE(s.has_selection() || s.column_count() == 0);
    ASSERT_GE(s.current_column(), 0);
    ASSERT_LT(s.current_column(), s.column_count());
    ASSERT_GE(s.current_row(), 0);
    ASSERT_LE(s.current_row(), kSheetMaxRow);
    ASSERT_TRUE(s.layout().pane_shown(s.current_pane()));
    for (int half = 0; half < 2; ++half) {
      ASSERT_GE(s.first_row(half), 0);
      ASSERT_LE(s.first_row(half), kSheetMaxRow);
      ASSERT_GE(s.first_column(half), 0);
      ASSERT_LT(s.first_column(half), s.column_count());
    }
    ASSERT_LE(store().desc(Var("a")).element_count(), kMaxElements);
  }
  HeadlessFontDevice device;
  RecordingPainter painter(device);
  PaintSheet(s, painter);
  EXPECT_FALSE(painter.operations().empty());
}

}  // namespace
}  // namespace tessarin
