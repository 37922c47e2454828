// The Sheet and Board widgets and the dialogs on Qt's offscreen platform: typing into a cell, the F2 editor, a
// double click that runs the SetProc (and one whose SetProc closes the sheet), the column format dialog and the
// StdFont dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "board_widget.h"
#include "column_format_dialog.h"
#include "frame_window.h"
#include "headless_message_boxes.h"
#include "log_sink.h"
#include "session.h"
#include "sheet_widget.h"
#include "std_font_dialog.h"

namespace tessarin {
namespace {

// Collects log output for the checks. Text can arrive in several pieces, so it gathers in `line`
// and becomes an entry in `lines` only at EndLine; text without a line end is not seen by
// LastPrinted or LastError.
class Lines final : public LogSink {
 public:
  void AppendText(std::string_view text) override { line += text; }
  void EndLine() override {
    lines.push_back(line);
    line.clear();
  }
  std::vector<std::string> lines;
  std::string line;
};

// GoogleTest builds a new fixture for each test, so tools, variables and logs do not carry over.
// Members are destroyed in reverse order of declaration: the session goes first, while the logs,
// message boxes and fonts it was given still exist. Keep it declared last.
class WidgetsTest : public ::testing::Test {
 protected:
  WidgetsTest() : session(print_log, error_log, boxes) { session.font_service().set_screen(fonts); }

  bool Run(const std::string& text) { return session.RunProgramText("t.tsn", text); }
  std::string LastPrinted() const { return print_log.lines.empty() ? "" : print_log.lines.back(); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }
  // Finds a tool by the number a program gave it. The answer is 0 when there is none, which the
  // double click test uses to show that a sheet has gone.
  ToolId Tool(ToolKind kind, int number) {
    ToolRecord* tool = session.tools().Find(kind, static_cast<std::int16_t>(number), 0);
    return tool != nullptr ? tool->id : 0;
  }
  // The program that makes the sheet must have run first, because the widget is tied to the tool's
  // id at construction. The widget is shown and given the focus before it is returned, so a test
  // can send keys at once. The caller owns it, and as a local of the test body it goes before the
  // session it refers to.
  std::unique_ptr<SheetWidget> ShowSheet(int number) {
    auto widget = std::make_unique<SheetWidget>(session.sheets(), Tool(ToolKind::Sheet, number), fonts,
                                                session.formats());
    widget->resize(500, 300);
    widget->show();
    widget->setFocus();
    return widget;
  }
  // Takes the cell's place from the model, so the tests hold no pixel positions that depend on the
  // font. The middle of the rectangle keeps the click clear of the cell's borders.
  QPoint CellCentre(SheetWidget& widget, int column, int row) {
    SheetModel* m = session.sheets().Model(widget.id());
    const PixelRect r = m->CellRect(1, column, row);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  QtFontDevice fonts;  // outlives the session, whose font table deletes its fonts on it
  Lines print_log;
  Lines error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

// Tab writes 42 to x and moves on to the column of a, so the two Down keys lead from a[1] to a[3].
// Escape drops the 9 but stays on the cell; if the 9 were kept, the text that follows would not
// read as -7.5.
TEST_F(WidgetsTest, TypingIntoACellWritesTheVariable) {
  ASSERT_TRUE(Run("x = 1\na[1:3] = {1, 2, 3}\nSheetNew(1, x, a)\n")) << LastError();
  std::unique_ptr<SheetWidget> widget = ShowSheet(1);
  QTest::keyClicks(widget.get(), "42");
  QTest::keyClick(widget.get(), Qt::Key_Tab);
  ASSERT_TRUE(Run("PRINT x\n"));
  EXPECT_EQ(LastPrinted(), "    42.0000");
  // Down twice and a value into the third element; Esc throws typed text away.
  QTest::keyClick(widget.get(), Qt::Key_Down);
  QTest::keyClick(widget.get(), Qt::Key_Down);
  QTest::keyClicks(widget.get(), "9");
  QTest::keyClick(widget.get(), Qt::Key_Escape);
  QTest::keyClicks(widget.get(), "-7.5");
  QTest::keyClick(widget.get(), Qt::Key_Return);
  ASSERT_TRUE(Run("PRINT a[3]\n"));
  EXPECT_EQ(LastPrinted(), "    -7.5000");
}

TEST_F(WidgetsTest, TheF2EditorOpensOverTheCellAndWritesOnEnter) {
  ASSERT_TRUE(Run("t = \"old\"\nSheetNew(1, t)\n")) << LastError();
  std::unique_ptr<SheetWidget> widget = ShowSheet(1);
  QTest::keyClick(widget.get(), Qt::Key_F2);
  QLineEdit* editor = widget->editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "old");
  // The whole text starts out selected, so typing "new" replaces "old" instead of adding to it.
  EXPECT_EQ(editor->selectedText(), "old");
  SheetModel* m = session.sheets().Model(widget->id());
  const PixelRect cell = m->CellRect(1, 0, 0);
  EXPECT_EQ(editor->geometry(), QRect(cell.left, cell.top, cell.width(), cell.height()));
  QTest::keyClicks(editor, "new");
  QTest::keyClick(editor, Qt::Key_Return);
  // Lets events posted by the Return key run before the test checks that the editor has gone.
  QApplication::processEvents();
  EXPECT_EQ(widget->editor(), nullptr);
  ASSERT_TRUE(Run("PRINT t\n"));
  EXPECT_EQ(LastPrinted(), "new");
}

TEST_F(WidgetsTest, ADoubleClickRunsTheSetProcEvenWhenItClosesTheSheet) {
  ASSERT_TRUE(Run("PROC OnCell(v, data)\n  PRINT v[5]; v[6]; data[2]\nEND PROC\n"
                  "a[1:3] = {1, 2, 3}\nSheetNew(1, a)\nSheetSetProc(OnCell)\n"))
      << LastError();
  std::unique_ptr<SheetWidget> widget = ShowSheet(1);
  // Column 0, row 1 counts from zero and is the cell of a[2]. The procedure therefore prints 1 and
  // 2 for v[5] and v[6], and 2 for data[2].
  const QPoint cell = CellCentre(*widget, 0, 1);
  QTest::mouseClick(widget.get(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(widget.get(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(LastPrinted(), "     1.0000     2.0000     2.0000");

  // A procedure that closes the sheet: the tool goes while the widget is in its event handler.
  ASSERT_TRUE(Run("PROC Closer(v, data)\n  SheetControl(_Close)\nEND PROC\nSheetSetProc(Closer)\n")) << LastError();
  // A QPointer turns null when its object is deleted. It shows that closing the sheet removes the
  // tool but leaves the widget alive, which matters because the unique_ptr still owns the widget
  // and will delete it.
  QPointer<SheetWidget> watched(widget.get());
  QTest::mouseDClick(widget.get(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(Tool(ToolKind::Sheet, 1), 0u);
  ASSERT_TRUE(watched);
  widget->update();
  QApplication::processEvents();  // painting a sheet that has gone draws nothing and touches nothing
}

TEST_F(WidgetsTest, TheColumnFormatDialogSetsTheFormat) {
  ASSERT_TRUE(Run("x = 2.25\nSheetNew(1, x)\n")) << LastError();
  std::unique_ptr<SheetWidget> widget = ShowSheet(1);
  SheetModel* m = session.sheets().Model(widget->id());
  // The dialog gets a function that looks the model up by id, not a pointer to the model, so a
  // lookup can notice that the sheet has gone.
  ColumnFormatDialog dialog([&] { return session.sheets().Model(widget->id()); }, 0, session.formats());
  dialog.formats()->setEditText("&&");
  dialog.accept();
  EXPECT_EQ(boxes.last_alert_text(), "Invalid format.");
  // A QDialog's result is Rejected from the start, so this shows that accept() stopped at the
  // alert and did not finish the dialog.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);  // still open
  dialog.formats()->setEditText("##.#");
  // The four characters of "##.#" give 2.25 as " 2.3": one decimal, with the half rounded up, and
  // a leading blank. The cell text checked below has no such blank.
  EXPECT_EQ(dialog.sample()->text(), " 2.3");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(m->DisplayText(0, 0).text, "2.3");
}

TEST_F(WidgetsTest, TheStdFontDialogAnswersThroughItsLists) {
  // StdFont() would otherwise wait for a user. The runner takes the place of that step, works the
  // dialog's controls itself and returns whether it was accepted.
  session.fonts().set_dialog_runner([this](StdFontController& controller) {
    StdFontDialog dialog(controller, fonts);
    const QList<QListWidgetItem*> helv = dialog.faces()->findItems("Helv", Qt::MatchExactly);
    EXPECT_FALSE(helv.isEmpty());
    // The lambda returns a value, so it cannot use ASSERT macros, which return nothing. EXPECT
    // lets the code go on, and this test keeps front() off an empty list.
    if (!helv.isEmpty()) dialog.faces()->setCurrentItem(helv.front());
    EXPECT_EQ(dialog.sizes()->item(0)->text(), "6");
    dialog.sizes()->setCurrentRow(3);  // 12
    dialog.style_box(0)->click();
    EXPECT_TRUE(dialog.sample()->font().bold());
    // The timer fires only once exec() runs its event loop. Calling accept() directly before
    // exec() would be lost, because exec() opens the dialog anew and waits.
    QTimer::singleShot(0, &dialog, &QDialog::accept);
    return dialog.exec() == QDialog::Accepted;
  });
  ASSERT_TRUE(Run("a = StdFont()\nPRINT a[1]; \"|\"; a[2]; \"|\"; a[3]\n")) << LastError();
  EXPECT_EQ(LastPrinted(), "Helv|12|1");
}

TEST_F(WidgetsTest, ABoardWidgetSelectsAndRaisesItsEvent) {
  ASSERT_TRUE(Run("PROC OnBoard(v, fam)\n  PRINT fam.price\nEND PROC\n"
                  "t.MEMBER[1:2] = {\"\", \"price\"}\nlamp.price = 12\nBoardNew(1, t, lamp)\nBoardSetProc(OnBoard)\n"))
      << LastError();
  BoardWidget widget(session.boards(), Tool(ToolKind::Board, 1), fonts);
  widget.resize(widget.sizeHint());
  widget.show();
  BoardModel* m = session.boards().Model(widget.id());
  const PixelRect line = m->FamilyLineRect(0);
  // Five pixels in from the corner puts the point inside the line of family 0, the only family on
  // the board. That family is lamp, so the procedure prints its price of 12.
  const QPoint point(line.left + 5, line.top + 5);
  QTest::mouseClick(&widget, Qt::LeftButton, {}, point);
  EXPECT_EQ(m->selected(), 0);
  QTest::mouseDClick(&widget, Qt::LeftButton, {}, point);
  EXPECT_EQ(LastPrinted(), "    12.0000");
}

TEST(FrameViewsTest, TheFrameShowsSheetsAndBoardsInTheirWindowsAndClosesASheetAfterWritingBack) {
  QTemporaryDir folder;
  FrameWindow::Options options;
  // The settings file lies in a temporary folder that is removed with the test, so the run neither
  // depends on a user's settings nor changes them.
  options.settings_path = (folder.path() + "/TESSARIN.INI").toStdString();
  options.banner = false;
  options.untitled_window = false;
  FrameWindow frame(options);
  frame.Start();
  Session& session = frame.session();
  ASSERT_TRUE(session.RunProgramText("t.tsn", "x = 1\nSheetNew(1, x)\nSheetControl(_Show)\n"
                                              "t.MEMBER[1:2] = {\"\", \"v\"}\na.v = 2\nBoardNew(2, t, a)\n"));
  ToolRecord* sheet = session.tools().Find(ToolKind::Sheet, 1, 0);
  ToolRecord* board = session.tools().Find(ToolKind::Board, 2, 0);
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(board, nullptr);
  // qobject_cast gives null for a widget of another class as well as for no widget, so one check
  // covers both.
  auto* sheet_view = qobject_cast<SheetWidget*>(frame.host().windows().Content(sheet->window));
  ASSERT_NE(sheet_view, nullptr);
  EXPECT_NE(qobject_cast<BoardWidget*>(frame.host().windows().Content(board->window)), nullptr);
  // Typed text is written back when the user closes the sheet.
  SheetModel* model = session.sheets().Model(sheet->id);
  ASSERT_NE(model, nullptr);
  model->Type('5');
  // The id is copied first because the record behind `sheet` goes away with the tool when the
  // window closes.
  const ToolId id = sheet->id;
  frame.host().windows().SubWindow(sheet->window)->close();
  QApplication::processEvents();
  EXPECT_EQ(session.tools().Get(id), nullptr);
  // The frame has its own session without the fixture's print log, so the program checks x itself
  // and reaches STOP only if the 5 was not written back.
  ASSERT_TRUE(session.RunProgramText("t.tsn", "IF x <> 5 THEN\n  STOP\nEND IF\n"));
}

}  // namespace
}  // namespace tessarin

int main(int argc, char** argv) {
  // Widgets need a QApplication, so it is made before any test runs and outlives them all. It also
  // takes Qt's own options out of argv before GoogleTest reads the rest.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
