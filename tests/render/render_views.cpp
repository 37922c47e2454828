// Draws a Sheet and a Board made by a program into PNG images through the Qt painter, offscreen, and checks a few
// pixels that the layout fixes: the gray grid, the white cells, the black frame of the selected cell, the red text
// of a negative board cell and the inverted family line.
//
// Usage: render_views OUTPUT_FOLDER
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <string>

#include "headless_message_boxes.h"
#include "log_sink.h"
#include "qt_painter.h"
#include "session.h"
#include "view_painting.h"

namespace {

class Quiet final : public tessarin::LogSink {
 public:
  void AppendText(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
  void EndLine() override { std::fputc('\n', stderr); }
};

constexpr const char* kProgram =
    "stock.item[1:6] = {\"lamp\", \"desk\", \"chair\", \"shelf\", \"rug\", \"a very long name that is cut\"}\n"
    "stock.price[1:6] = {12.5, 149, 35.25, -80, 19.99, 123456789}\n"
    "stock.count[1:4] = {3, 1, 12, 7}\n"
    "when[1:2] = {StrToDate(\"3-Mar-1991\"), StrToDate(\"24-Dec-1992\")}\n"
    "total = 219.74\n"
    "SheetNew(1, stock, when, total; \"Stock\")\n"
    "SheetControl(_Scroll; stock.price, 4)\n"
    "t.MEMBER[1:4] = {\"\", \"price\", \"count\", \"colour\"}\n"
    "t.TITLE[1:4] = {\"Item\", \"Price\", \"Count\", \"Colour\"}\n"
    "t.FORMAT[1:4] = {\"\", \"?#####.##\", \"\", \"\"}\n"
    "lamp.price = 12.5\nlamp.count = 3\nlamp.colour = \"green\"\n"
    "desk.price = -149\ndesk.count = 1\n"
    "chair.price = 35.25\nchair.colour = \"Sample Text that is too wide\"\n"
    "BoardNew(2, t, lamp, desk, chair; \"Inventory\")\n";

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "render_views: %s\n", what);
  return ok;
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_views OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  QGuiApplication application(argc, argv);
  Quiet quiet;
  tessarin::HeadlessMessageBoxes boxes;
  // The device outlives the session, whose font table deletes its fonts on it.
  tessarin::QtFontDevice fonts(96);
  tessarin::Session session(quiet, quiet, boxes);
  session.font_service().set_screen(fonts);
  if (!session.RunProgramText("render.tsn", kProgram)) return 1;

  bool ok = true;
  tessarin::ToolRecord* sheet_tool = session.tools().Find(tessarin::ToolKind::Sheet, 1, 0);
  tessarin::SheetModel* sheet = tessarin::Sheets::ModelOf(sheet_tool);
  if (!Check(sheet != nullptr, "no sheet")) return 1;
  sheet->Resize(560, 260);
  sheet->set_active(true);
  sheet->SetColumnSplit(sheet->layout().column_left[0] + 2 * sheet->metrics().default_column_width() + 1);
  sheet->ScrollHalf(1, 0, 2, 0);
  {
    QImage image(sheet->layout().width, sheet->layout().height, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter qt(&image);
    tessarin::QtPainter painter(qt, fonts);
    tessarin::PaintSheet(*sheet, painter);
    qt.end();
    ok &= Check(image.save(QString::fromStdString(folder + "/sheet.png")), "sheet.png not written");
    const tessarin::PixelRect cell =
        sheet->CellRect(sheet->current_pane(), sheet->current_column(), sheet->current_row());
    ok &= Check(!cell.empty(), "the selected cell is not shown");
    ok &= Check(At(image, cell.left, cell.top + 5) == Qt::black, "the selected cell has no black frame");
    const tessarin::PixelRect other = sheet->CellRect(1, 0, 0);
    ok &= Check(At(image, other.left + 2, other.top + 2) == Qt::white, "a cell is not white");
    ok &= Check(At(image, other.right, other.top + 2) == QColor(128, 128, 128), "no gray grid line");
    bool magenta = false;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) magenta |= At(image, x, y) == Qt::magenta;
    }
    ok &= Check(!magenta, "part of the sheet was not drawn");
  }

  tessarin::BoardModel* board = tessarin::Boards::ModelOf(session.tools().Find(tessarin::ToolKind::Board, 2, 0));
  if (!Check(board != nullptr, "no board")) return 1;
  board->Press(5, board->metrics().cell_height * 2 + 3);
  {
    const tessarin::WindowExtent size = board->NaturalSize();
    QImage image(size.width + 1, size.height + 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter qt(&image);
    tessarin::QtPainter painter(qt, fonts);
    tessarin::PaintBoard(*board, painter);
    qt.end();
    ok &= Check(image.save(QString::fromStdString(folder + "/board.png")), "board.png not written");
    // The selected line (desk) is inverted: its white background is black now.
    const tessarin::PixelRect line = board->FamilyLineRect(1);
    ok &= Check(At(image, line.left + 1, line.top + 1) == Qt::black, "the selected line is not inverted");
    // Somewhere in desk's price cell the negative value is drawn in red, which inverts to cyan.
    const tessarin::PixelRect price = board->CellTextRect(2, 1);
    bool cyan = false;
    for (int y = price.top; y <= price.bottom; ++y) {
      for (int x = price.left; x <= price.right; ++x) {
        const QColor c = At(image, x, y);
        cyan |= c.red() < 100 && c.green() > 150 && c.blue() > 150;
      }
    }
    ok &= Check(cyan, "the negative price is not red");
  }
  return ok ? 0 : 1;
}
