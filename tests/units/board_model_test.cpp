// The Board model: the template's checks, layout row-wise and column-wise, cell contents (titles, family headers,
// "Undefined", negative marks, array members), updates of families and members, vanished families, selection and
// the double-click event, and what the painter is asked to draw.
#include "board_model.h"

#include <gtest/gtest.h>

#include <string>

#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"
#include "view_painting.h"

namespace tessarin {
namespace {

constexpr BoardMetrics kMetrics{kNoFont, kNoFont, 80, 16};

class BoardModelTest : public ::testing::Test {
 protected:
  BoardModelTest() : session(print_log, error_log, boxes) {}

  void Run(const std::string& text) { ASSERT_TRUE(session.RunProgramText("t.tsn", text)) << LastError(); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }
  ValueStore& store() { return session.interpreter().store(); }
  ValueId Var(const std::string& name) { return store().LookupName(name, -1, ValueStore::Lookup::FindOnly); }
  // Creates the board from the template `t` in a run, so that its messages are reported.
  std::unique_ptr<BoardModel> Make() {
    std::unique_ptr<BoardModel> board;
    session.interpreter().store();
    board = BoardModel::Create(store(), session.formats(), session.report(), Var("t"), kMetrics);
    return board;
  }
  std::string Text(BoardModel& board, int row, int column) { return board.Cell(row, column).text; }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

TEST_F(BoardModelTest, TemplateChecks) {
  // Each template is refused by BoardNew in a run with its message.
  struct Case {
    const char* setup;
    const char* message;
  };
  const Case cases[] = {
      {"t.x = 1", "Invalid or missing template for board."},
      {"t.MEMBER = \"a\"", "Invalid or missing template for board."},
      {"t.MEMBER[1:3] = \"a\"\nt.FORMAT = 1", "Invalid or missing template for board."},
      {"t.MEMBER[1:3] = {\"a\", \"b\", \"c\"}\nt.FORMAT[2:4] = {\"\", \"\", \"\"}",
       "Element numbers of template.FORMAT must match template.MEMBER's."},
      {"t.MEMBER[1:3] = {\"a\", \"b\", \"c\"}\nt.TITLE[1:4] = {\"\", \"\", \"\", \"\"}",
       "Element numbers of template.TITLE must match template.MEMBER's."},
      {"t.MEMBER[1:3] = \"a\"\nt.LAYOUT = 8", "Unrecognized value of .LAYOUT."},
      {"t.MEMBER[1:3] = \"a\"\nt.LAYOUT = 7", ""},
      {"t.MEMBER[1:3] = \"a\"\nt.LAYOUT = _Default", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    Run("CLEAR t\n");
    error_log.lines.clear();
    const bool ok = session.RunProgramText("t.tsn", std::string(c.setup) + "\nBoardNew(1, t)\n");
    EXPECT_EQ(ok, c.message[0] == 0);
    if (c.message[0] != 0) {
      EXPECT_EQ(LastError(), c.message);
      EXPECT_EQ(session.tools().Find(ToolKind::Board, 1, 0), nullptr);  // nothing left behind
    }
  }
}

TEST_F(BoardModelTest, RowwiseLayoutAndCells) {
  Run("t.MEMBER[1:4] = {\"\", \"price\", \"count\", \"gone\"}\n"
      "t.TITLE[1:4] = {\"Item\", \"Price\", \"Count\", \"?\"}\n"
      "t.FORMAT[1:4] = {\"\", \"?##.##\", \"\", \"\"}\n"
      "a.price = -1.5\na.count[1:3] = {1, 2, 3}\nb.price = 2\nb.count = 0\n");
  std::unique_ptr<BoardModel> board = Make();
  ASSERT_NE(board, nullptr);
  ASSERT_TRUE(board->UpdateItem(Var("a"), session.report()));
  ASSERT_TRUE(board->UpdateItem(Var("b"), session.report()));
  EXPECT_EQ(board->rows(), 3);
  EXPECT_EQ(board->columns(), 4);
  EXPECT_EQ(board->NaturalSize(), (WindowExtent{4 * 80 - 1, 3 * 16 - 1}));
  EXPECT_EQ(Text(*board, 0, 1), "Price");
  EXPECT_EQ(Text(*board, 1, 0), "a");   // an empty MEMBER element shows the family's name
  EXPECT_EQ(Text(*board, 1, 1), "-1.50");
  EXPECT_EQ(Text(*board, 1, 2), "     3.0000");  // an array member shows its last valid element
  EXPECT_EQ(Text(*board, 1, 3), "Undefined");
  const BoardCell header = board->Cell(0, 1);
  EXPECT_EQ(header.alignment, 1);
  EXPECT_TRUE(header.bold && header.strong_right && header.strong_bottom);
  const BoardCell name = board->Cell(1, 0);
  EXPECT_TRUE(name.bold);  // family headers: the first member is bold
  EXPECT_FALSE(name.strong_right);
  EXPECT_TRUE(board->Cell(1, 1).negative);
  EXPECT_FALSE(board->Cell(2, 1).negative);
  EXPECT_TRUE(board->Cell(2, 3).strong_right);  // the last column
  EXPECT_EQ(board->CellTextRect(1, 2), (PixelRect{162, 15, 239, 31}));
  EXPECT_EQ(board->FamilyLineRect(1), (PixelRect{0, 32, 319, 47}));

  // A member update flashes its cell; a member of a family not on the board is refused.
  Run("c.price = 1\n");
  std::vector<PixelRect> flashed;
  board->set_flash([&](const PixelRect& r) { flashed.push_back(r); });
  ASSERT_TRUE(board->UpdateItem(store().FindMember(Var("b"), "count", false), session.report()));
  EXPECT_EQ(flashed, (std::vector<PixelRect>{board->CellTextRect(2, 2)}));
  ASSERT_EQ(board->flashes().size(), 1u);
  EXPECT_EQ(board->flashes()[0], (std::pair<int, int>{2, 2}));
  EXPECT_FALSE(session.RunProgramText("t.tsn", "BoardNew(1, t, a)\nBoardUpdate(c.price)\n"));
  EXPECT_EQ(LastError(), "A family must be specified for adding.");

  // Selection, the double-click event, and a family that vanishes.
  board->Press(10, 40);
  EXPECT_EQ(board->selected(), 1);
  EXPECT_EQ(board->DoubleClick(10, 40), std::optional<std::string>("b"));
  board->Press(10, 5);  // the header line selects nothing
  EXPECT_EQ(board->selected(), -1);
  board->Press(10, 20);
  Run("CLEAR a\n");
  EXPECT_EQ(Text(*board, 1, 1), "");
  EXPECT_EQ(board->selected(), -1);
  EXPECT_TRUE(board->RemoveVanished());
  EXPECT_EQ(board->family_count(), 1);
  EXPECT_EQ(Text(*board, 1, 0), "b");
}

TEST_F(BoardModelTest, ColumnwiseLayoutAndFullBoard) {
  std::string families;
  for (int i = 1; i <= 33; ++i) families += "f" + std::to_string(i) + ".v = " + std::to_string(i) + "\n";
  Run("t.MEMBER[1:2] = {\"\", \"v\"}\nt.LAYOUT = _FamilyColwise + _NoFieldHeaders\n" + families);
  std::unique_ptr<BoardModel> board = Make();
  ASSERT_NE(board, nullptr);
  EXPECT_FALSE(board->rowwise());
  EXPECT_EQ(board->header_lines(), 0);
  for (int i = 1; i <= 32; ++i) ASSERT_TRUE(board->UpdateItem(Var("f" + std::to_string(i)), session.report())) << i;
  EXPECT_EQ(board->columns(), 32);
  EXPECT_EQ(board->rows(), 2);
  EXPECT_EQ(Text(*board, 0, 0), "f1");
  EXPECT_EQ(board->Cell(0, 0).alignment, 1);  // column-wise family headers are centred
  EXPECT_TRUE(board->Cell(0, 3).strong_right);
  EXPECT_TRUE(board->Cell(1, 3).strong_bottom);
  EXPECT_EQ(board->FamilyLineRect(2), (PixelRect{160, 0, 239, 31}));
  EXPECT_EQ(board->LineAt(170, 5), 2);
  EXPECT_FALSE(session.RunProgramText("t.tsn", "BoardNew(1, t, " + [] {
    std::string list;
    for (int i = 1; i <= 33; ++i) list += (i > 1 ? ", f" : "f") + std::to_string(i);
    return list;
  }() + ")\nPRINT 1\n"));
  EXPECT_EQ(LastError(), "Current Board is full.");
}

TEST_F(BoardModelTest, PaintsCellsGridAndSelection) {
  Run("t.MEMBER[1:2] = {\"\", \"v\"}\nt.FORMAT[1:2] = {\"\", \"?\"}\na.v = -3\n");
  std::unique_ptr<BoardModel> board = Make();
  ASSERT_TRUE(board->UpdateItem(Var("a"), session.report()));
  board->Press(5, 20);
  HeadlessFontDevice device;
  RecordingPainter painter(device);
  PaintBoard(*board, painter);
  bool red = false;
  for (const RecordingPainter::Operation& op : painter.OfKind("text")) {
    if (op.text.find("-3.0000") != std::string::npos) red = op.colour == colour::kRed;
  }
  EXPECT_TRUE(red);
  // The header's grid lines are black, the grid between ordinary cells gray.
  std::vector<RecordingPainter::Operation> lines = painter.OfKind("line");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].colour, colour::kBlack);
  EXPECT_EQ(lines[4].colour, colour::kGray);  // row 1, column 0: no strong right border
  const std::vector<RecordingPainter::Operation> inverted = painter.OfKind("invert");
  ASSERT_EQ(inverted.size(), 1u);
  EXPECT_EQ(inverted[0].rect, board->FamilyLineRect(0));
}

}  // namespace
}  // namespace tessarin
