// The chart model, its layout and its drawing: data ranges with their margins, the x range and view, pane
// placement, the key's columns, point information, layout rectangles with fixed metrics, and what the renderer
// draws through the recording painter (line segments by flags, markers, bar widths, x labels).
#include "chart_model.h"

#include <gtest/gtest.h>

#include <string>

#include "chart_renderer.h"
#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

// Runs short chart programs through a whole session without a window and checks the numbers and
// drawing operations that come out. The fixture's Run executes a program, fetches the selected
// chart and gives it a fixed size, so that pixel values can be compared. A test then reads the
// model's fields, or lets PaintChart draw into a recording painter and filters the recorded
// operations by kind. The layout rectangles and single markers are computed directly from given
// metrics, with no program behind them.
class ChartModelTest : public ::testing::Test {
 protected:
  ChartModelTest() : session(print_log, error_log, boxes) {}

  // Fails with the last Error Log line when the program does not run. It returns a value, so it
  // uses EXPECT; the ASSERT macros need a void function. A test that calls it repeatedly keeps
  // using the same session, and reads each returned chart before the next call.
  ChartModel& Run(const std::string& text) {
    EXPECT_TRUE(session.RunProgramText("t.tsn", text)) << (error_log.lines.empty() ? "" : error_log.lines.back());
    ChartModel* chart = Charts::ModelOf(session.charts().selected());
    EXPECT_NE(chart, nullptr);
    chart->Resize(400, 300);
    return *chart;
  }

  // The session is built from the two logs and the boxes, so they are declared before it: they
  // then exist when it is constructed and are destroyed after it.
  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

TEST_F(ChartModelTest, DataRangesGetTheirMargins) {
  struct Case {
    const char* program;
    double low, high;
  };
  // The margin is 5 per cent of the span: 0 to 10 gives 0.5 on both sides, -2 to 6 gives 0.4. Bars
  // include zero, and a limit that is zero itself gets no margin, so 3, 8, 5 ends as 0 to 8.4.
  // Equal values have no span; 100 is widened by 0.005 each way instead.
  const Case cases[] = {
      {"v[1:3] = {100, 100, 100}\nChartNew(1)\nChartLine(v)\n", 99.995, 100.005},
      {"v[1:3] = {3, 8, 5}\nChartNew(1)\nChartBar(v)\n", 0, 8.4},
      {"v[1:3] = {-2, 6, 1}\nChartNew(1)\nChartBar(v)\n", -2.4, 6.4},
      // Flags 1, 0, 0: the first element and the one a line is drawn into count; the third does not.
      {"v[1:3] = {0, 10, 1000}\nf[1:3] = {1, 0, 0}\nChartNew(1)\nChartLine(v, f)\n", -0.5, 10.5},
      // Marks count only where the flag is on.
      {"v[1:3] = {0, 10, 1000}\nf[1:3] = {1, 0, 1}\nChartNew(1)\nChartMark(v, f)\n", -50, 1050},
  };
  for (const Case& c : cases) {
    ChartModel& chart = Run(c.program);
    SCOPED_TRACE(c.program);
    EXPECT_NEAR(chart.panes[0].y.data_min, c.low, 1e-9);
    EXPECT_NEAR(chart.panes[0].y.data_max, c.high, 1e-9);
  }
}

TEST_F(ChartModelTest, TheIndexRangeFollowsThePlotsOrTheExplicitAxis) {
  struct Case {
    const char* program;
    int first, last;
  };
  // Ranges taken from the plots are widened, 7 to 723 becoming 0 to 800, while an explicit axis of
  // 1 to 10 stays as given and does not start at 0.
  const Case cases[] = {
      {"v[1:10] = 1\nChartNew(1)\nChartLine(v)\n", 0, 10},
      {"v[1:60] = 1\nChartNew(1)\nChartLine(v)\n", 0, 60},
      {"v[7:723] = 1\nChartNew(1)\nChartLine(v)\n", 0, 800},
      {"v[1:60] = 1\nChartNew(1)\nChartLine(v)\nChartSetXAxis(1, 10)\n", 1, 10},
      {"a[1:10] = 1\nb[5:20] = 2\nChartNew(1)\nChartBar(a, b)\n", 0, 10},
  };
  for (const Case& c : cases) {
    ChartModel& chart = Run(c.program);
    SCOPED_TRACE(c.program);
    EXPECT_EQ(chart.x_kind, XAxisKind::Index);
    EXPECT_EQ(chart.first_index, c.first);
    EXPECT_EQ(chart.last_index, c.last);
  }
  // Vectors of one bar plot are cut to the indices they share: the later start of 1 and 5, the
  // earlier end of 10 and 20.
  ChartModel& common = Run("a[1:10] = 1\nb[5:20] = 2\nChartNew(1)\nChartBar(a, b)\n");
  EXPECT_EQ(common.panes[0].plots[0].first, 5);
  EXPECT_EQ(common.panes[0].plots[0].last, 10);
}

TEST_F(ChartModelTest, PlotsAreSnapshots) {
  // The assignment to v[2] comes after ChartLine, so a plot that referred to the variable would
  // show 50 instead of 2.
  ChartModel& chart = Run("v[1:3] = {1, 2, 3}\nChartNew(1)\nChartLine(v)\nv[2] = 50\n");
  EXPECT_EQ(chart.panes[0].plots[0].vectors[0], (std::vector<double>{1, 2, 3}));
}

TEST_F(ChartModelTest, ViewsAndPanes) {
  // The first pane ends at 50 per cent but the second is asked to start at 50.003. The exact
  // equalities below hold only if that small gap is closed.
  ChartModel& chart = Run(
      "v[1:100] = 1\nChartNew(1, 2)\nChartLine(v)\nChartSetXView(20, 39)\n"
      "ChartControlPane(_Size; 0 PCT, 50 PCT)\nChartSelectPane(2)\nChartLine(v)\n"
      "ChartControlPane(_Size; 50.003 PCT, 49.997 PCT)\n");
  // Both ends of the view count: 20 to 39 is 20 indices.
  EXPECT_EQ(chart.visible_count, 20);
  EXPECT_EQ(chart.scroll, 20);
  // The second pane's top met the first pane's bottom and its bottom the body's.
  EXPECT_EQ(chart.panes[1].top, chart.panes[0].top + (chart.panes[0].height + 31000));
  EXPECT_EQ(chart.panes[1].top + 31000 + chart.panes[1].height + 31000, 30000);
  // Pixel edges are inclusive, so a neighbouring pane starts one pixel further down; equal values
  // would make the two overlap by a row.
  EXPECT_EQ(chart.panes[1].pixel_top, chart.panes[0].pixel_bottom + 1);
  EXPECT_EQ(chart.panes[1].pixel_bottom, chart.layout().body.bottom);
  // A single index shows the whole axis.
  chart.SetView(30, 30);
  EXPECT_EQ(chart.visible_count, chart.total_count());
}

TEST_F(ChartModelTest, PointInformation) {
  ChartModel& chart = Run("v[1:10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}\nChartNew(1)\nChartLine(v)\n");
  const ChartPane& pane = chart.panes[0];
  // PointInfo takes pixels relative to the body, while the pane's edges are in client coordinates,
  // hence the subtraction.
  const int top = pane.pixel_top - chart.layout().body.top;
  std::array<double, 3> at_top = chart.PointInfo(0, top, 0);
  EXPECT_DOUBLE_EQ(at_top[0], chart.first_index);
  // The top pixel maps to the end of the axis scale, which may lie above the largest value
  // plotted.
  EXPECT_DOUBLE_EQ(at_top[1], pane.y.end);
  EXPECT_EQ(at_top[2], 1);
  EXPECT_EQ(chart.PointInfo(0, chart.layout().body.height() + 50, 0), (std::array<double, 3>{0, 0, 0}));
}

TEST_F(ChartModelTest, KeyColumnsAndSize) {
  ChartModel& chart = Run(
      "ChartNew(1)\nChartSetKey(\"k1\")\nChartSetKey(\"k2\")\nChartSetKey(\"k3\")\nChartSetKey(\"k4\")\nChartSetKey(\"k5\")\n"
      "ChartControlKey(_Size; 0, 0, 2)\nChartControlKey(_Show)\n");
  ASSERT_EQ(chart.keys.size(), 5u);
  HeadlessFontDevice device;
  RecordingPainter painter(chart.device());
  PaintChart(chart, painter);
  // Three entries in the first column, two in the second: texts at the sample offset of each column.
  std::vector<int> lefts;
  // The painter also records other texts, so the key's entries are picked by their leading k. They
  // arrive column by column, which the index comparisons below depend on.
  for (const RecordingPainter::Operation& op : painter.OfKind("text")) {
    if (op.text.size() >= 2 && op.text[0] == 'k') lefts.push_back(op.rect.left);
  }
  ASSERT_EQ(lefts.size(), 5u);
  EXPECT_EQ(lefts[0], lefts[2]);
  EXPECT_NE(lefts[2], lefts[3]);
  EXPECT_EQ(lefts[3], lefts[4]);
  const PixelRect key = chart.key_rect();
  const ChartConstants& k = chart.constants();
  // Five entries in two columns make three rows, and the fuller column sets the height. A row is
  // as tall as its text, but not below the minimum.
  EXPECT_EQ(key.height(), k.key_extra_height + 3 * std::max(k.key_min_row, chart.device().Extent(chart.fonts().key, "k1").height));
  EXPECT_EQ(key.left, k.key_inset);
}

TEST_F(ChartModelTest, LineWidthsAreClampedToAByte) {
  struct Case {
    const char* width;
    int stored;
  };
  // Cutting 256 down to its low byte would give 0, and 300 would give 44. 1e300 fits no int, so
  // the limit has to be applied before the conversion to an integer.
  const Case cases[] = {{"300", 255}, {"256", 255}, {"-5", 0}, {"7", 7}, {"1e300", 255}};
  for (const Case& c : cases) {
    ChartModel& chart = Run(std::string("ChartNew(1)\nChartSetLineStyle(_Dash, ") + c.width + ")\n");
    EXPECT_EQ(chart.line_width, c.stored) << c.width;
    EXPECT_EQ(chart.line_style, 1);
  }
}

TEST(ChartLayoutTest, RectanglesFromFixedMetrics) {
  const ChartMetrics m{12, 16, 8, 20, 10};
  const ChartConstants k = ChartConstants::Scaled(1, 1, false);
  // The same input is changed step by step, so later cases keep the earlier settings: the tiny
  // client still has its titles and two label rows.
  ChartLayoutInput in;
  in.client = {0, 0, 399, 299};
  in.label_flags = 0;
  EXPECT_EQ(LayoutChart(in, m, k).body, (PixelRect{-1, -1, 400, 300}));

  in.label_flags = chart_label::kXAxis | chart_label::kYAxis | chart_label::kTitle;
  in.top_title = true;
  in.left_axis_width = 30;
  const ChartLayout l = LayoutChart(in, m, k);
  // From here the rectangles join without overlap: the body ends at 274, the ticks take 275 to
  // 279, and the labels 280 to 291, which is one label height of 12.
  EXPECT_EQ(l.body, (PixelRect{49, 32, 374, 274}));
  EXPECT_EQ(l.ticks, (PixelRect{49, 275, 374, 279}));
  EXPECT_EQ(l.labels, (PixelRect{24, 280, 399, 291}));
  EXPECT_EQ(l.left_axis, (PixelRect{10, 26, 48, 280}));

  // Left and right titles take a column and a margin each; two label rows take two label heights.
  in.left_title = in.right_title = true;
  in.label_rows = 2;
  const ChartLayout two = LayoutChart(in, m, k);
  EXPECT_EQ(two.body.left, 49 + 30);
  // The right edge is counted from the client, not from the 374 above: 399 less the margin of 10,
  // less a title column of 20 with its own margin of 10, gives 359.
  EXPECT_EQ(two.body.right, 399 - 10 - 30);
  EXPECT_EQ(two.body.bottom, 274 - 12);
  // A client too small for anything still gets a body of 10 by 10.
  in.client = {0, 0, 20, 20};
  const ChartLayout tiny = LayoutChart(in, m, k);
  EXPECT_EQ(tiny.body.width(), 10);
  EXPECT_EQ(tiny.body.height(), 10);
}

TEST_F(ChartModelTest, LinesFollowTheirFlags) {
  ChartModel& chart = Run(
      "v[1:4] = {1, 2, 3, 4}\nf[1:4] = {1, 0, 1, 1}\nChartNew(1)\nChartSetLineStyle(_Dot, 3)\nChartLine(v, f)\n");
  RecordingPainter painter(chart.device());
  PaintChart(chart, painter);
  std::vector<RecordingPainter::Operation> segments;
  for (const RecordingPainter::Operation& op : painter.OfKind("line")) {
    // The style is in the second byte and the width in the lowest, so dotted with width 3 is 2 *
    // 256 + 3 = 515. This separates the plot's segments from other lines on the chart.
    if (op.flags == (2u << 8 | 3u)) segments.push_back(op);
  }
  // A flag governs the segment that starts at its element: flags 1, 0, 1, 1 draw 1 to 2 and 3 to 4
  // and leave out 2 to 3.
  ASSERT_EQ(segments.size(), 2u);
  const int x1 = chart.layout().body.left + chart.XOfIndex(1), x2 = chart.layout().body.left + chart.XOfIndex(2);
  const int x3 = chart.layout().body.left + chart.XOfIndex(3), x4 = chart.layout().body.left + chart.XOfIndex(4);
  EXPECT_EQ(segments[0].rect.left, x1);
  EXPECT_EQ(segments[0].rect.right, x2);
  EXPECT_EQ(segments[1].rect.left, x3);
  EXPECT_EQ(segments[1].rect.right, x4);
}

TEST_F(ChartModelTest, MarkersAndBars) {
  // A marker number outside 1..16 draws the plus: two lines.
  HeadlessFontDevice device;
  RecordingPainter plus(device);
  DrawMarker(plus, 0, 50, 50, 96, colour::kRed);
  ASSERT_EQ(plus.OfKind("line").size(), 2u);
  EXPECT_EQ(plus.OfKind("line")[0].rect, (PixelRect{47, 50, 53, 50}));
  RecordingPainter circle(device);
  DrawMarker(circle, 4, 50, 50, 192, colour::kRed);
  ASSERT_EQ(circle.OfKind("ellipse").size(), 1u);
  EXPECT_EQ(circle.OfKind("ellipse")[0].rect, (PixelRect{46, 46, 54, 54}));

  // Bars wider than the spacing are narrowed to it, or to a third of it with CL and OP.
  ChartModel& chart = Run(
      "h[1:10] = 5\nl[1:10] = 1\nc[1:10] = 3\no[1:10] = 2\nChartNew(1)\nChartBar(h; 500)\nChartBar(h, l, c, o; 500)\n");
  RecordingPainter painter(chart.device());
  PaintChart(chart, painter);
  const int spacing = static_cast<int>(std::lround(chart.index_scale()));
  std::vector<int> widths;
  for (const RecordingPainter::Operation& op : painter.OfKind("fill")) {
    if (op.colour == 0xFF0000) widths.push_back(op.rect.width());
  }
  // Ten bars from each plot, in plotting order, so widths[10] is the first bar of the second plot.
  // The extra pixel allowed below leaves room for rounding.
  ASSERT_EQ(widths.size(), 20u);
  EXPECT_GE(widths[0], spacing);
  EXPECT_LE(widths[0], spacing + 1);
  EXPECT_LE(widths[10], spacing / 3 + 1);
}

TEST_F(ChartModelTest, XLabelsOfADateAxis) {
  ChartModel& chart = Run(
      "d[1:30] = StrToDate(\"1-Jan-1991\")\nFOR i = 1 TO 30\n  d[i] = d[i] + i - 1\nNEXT i\nv[1:30] = 1\n"
      "ChartNew(1)\nChartLine(v, d)\nChartSetXAxis(d, \"D(D2 M3)\", 10, 5, 1)\n");
  const std::vector<XLabel> labels = XLabels(chart, 0);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0].text, "1 Jan");
  // The loop in the program makes the dates 1 to 30 January. A date axis starts at its first date,
  // so that label sits at the left edge.
  EXPECT_EQ(labels[0].x, 0);
  for (std::size_t k = 1; k < labels.size(); ++k) EXPECT_GT(labels[k].x, labels[k - 1].x);
}

}  // namespace
}  // namespace tessarin
