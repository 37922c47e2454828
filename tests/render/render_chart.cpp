// Draws a chart made by a program (two panes, bars, a line, a date axis with two label rows, a key and titles)
// into a PNG image through the Qt painter, offscreen, and checks coarse facts of the picture: the white
// background, the black body border where the layout puts it, blue bars in the upper pane, the red line in the
// lower one, the key's frame, and x labels under the body. Then the same chart printed into a PDF file, and PDF
// files that replace an earlier one only when complete.
//
// Usage: render_chart OUTPUT_FOLDER
#include <QGuiApplication>
#include <QImage>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <cstdio>
#include <string>

#include "chart_renderer.h"
#include "headless_message_boxes.h"
#include "log_sink.h"
#include "qt_painter.h"
#include "qt_printer.h"
#include "session.h"

namespace {

class Quiet final : public tessarin::LogSink {
 public:
  void AppendText(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
  void EndLine() override { std::fputc('\n', stderr); }
};

constexpr const char* kProgram =
    "d[1:40] = StrToDate(\"1-Mar-1991\")\n"
    "FOR i = 1 TO 40\n"
    "  d[i] = d[i] + i * 7\n"
    "NEXT i\n"
    "hi[1:40] = 0\nlo[1:40] = 0\nv[1:40] = 0\n"
    "FOR i = 1 TO 40\n"
    "  hi[i] = 20 + 10 * SIN(i / 5) + 3\n"
    "  lo[i] = 20 + 10 * SIN(i / 5) - 3\n"
    "  v[i] = 1000 + 400 * COS(i / 7)\n"
    "NEXT i\n"
    "ChartNew(1, 2; \"Prices\")\n"
    "ChartControlPane(_Size; 0 PCT, 60 PCT, _Left)\n"
    "ChartBar(hi, lo; 4)\n"
    "ChartSetKey(\"High-low\", _Bar)\n"
    "ChartSelectPane(2)\n"
    "ChartControlPane(_Size; 60 PCT, 40 PCT)\n"
    "ChartSetColor(_Red)\n"
    "ChartSetLineStyle(_Solid, 2)\n"
    "ChartLine(v)\n"
    "ChartSetKey(\"Volume\")\n"
    "ChartSetMark(_Diamond)\n"
    "ChartMark(v)\n"
    "ChartSetKey(\"Weekly\", _Marker)\n"
    "ChartSetXAxis(d, \"D(D2 M3)\", 8, 4)\n"
    "ChartSetXAxis2(\"D(M3 Y2)\", 8)\n"
    "ChartControlKey(_Size; _Right, _Top)\n"
    "ChartControlKey(_Show)\n"
    "ChartSetTitle(\"Prices and volume\")\n"
    "ChartSetTitle(\"Volume\", _Right)\n"
    "ChartSelectPane(1)\n"
    "ChartText(10, 30, \"peak\", _Data, _Center + _Bottom)\n";

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "render_chart: %s\n", what);
  return ok;
}

bool Any(const QImage& image, const tessarin::PixelRect& r, bool (*test)(const QColor&)) {
  for (int y = std::max(0, r.top); y <= std::min(image.height() - 1, r.bottom); ++y) {
    for (int x = std::max(0, r.left); x <= std::min(image.width() - 1, r.right); ++x) {
      if (test(image.pixelColor(x, y))) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_chart OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  QGuiApplication application(argc, argv);
  Quiet quiet;
  tessarin::HeadlessMessageBoxes boxes;
  tessarin::QtFontDevice fonts(96);
  tessarin::Session session(quiet, quiet, boxes);
  session.font_service().set_screen(fonts);
  if (!session.RunProgramText("chart.tsn", kProgram)) return 1;
  tessarin::ChartModel* chart = tessarin::Charts::ModelOf(session.tools().Find(tessarin::ToolKind::Chart, 1, 0));
  if (!Check(chart != nullptr, "no chart")) return 1;
  chart->Resize(640, 400);
  QImage image(640, 400, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  {
    QPainter qt(&image);
    tessarin::QtPainter painter(qt, fonts);
    tessarin::PaintChart(*chart, painter);
  }
  bool ok = Check(image.save(QString::fromStdString(folder + "/chart.png")), "chart.png not written");
  const tessarin::ChartLayout& l = chart->layout();
  ok &= Check(image.pixelColor(1, 1) == Qt::white, "the background is not white");
  ok &= Check(image.pixelColor(l.body.left, (l.body.top + l.body.bottom) / 2) == Qt::black, "no left body border");
  ok &= Check(image.pixelColor((l.body.left + l.body.right) / 2, l.body.bottom) == Qt::black, "no bottom border");
  const tessarin::ChartPane& upper = chart->panes[0];
  const tessarin::ChartPane& lower = chart->panes[1];
  ok &= Check(upper.visible && lower.visible, "a pane is not visible");
  ok &= Check(Any(image, {l.body.left, upper.pixel_top, l.body.right, upper.pixel_bottom},
                  [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }),
              "no blue bars in the upper pane");
  ok &= Check(!Any(image, {l.body.left + 1, lower.pixel_top + 2, l.body.right - 1, lower.pixel_bottom - 1},
                   [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }),
              "blue in the lower pane");
  ok &= Check(Any(image, {l.body.left, lower.pixel_top, l.body.right, lower.pixel_bottom},
                  [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }),
              "no red line in the lower pane");
  ok &= Check(Any(image, l.labels, [](const QColor& c) { return c.lightness() < 100; }), "no x labels");
  const tessarin::PixelRect key = chart->key_rect();
  ok &= Check(image.pixelColor(key.left + 2, (key.top + key.bottom) / 2) == Qt::black, "no key frame");
  ok &= Check(l.left_axis.width() > 9 && l.right_axis.width() > 9, "an axis has no width");
  ok &= Check(!Any(image, {0, 0, 639, 399}, [](const QColor& c) { return c == Qt::magenta; }),
              "part of the chart was not drawn");

  // The chart printed: a PDF beside the PNG.
  tessarin::QtPrinters printers;
  printers.set_selection({"PDF,pdf," + folder + "/chart.pdf"});
  session.set_printers(&printers);
  ok &= Check(session.RunProgramText("print.tsn", "ChartSelect(1)\nChartControl(_Print)\nLFLUSH\n"), "printing failed");
  ok &= Check(QFileInfo(QString::fromStdString(folder + "/chart.pdf")).size() > 1000, "chart.pdf not written");

  // A complete PDF replaces the earlier file; an abandoned one leaves it as it was; one that cannot be put in
  // place says so and leaves no temporary file behind.
  const QString out = QString::fromStdString(folder + "/replace.pdf");
  QFile::remove(out);
  auto write = [&](const std::string& port, bool finish) {
    printers.set_selection({"PDF,pdf," + port});
    std::unique_ptr<tessarin::PrintJob> job = printers.Start("t", "t");
    if (job == nullptr) return false;
    job->painter().Text({0, 0, 999, 99}, "text", 0, tessarin::colour::kBlack);
    if (!finish) {
      job->Abort();
      return true;
    }
    return job->Finish();
  };
  ok &= Check(write(out.toStdString(), true) && QFileInfo(out).size() > 0, "replace.pdf not written");
  const qint64 size = QFileInfo(out).size();
  ok &= Check(write(out.toStdString(), false) && QFileInfo(out).size() == size, "an abandoned job changed the file");
  QDir(QString::fromStdString(folder)).mkpath("taken.pdf");
  ok &= Check(!write(folder + "/taken.pdf", true), "a PDF that could not be put in place was reported written");
  ok &= Check(QDir(QString::fromStdString(folder)).entryList({"replace.pdf.*", "taken.pdf.*"}, QDir::Files).isEmpty(),
              "a temporary file was left behind");
  return ok ? 0 : 1;
}
