// Chart axes: scales, tick counts, index ranges, tick levels and positions as numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "chart_axes.h"

namespace tessarin {
namespace {

int Width(std::string_view text) { return static_cast<int>(text.size()) * 6; }

TEST(ChartAxes, NiceScalesForFixedTickCounts) {
  struct Case {
    double low, high;
    int ticks;
    double start, end, step;
    int exponent;
  };
  // Worked by hand: the first nice step not below the raw step, then the centred start rounded to a multiple.
  const Case cases[] = {
      {-0.05, 1.05, 6, -0.5, 2.0, 0.5, -1},
      {-0.05, 1.05, 5, -0.5, 1.5, 0.5, -1},
      {-0.05, 1.05, 4, -1, 2, 1, 0},  // 5 of 0.1 would end at 1.0, below the data: the next step, 10
      {-0.05, 1.05, 3, -2, 2, 2, 0},
      {99.995, 100.005, 3, 99.995, 100.005, 0.005, -3},
      {-2.4, 6.4, 2, -10, 10, 20, 1},  // two ticks across zero: the step is the whole span
  };
  for (const Case& c : cases) {
    const NiceScale s = NiceScaleFor(c.low, c.high, c.ticks);
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " q=" << c.ticks);
    EXPECT_NEAR(s.start, c.start, 1e-9);
    EXPECT_NEAR(s.end, c.end, 1e-9);
    EXPECT_NEAR(s.step, c.step, 1e-9);
    EXPECT_EQ(s.decimal_exponent, c.exponent);
  }
}

TEST(ChartAxes, AutomaticModeKeepsTheBestCoverage) {
  // Data 0..1 with margins on a pane 200 pixels high with 16-pixel labels: 6 ticks at most, 3 at least.
  AxisScale axis;
  axis.low = -0.05;
  axis.high = 1.05;
  ASSERT_TRUE(FitYAxis(axis, 200, 16, 5, Width));
  double best = 0;
  int best_q = 0;
  for (int q = 6; q >= 3; --q) {
    const NiceScale s = NiceScaleFor(-0.05, 1.05, q);
    if (s.coverage > best) {
      best = s.coverage;
      best_q = q;
    }
  }
  EXPECT_EQ(best_q, 5);
  EXPECT_EQ(axis.tick_count, 5);
  EXPECT_NEAR(axis.start, -0.5, 1e-9);
  EXPECT_NEAR(axis.end, 1.5, 1e-9);
  EXPECT_EQ(AxisLabel(axis, axis.start), "-0.5");
  EXPECT_NEAR((axis.high - axis.low) / (axis.end - axis.start), best, 1e-12);
  EXPECT_NEAR(axis.scale, 200 / (axis.end - axis.start), 1e-9);
  EXPECT_EQ(axis.label_width, Width("-0.5"));
}

TEST(ChartAxes, ExactModeFindsWholeMultiplesOfTheIncrement) {
  struct Case {
    double increment;
    int max_ticks;
    int ticks;
    double step;
  };
  const Case cases[] = {{7, 6, 2, 100}, {10, 6, 6, 20}, {25, 6, 5, 25}, {10, 3, 3, 50}};
  for (const Case& c : cases) {
    AxisScale axis;
    axis.low = 0;
    axis.high = 100;
    axis.mode = 3;
    axis.increment = c.increment;
    ASSERT_TRUE(ChooseScale(axis, 2, c.max_ticks, 300, 5));
    SCOPED_TRACE(c.increment);
    EXPECT_EQ(axis.start, 0);
    EXPECT_EQ(axis.end, 100);
    EXPECT_EQ(axis.tick_count, c.ticks);
    EXPECT_NEAR(axis.step, c.step, 1e-9);
  }
  AxisScale six;
  six.low = 0;
  six.high = 100;
  six.mode = 3;
  six.increment = 10;
  ASSERT_TRUE(ChooseScale(six, 2, 6, 300, 5));
  const std::vector<double> ticks = MajorTicks(six);
  const std::vector<double> want = {0, 20, 40, 60, 80, 100};
  ASSERT_EQ(ticks.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(ticks[k], want[k], 1e-9);
  // 60 pixels between ticks, multiple 2: the list 2, 1 gives one minor tick between.
  EXPECT_EQ(six.minor_count, 1);
}

TEST(ChartAxes, IncrementModesAndTheirSteps) {
  struct Case {
    int mode;
    double increment, low, high;
    int max_ticks;
    double step;
    int exponent;
  };
  const Case cases[] = {
      {0, 3, 0, 10, 6, 3, 0},         // only the increment
      {1, 0.1, 0, 2.4, 6, 0.5, -1},   // 0.1 and 0.2 cannot cover 2.4 with 6 ticks; 0.5 can; 1 is never tried
      {1, 1, 0, 30, 6, 10, 0},        // 1, 2 do not count; 5, 10, 20 do; 10 covers best
      {2, 0.25, 0, 1, 5, 0.25, -2},   // two doublings bring 0.25 to 1
  };
  for (const Case& c : cases) {
    AxisScale axis;
    axis.low = c.low;
    axis.high = c.high;
    axis.mode = c.mode;
    axis.increment = c.increment;
    ASSERT_TRUE(ChooseScale(axis, 2, c.max_ticks, 300, 5));
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " incr " << c.increment);
    EXPECT_NEAR(axis.step, c.step, 1e-9);
    EXPECT_EQ(axis.decimal_exponent, c.exponent);
    EXPECT_LE(axis.start, c.low);
    EXPECT_GE(axis.end, c.high);
  }
  // 0.1 in mode 1 with a range that even 0.5 cannot cover falls back to the automatic scale.
  AxisScale wide;
  wide.low = 0;
  wide.high = 40;
  wide.mode = 1;
  wide.increment = 0.1;
  ASSERT_TRUE(ChooseScale(wide, 2, 6, 300, 5));
  EXPECT_GE(wide.step, 5);
}

TEST(ChartAxes, SpansThatOverflowMakeNoScale) {
  // Wider than the largest double, and a span lost in the magnitude of equal ends (low + 1 == low).
  const double ranges[][2] = {{-1e308, 1e308}, {-1e308, -1e308}, {1e300, 1e300}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(range[0]);
    AxisScale axis;
    axis.low = range[0];
    axis.high = range[1];
    EXPECT_FALSE(ChooseScale(axis, 2, 6, 200, 5));
    EXPECT_EQ(axis.tick_count, 0);
    const NiceScale nice = NiceScaleFor(range[0], range[1], 5);
    EXPECT_FALSE(nice.end > nice.start);
  }
}

TEST(ChartAxes, LastSignificantDigits) {
  const std::pair<double, int> cases[] = {{20, 1}, {2.5, -1}, {100, 2}, {0.125, -3}, {7, 0}, {0.3, -1}, {1234, 0}};
  for (const auto& [x, e] : cases) EXPECT_EQ(LastDigitExponent(x), e) << x;
}

TEST(ChartAxes, IndexRangesAreWidened) {
  const std::pair<IndexRange, IndexRange> cases[] = {
      {{1, 10}, {0, 10}}, {{1, 60}, {0, 60}}, {{7, 723}, {0, 800}}, {{55, 123}, {50, 130}}, {{-5, 40}, {0, 40}}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(WidenIndexRange(in), out) << in.first << ".." << in.last;
  }
}

TEST(ChartAxes, IndexPositionsAndTickLevels) {
  const double scale = IndexScale(401, 101);  // 4 pixels per index
  EXPECT_DOUBLE_EQ(scale, 4);
  EXPECT_EQ(IndexPixel(10, 0, 0, scale), 40);
  EXPECT_EQ(IndexPixel(10, 0, 5, scale), 20);
  EXPECT_DOUBLE_EQ(IndexScale(100, 1), 99);
  // Labels 18 pixels wide want 45 pixels: 20 indices (80 pixels); minor 2 (8 pixels) divides 20 and 10 x 2 >= 20.
  const TickLevels levels = IndexTickLevels(scale, 18, 6);
  EXPECT_EQ(levels, (TickLevels{kEmptyLevel, kEmptyLevel, kEmptyLevel, 20, -2}));
  // Minor ticks need 6 pixels: at 1 pixel per index 5 is too fine, 10 divides 50.
  EXPECT_EQ(IndexTickLevels(1, 18, 6), (TickLevels{kEmptyLevel, kEmptyLevel, kEmptyLevel, 50, -10}));
  EXPECT_EQ(IndexTickLevels(0.5, 18, 6), (TickLevels{kEmptyLevel, kEmptyLevel, kEmptyLevel, 100, -20}));
  // At 40 pixels a point every second point is labelled and every point gets a minor tick; at 100 every point.
  EXPECT_EQ(IndexTickLevels(40, 18, 6), (TickLevels{kEmptyLevel, kEmptyLevel, kEmptyLevel, 2, -1}));
  EXPECT_EQ(IndexTickLevels(100, 18, 6), (TickLevels{kEmptyLevel, kEmptyLevel, kEmptyLevel, kEmptyLevel, 1}));
  EXPECT_EQ(IndexTickLevels(0.001, 18, 6)[4], 5000);
}

TEST(ChartAxes, DateTickLevels) {
  struct Case {
    std::vector<int> intervals;
    double scale;
    TickLevels levels;
  };
  const Case cases[] = {
      // 60-pixel labels want 150 pixels: at 10 pixels a point 20 points are labelled, the finest of the rest
      // that is 6 pixels apart (1) is the minor level, the 60 above is a coarser level.
      {{60, 20, 5, 1}, 10, {kEmptyLevel, kEmptyLevel, 60, 20, -1}},
      {{60, 20, 5, 1}, 3, {kEmptyLevel, kEmptyLevel, kEmptyLevel, 60, -5}},
      // Even 60 is too narrow at 1 pixel: doubled to 240; the doubling sequence reaches 6 pixels at 60 itself.
      {{60, 20}, 1, {kEmptyLevel, kEmptyLevel, kEmptyLevel, 240, -60}},
      {{5}, 100, {kEmptyLevel, kEmptyLevel, kEmptyLevel, kEmptyLevel, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTickLevels(c.intervals, c.scale, 60, 6), c.levels) << c.scale;
}

TEST(ChartAxes, TickPositionsAreNestedBlocks) {
  // Blocks of 20 cut into 5s; the minor 10 lies in the middle of its block.
  const TickLevels levels{kEmptyLevel, kEmptyLevel, kEmptyLevel, 20, -5};
  const std::vector<TickPosition> all = TickPositions(levels, 0, 40, 0, 40);
  const std::vector<TickPosition> want = {{0, 0},  {5, 2},  {10, 1}, {15, 2}, {20, 0},
                                          {25, 2}, {30, 1}, {35, 2}, {40, 0}};
  EXPECT_EQ(all, want);
  // Only the visible window.
  const std::vector<TickPosition> window = TickPositions(levels, 0, 40, 12, 26);
  EXPECT_EQ(window, (std::vector<TickPosition>{{15, 2}, {20, 0}, {25, 2}}));
  // A coarse level of 7 with 3 inside starts again at each block's start.
  const TickLevels nested{kEmptyLevel, kEmptyLevel, kEmptyLevel, 7, 3};
  std::vector<int> at;
  for (const TickPosition& p : TickPositions(nested, 1, 15, 1, 15)) at.push_back(p.index);
  EXPECT_EQ(at, (std::vector<int>{1, 4, 7, 8, 11, 14, 15}));
}

TEST(ChartAxes, DatesMapToTheLastIndexNotLater) {
  const std::vector<DateTime> dates = {{100, 0}, {101, 0}, {103, 0}, {107, 0}};
  EXPECT_EQ(IndexOfDate(dates, 5, {99, 0}), 5);
  EXPECT_EQ(IndexOfDate(dates, 5, {101, 0}), 6);
  EXPECT_EQ(IndexOfDate(dates, 5, {102, 40000}), 6);
  EXPECT_EQ(IndexOfDate(dates, 5, {200, 0}), 8);
}

}  // namespace
}  // namespace tessarin
