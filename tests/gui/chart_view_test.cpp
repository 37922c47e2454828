// The chart window on the offscreen platform: it draws the chart, scrolls a partial x view with its scroll bar,
// hands a click in the body to the chart's SetProc with body coordinates, and lets the key be dragged (Escape
// puts it back).
#include <QImage>
#include <QTest>

#include "chart_view.h"
#include "headless_message_boxes.h"
#include "log_sink.h"
#include "session.h"

using namespace tessarin;

namespace {
class Quiet final : public LogSink {
 public:
  void AppendText(std::string_view) override {}
  void EndLine() override {}
};
}  // namespace

class ChartViewTest : public QObject {
  Q_OBJECT

 private:
  Quiet quiet_;
  HeadlessMessageBoxes boxes_;
  std::unique_ptr<Session> session_;

  double Real(const char* name) {
    ValueStore& store = session_->interpreter().store();
    const ValueId id = store.LookupName(name, -1, ValueStore::Lookup::FindOnly);
    return id == kNoValue ? -1 : store.NumberOf(id);
  }

 private slots:
  void init() {
    session_ = std::make_unique<Session>(quiet_, quiet_, boxes_);
    QVERIFY(session_->RunProgramText(
        "t.tsn",
        "PROC OnChart(v)\n  clicks = clicks + 1\n  cx = _auto_vec[5]\nEND PROC\nclicks = 0\ncx = -1\n"
        "v[1:100] = 0\nFOR i = 1 TO 100\n  v[i] = i\nNEXT i\n"
        "ChartNew(1)\nChartLine(v)\nChartSetKey(\"values\")\nChartControlKey(_Show)\nChartSetProc(OnChart)\n"
        "ChartSetXView(21, 40)\n"));
  }
  void cleanup() { session_.reset(); }

  void drawsScrollsAndClicks() {
    ToolRecord* tool = session_->tools().Find(ToolKind::Chart, 1, 0);
    QVERIFY(tool != nullptr);
    ChartView view(session_->charts(), tool->id);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ChartModel* model = view.model();
    QVERIFY(model != nullptr);
    // Twenty of the indices 0..100 are shown: the scroll bar covers the rest.
    QVERIFY(view.scroll_bar()->isVisible());
    QCOMPARE(view.scroll_bar()->maximum(), model->total_count() - model->visible_count);
    QCOMPARE(view.scroll_bar()->value(), 21);
    view.scroll_bar()->setValue(50);
    QCOMPARE(model->scroll, 50);
    const QImage image = view.grab().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) blue += image.pixelColor(x, y) == QColor(0, 0, 255);
    }
    QVERIFY(blue > 10);
    // A click in the body reaches the SetProc with the body's x.
    const PixelRect body = model->layout().body;
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(body.left + 30, body.top + 20));
    QCOMPARE(Real("clicks"), 1.0);
    QCOMPARE(Real("cx"), 30.0);
  }

  void theKeyIsDraggedAndEscapePutsItBack() {
    ToolRecord* tool = session_->tools().Find(ToolKind::Chart, 1, 0);
    ChartView view(session_->charts(), tool->id);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ChartModel* model = view.model();
    const PixelRect before = model->key_rect();
    const QPoint inside(before.left + 5, before.top + 5);
    QTest::mousePress(&view, Qt::LeftButton, {}, inside);
    QTest::mouseMove(&view, inside + QPoint(60, -40));
    QTest::keyClick(&view, Qt::Key_Escape);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, inside + QPoint(60, -40));
    QCOMPARE(model->key_rect(), before);
    QTest::mousePress(&view, Qt::LeftButton, {}, inside);
    QTest::mouseMove(&view, inside + QPoint(60, -40));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, inside + QPoint(60, -40));
    QCOMPARE(model->key_rect().left, before.left + 60);
    QCOMPARE(model->key_rect().top, before.top - 40);
    QCOMPARE(Real("clicks"), 0.0);
  }
};

QTEST_MAIN(ChartViewTest)
#include "chart_view_test.moc"
