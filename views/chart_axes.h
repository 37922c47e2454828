// Chart axes as pure functions of numbers: choosing a y (or numeric x) scale with its ticks, the index range of an
// index axis, the pixel positions of indices, the tick levels of index and date-time axes and the tick positions
// those levels give. Nothing here draws or holds a chart; the chart model keeps the records and calls these.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "value_store.h"

namespace tessarin {

// The scale of one axis: a pane's y axis or the chart's numeric x axis.
struct AxisScale {
  double scale = 0;  // pixels per axis unit
  bool has_data = false;
  double data_min = 0;
  double data_max = 0;
  double low = 0;  // the range to fit: the data range or the explicit range
  double high = 0;
  double start = 0;  // the chosen axis ends
  double end = 0;
  int label_width = 0;
  int decimal_exponent = 0;
  double step = 0;
  int tick_count = 0;
  int minor_count = 0;
  int mode = -1;  // -1 automatic; 0, 1, 2 increment modes; 3 exact
  double increment = 0;
  std::string format;  // empty: automatic labels
};

inline constexpr std::int16_t kEmptyLevel = 32767;
// Five interval lengths in data points, coarsest first; kEmptyLevel marks an unused level, a negative length the
// finest level as minor (ticks without labels).
using TickLevels = std::array<std::int16_t, 5>;

// Rounds to the nearest integer, halves towards zero.
double RoundHalfTowardsZero(double x);

// The result of one nice-scale search for a fixed tick count.
struct NiceScale {
  double start = 0;
  double end = 0;
  double step = 0;
  int tick_count = 0;
  int decimal_exponent = 0;
  double coverage = 0;
  std::vector<int> minor_list;
};
NiceScale NiceScaleFor(double low, double high, int ticks);

// The power of ten of the last significant digit of x (0 for zero).
int LastDigitExponent(double x);

// Chooses start, end, step, tick count, minor count, decimal exponent and scale of `axis` from its low, high, mode
// and increment. False (and the axis unchanged) when the numbers cannot make a finite scale.
bool ChooseScale(AxisScale& axis, int min_ticks, int max_ticks, double pixels, int minor_spacing);

// The text of the label of an axis value: the axis format, or "P(n)" with the decimal exponent.
std::string AxisLabel(const AxisScale& axis, double value);

// The major tick values of a chosen scale, start to end.
std::vector<double> MajorTicks(const AxisScale& axis);

// Fits a pane's y axis into `height` pixels with labels `label_height` high; the label width is measured.
bool FitYAxis(AxisScale& axis, int height, int label_height, int minor_spacing,
              const std::function<int(std::string_view)>& measure);
// Fits a numeric x axis into `width` pixels.
bool FitNumericXAxis(AxisScale& axis, int width, int minor_spacing, const std::function<int(std::string_view)>& measure);

// The index range an index axis shows for the plots' range, widened without an explicit axis.
struct IndexRange {
  int first = 0;
  int last = 0;
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};
IndexRange WidenIndexRange(IndexRange plots);

// Pixels per index for a body `body_width` wide showing `visible` indices.
double IndexScale(int body_width, int visible);
// The x of index i from the body's left edge.
int IndexPixel(int index, int first, int scroll, double scale);

// The tick levels of an index axis; `label_width` is the wider of the first and last index's label.
TickLevels IndexTickLevels(double scale, int label_width, int minor_spacing);
// The tick levels of a date-time label row from its user intervals (coarsest first, 1..5 of them); `label_width` is
// the width of the first axis date in the row's format.
TickLevels DateTickLevels(const std::vector<int>& intervals, double scale, int label_width, int minor_spacing);

struct TickPosition {
  int index = 0;
  int level = 0;  // 0 labelled or coarser; 1 minor in the middle of its block; 2 other minor
  bool labelled() const { return level == 0; }
  friend bool operator==(const TickPosition&, const TickPosition&) = default;
};
// The tick positions of the levels over the axis first..last, only those in the visible window, in order.
std::vector<TickPosition> TickPositions(const TickLevels& levels, int first, int last, int visible_first,
                                        int visible_last);

// The index of the last axis date not later than `when` (the first index when every date is later).
int IndexOfDate(const std::vector<DateTime>& dates, int first, DateTime when);

}  // namespace tessarin
