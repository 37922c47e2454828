// The chart model.
#include "chart_model.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <new>

#include "diagnostics.h"
#include "formats.h"
#include "message_table.h"
#include "tool_registry.h"

namespace tessarin {

namespace {

bool Finite(double x) { return std::isfinite(x); }

// Days decide and seconds only break a tie; equal moments count as not later.
bool DateNotLater(const DateTime& a, const DateTime& b) {
  return a.day < b.day || (a.day == b.day && a.seconds <= b.seconds);
}

}  // namespace

// Must run again whenever the device or its fonts change, because the layout and the y-axis
// fitting work from these numbers.
ChartMetrics MeasureChart(const FontDevice& device, const ChartFonts& fonts) {
  ChartMetrics m;
  m.label_height = device.Extent(fonts.axis, "|y").height;
  m.title_line = device.Extent(fonts.title, "|y").height;
  m.title_half = m.title_line / 2;
  const int w = device.Extent(fonts.title, "W").width;
  m.title_column = 2 * w;
  m.title_margin = w;
  return m;
}

// The model keeps only pointers to the device, so the device must outlive it or be replaced first.
// Metrics and constants are set before Relayout, which reads both.
ChartModel::ChartModel(int pane_count, const FontDevice& device, ChartFonts fonts)
    : panes(static_cast<std::size_t>(std::clamp(pane_count, 1, chart_limit::kPanes))),
      device_(&device),
      fonts_(fonts),
      screen_device_(&device),
      screen_fonts_(fonts) {
  metrics_ = MeasureChart(device, fonts);
  constants_ = ChartConstants::Scaled(1, 1, false);
  Relayout();
}

int ChartModel::MeasureAxis(std::string_view text) const { return device_->Extent(fonts_.axis, text).width; }

// Checks come first and changes last: up to the push_back no failure leaves a trace in the pane's
// plots or ranges. The plot's range then widens the pane's ranges, and the axes and layout are
// derived again from those.
bool ChartModel::AddPlot(PlotData data, Diagnostics& diagnostics) {
  ChartPane& pane = panes[static_cast<std::size_t>(current_pane)];
  if (static_cast<int>(pane.plots.size()) >= chart_limit::kPlotsPerPane) return diagnostics.Raise(msg::TooManyPlotsPane);
  const int count = data.last - data.first + 1;
  if (count <= 0) return diagnostics.Raise(msg::ValidRangesDataPlotIntersect);

  // The data range over the elements drawn.
  bool any = false;
  double ymin = 0, ymax = 0, xmin = 0, xmax = 0;
  auto take = [&](double y, double xv) {
    if (!any) {
      ymin = ymax = y;
      xmin = xmax = xv;
      any = true;
    }
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
    xmin = std::min(xmin, xv);
    xmax = std::max(xmax, xv);
  };
  bool finite = true;
  // Clears flags left by earlier arithmetic, so the test after the margins reports only what
  // happened in this call.
  std::feclearexcept(FE_ALL_EXCEPT);
  switch (data.type) {
    case PlotType::Bar:
      for (const std::vector<double>& v : data.vectors) {
        for (double y : v) {
          finite &= Finite(y);
          take(y, 0);
        }
      }
      break;
    case PlotType::Line:
    case PlotType::Mark: {
      const std::vector<double>& values = data.vectors[0];
      const std::vector<double>& flags = data.vectors[1];
      bool previous_on = false;
      for (int k = 0; k < count; ++k) {
        const bool on = flags.empty() || flags[k] != 0;
        // A line also reaches the element after a selected one, so that element counts although
        // its own flag is off. Flags 1, 0, 0 with values 2, 9, 50 give the range 2 to 9.
        if (on || (data.type == PlotType::Line && previous_on)) {
          finite &= Finite(values[k]);
          take(values[k], 0);
        }
        previous_on = on;
      }
      break;
    }
    case PlotType::XYLine:
    case PlotType::XYMark: {
      const std::vector<double>& flags = data.vectors[2];
      for (int k = 0; k < count; ++k) {
        // Here an element counts only by its own flag, for lines as well as marks.
        if (!(flags.empty() || flags[k] != 0)) continue;
        finite &= Finite(data.vectors[0][k]) && Finite(data.vectors[1][k]);
        take(data.vectors[1][k], data.vectors[0][k]);
      }
      break;
    }
  }
  if (!any) return true;  // a flag vector that selects nothing adds nothing
  // Bars given without a second vector have 0 included in their range.
  const bool bar_from_zero = data.type == PlotType::Bar && data.vectors[1].empty();
  // Adds 5 % of the span at both ends, except at an end that is exactly 0 when zero_side is set:
  // bars from 10 to 40 become 0 to 40 and then 0 to 42. A single value has no span and gets 0.005
  // on both sides, so 7 becomes 6.995 to 7.005.
  auto margins = [&finite](double& low, double& high, bool zero_side) {
    const double span = high - low;
    if (span > 0) {
      const double m = span * 0.05;
      if (!(zero_side && low == 0)) low -= m;
      if (!(zero_side && high == 0)) high += m;
    } else {
      low -= 0.005;
      high += 0.005;
    }
    // Finite data can still overflow once subtracted or widened, so the results are tested too.
    finite &= Finite(span) && Finite(low) && Finite(high) && Finite(high - low);
  };
  if (bar_from_zero) {
    ymin = std::min(ymin, 0.0);
    ymax = std::max(ymax, 0.0);
  }
  margins(ymin, ymax, bar_from_zero);
  const bool xy = data.type == PlotType::XYLine || data.type == PlotType::XYMark;
  if (xy) margins(xmin, xmax, false);
  if (!finite || std::fetestexcept(FE_OVERFLOW | FE_INVALID)) return diagnostics.Raise(msg::SomeChartDataWasOutRange);

  ChartPlot plot;
  // Reserving the slot here leaves the push_back below nothing to allocate, so running out of
  // memory is reported before the pane gains a plot. The vectors are moved, not copied.
  try {
    plot.vectors = std::move(data.vectors);
    plot.dates = std::move(data.dates);
    pane.plots.reserve(pane.plots.size() + 1);
  } catch (const std::bad_alloc&) {
    return diagnostics.Raise(msg::NotEnoughMemoryAddPlot);
  }
  plot.type = data.type;
  plot.first = data.first;
  plot.last = data.last;
  plot.bar_width = data.bar_width;
  // The pen, colour and marker are taken as they stand now; later changes to the model's settings
  // leave this plot alone.
  plot.line_style = line_style;
  plot.line_width = line_width;
  plot.colour = data_colour;
  plot.marker = marker;
  pane.plots.push_back(std::move(plot));

  // The pane's automatic y range, then the x range.
  AxisScale& y = pane.y;
  // The data range is tracked even under an explicit y range, which itself stays as set.
  bool grew = !y.has_data || ymin < y.data_min || ymax > y.data_max;
  if (!y.has_data) {
    y.data_min = ymin;
    y.data_max = ymax;
    y.has_data = true;
  } else {
    y.data_min = std::min(y.data_min, ymin);
    y.data_max = std::max(y.data_max, ymax);
  }
  if (grew && !pane.explicit_y) {
    y.low = y.data_min;
    y.high = y.data_max;
  }
  // A pane can hold both kinds of plot, so the numeric x range and the index range are kept apart;
  // RecomputeX chooses between them.
  if (xy) {
    if (!pane.has_x_range) {
      pane.x_min = xmin;
      pane.x_max = xmax;
      pane.has_x_range = true;
    } else {
      pane.x_min = std::min(pane.x_min, xmin);
      pane.x_max = std::max(pane.x_max, xmax);
    }
  } else {
    if (!pane.has_index) {
      pane.index_first = data.first;
      pane.index_last = data.last;
      pane.has_index = true;
    } else {
      pane.index_first = std::min(pane.index_first, data.first);
      pane.index_last = std::max(pane.index_last, data.last);
    }
  }
  // RecomputeX goes first because Relayout fits the x axis from the kind, range and view it sets.
  RecomputeX();
  Relayout();
  return true;
}

// The pane's place, grid and axis side survive. The x axis is derived again from what the other
// panes still hold and becomes None when they hold nothing, unless it is an explicit date-time
// axis.
void ChartModel::ClearPane() {
  ChartPane& pane = panes[static_cast<std::size_t>(current_pane)];
  pane.plots.clear();
  pane.texts.clear();
  pane.explicit_y = false;
  pane.has_x_range = false;
  pane.has_index = false;
  pane.index_first = pane.index_last = 0;
  AxisScale fresh;
  pane.y = fresh;
  RecomputeX();
  Relayout();
}

// Merges the ranges of all panes into one shared x axis. Index ranges win over numeric ones, so a
// single pane with an index plot makes the axis an index axis. The old state is saved at the start
// to tell whether the view has to be reset.
void ChartModel::RecomputeX() {
  const XAxisKind old_kind = x_kind;
  const int old_first = first_index, old_last = last_index;
  const double old_low = x.low, old_high = x.high;
  if (x_kind == XAxisKind::DateTime && explicit_x) {
    // A date-time axis keeps its kind and range.
  } else {
    bool index = false, numeric = false;
    IndexRange range{0, 0};
    double low = 0, high = 0;
    for (const ChartPane& pane : panes) {
      if (pane.has_index) {
        range = index ? IndexRange{std::min(range.first, pane.index_first), std::max(range.last, pane.index_last)}
                      : IndexRange{pane.index_first, pane.index_last};
        index = true;
      }
      if (pane.has_x_range) {
        low = numeric ? std::min(low, pane.x_min) : pane.x_min;
        high = numeric ? std::max(high, pane.x_max) : pane.x_max;
        numeric = true;
      }
    }
    if (index) {
      x_kind = XAxisKind::Index;
      if (explicit_x) {
        // Explicit limits are rounded to whole indices and must span at least two: 3.4 to 3.4
        // gives 3 to 3 and is then stretched to 3 to 4.
        range.first = static_cast<int>(std::lround(explicit_low));
        range.last = static_cast<int>(std::lround(explicit_high));
        if (range.last <= range.first) range.last = range.first + 1;
      } else {
        range = WidenIndexRange(range);
      }
      first_index = range.first;
      last_index = range.last;
    } else if (numeric) {
      x_kind = XAxisKind::Numeric;
      x.low = explicit_x ? explicit_low : low;
      x.high = explicit_x ? explicit_high : high;
    } else {
      x_kind = XAxisKind::None;
    }
  }
  // An unchanged axis keeps its scroll position and zoom, so adding a plot within the present
  // range does not disturb the view.
  if (x_kind != old_kind || first_index != old_first || last_index != old_last || x.low != old_low ||
      x.high != old_high) {
    scroll = 0;
    visible_count = std::max(1, total_count());
  }
}

// With indices 1 to 100, a view of 20 to 39 stores a count of 20 and a scroll of 19. Reversed ends
// give a count below 2 and so show everything. The body keeps its size, so only the labels are
// recomputed, not the layout.
void ChartModel::SetView(int a, int b) {
  a = std::max(a, first_index);
  b = std::min(b, last_index);
  const int count = b - a + 1;
  if (count > 1 && count < total_count()) {
    visible_count = count;
    scroll = a - first_index;
  } else {
    visible_count = std::max(1, total_count());
    scroll = 0;
  }
  RecomputeXLabels();
  Repaint();
}

void ChartModel::Resize(int width, int height) {
  // The rectangle's edges are inclusive: 400 by 300 becomes 0 to 399 and 0 to 299.
  client_ = {0, 0, width - 1, height - 1};
  Relayout();
}

// Turns the pane's coded top and height into pixel rows of the body and fits its y axis to them.
// Needs a current layout_. A pane with no height, no range or a failed fit is marked invisible,
// which also takes it out of the axis widths.
bool ChartModel::FitPane(ChartPane& pane) {
  const PixelRect& body = layout_.body;
  int top = 0, height = body.height();
  DecodeCoordinate(body.height(), pane.top, pane.height, &top, &height);
  // The top is limited first, because the height may only use the rows left below it.
  top = std::clamp(top, 0, body.height());
  height = std::clamp(height, 0, body.height() - top);
  pane.pixel_top = body.top + top;
  pane.pixel_bottom = body.top + top + height - 1;
  pane.visible = height > 0 && (pane.y.has_data || pane.explicit_y);
  if (!pane.visible) return false;
  // An automatic axis starts every fit from the data range, whatever low and high still hold,
  // since Relayout may fit the same pane several times.
  if (!pane.explicit_y) {
    pane.y.low = pane.y.data_min;
    pane.y.high = pane.y.data_max;
  }
  // Rows 0 to height - 1 are height - 1 steps apart; a pane one pixel high still passes 1.
  const bool ok = FitYAxis(pane.y, height - 1 > 0 ? height - 1 : 1, metrics_.label_height, constants_.minor_y,
                           [this](std::string_view t) { return MeasureAxis(t); });
  if (!ok) pane.visible = false;
  return ok;
}

void ChartModel::FitAllPanes() {
  for (ChartPane& pane : panes) FitPane(pane);
}

void ChartModel::FitX() {
  if (x_kind == XAxisKind::Numeric) {
    FitNumericXAxis(x, std::max(1, layout_.body.width() - 1), constants_.minor_x,
                    [this](std::string_view t) { return MeasureAxis(t); });
  }
  RecomputeXLabels();
}

// The y-axis labels depend on the body's size, and the body's size on the width of those labels.
// Each round lays out with the widths known so far, fits the panes and measures again, stopping
// when both widths repeat. Six rounds bound the loop in case they keep changing.
void ChartModel::Relayout() {
  for (int round = 0; round < 6; ++round) {
    ChartLayoutInput in;
    in.client = client_;
    in.label_flags = label_flags;
    in.top_title = !top_title.empty();
    in.bottom_title = !bottom_title.empty();
    in.left_title = !left_title.empty();
    in.right_title = !right_title.empty();
    in.left_axis_width = left_axis_width;
    in.right_axis_width = right_axis_width;
    in.label_rows = label_rows;
    layout_ = LayoutChart(in, metrics_, constants_);
    FitAllPanes();
    int left = 0, right = 0;
    for (const ChartPane& pane : panes) {
      // Hidden panes must not reserve room for labels. Each side is as wide as the widest visible
      // pane on it.
      if (!pane.visible) continue;
      if (pane.axis_side == 1) left = std::max(left, pane.y.label_width);
      if (pane.axis_side == 2) right = std::max(right, pane.y.label_width);
    }
    if (left == left_axis_width && right == right_axis_width) break;
    left_axis_width = left;
    right_axis_width = right;
  }
  // The x axis waits for the loop to end because its scale depends on the final body width.
  FitX();
  LayoutKey();
  Repaint();
}

// Has to run after any change of body width, visible count or scroll. Numeric axes are left to
// FitX.
void ChartModel::RecomputeXLabels() {
  if (x_kind != XAxisKind::Index && x_kind != XAxisKind::DateTime) return;
  index_scale_ = IndexScale(layout_.body.width(), visible_count);
  if (x_kind == XAxisKind::Index) {
    // The longer end label sets the spacing: from 8 to 120 it is the width of "120".
    const int w = std::max(MeasureAxis(std::to_string(first_index)), MeasureAxis(std::to_string(last_index)));
    index_levels = IndexTickLevels(index_scale_, w, constants_.minor_x);
  } else {
    for (DateRow* row : {&row1, &row2}) {
      if (row->intervals.empty() || axis_dates.empty()) continue;
      // The first axis date, in the row's own format, stands in for the width of all the row's
      // labels.
      const int w = MeasureAxis(FormatDateToBuffer(64, axis_dates.front(), row->format));
      row->levels = DateTickLevels(row->intervals, index_scale_, w, constants_.minor_x);
    }
  }
}

// Sizes the key from its widest and tallest text, then places it in the client area, not the body,
// so it may lie over the axes.
void ChartModel::LayoutKey() {
  int widest = 0, tallest = 0;
  for (const ChartKeyEntry& e : keys) {
    const TextExtent t = device_->Extent(fonts_.key, e.text);
    widest = std::max(widest, t.width);
    tallest = std::max(tallest, t.height);
  }
  const ChartConstants& k = constants_;
  const int w = std::max(k.key_min_text, widest) + k.key_widths;
  const int row = std::max(k.key_min_row, tallest);
  const int columns = std::max(1, key_columns);
  // Rounds up, so 5 entries in 2 columns take (5 + 2 - 1) / 2 = 3 rows. Columns are at least 1,
  // which also guards the division.
  const int rows = (static_cast<int>(keys.size()) + columns - 1) / columns;
  const int width = (k.key_widths + w) * columns;
  const int height = k.key_extra_height + rows * row;
  // Resolved against the client area, at least a few pixels inside.
  const int inset = k.key_inset;
  const int area_w = client_.width() - 2 * inset;
  const int area_h = client_.height() - 2 * inset;
  int left = 0, top = 0, size_w = width, size_h = height;
  DecodeCoordinate(area_w, key_left, placement::kDefault, &left, &size_w);
  DecodeCoordinate(area_h, key_top, placement::kDefault, &top, &size_h);
  // Keeps the whole key inside the inset area: a client width of 400, an inset of 4 and a key 180
  // wide allow offsets 0 to 212. A key larger than the area starts at the inset corner.
  left = std::clamp(left, 0, std::max(0, area_w - width)) + inset + client_.left;
  top = std::clamp(top, 0, std::max(0, area_h - height)) + inset + client_.top;
  key_rect_ = {left, top, left + width - 1, top + height - 1};
}

int ChartModel::XOfIndex(int index) const { return IndexPixel(index, first_index, scroll, index_scale_); }

int ChartModel::XOfValue(double value) const {
  const double px = std::round((value - x.start) * x.scale);
  // The clamp precedes the cast because converting a double outside the range of int is undefined;
  // values far off the axis still land far outside the body.
  return static_cast<int>(std::clamp(px, -1e6, 1e6));
}

// Pixels grow downwards, so the distance is taken from the axis end at the top: end 10, scale 20
// and value 7.5 give 50 rows below pixel_top. Unlike the x positions, the result includes the
// body's top offset.
int ChartModel::YOf(const ChartPane& pane, double value) const {
  const double py = std::round((pane.y.end - value) * pane.y.scale);
  return pane.pixel_top + static_cast<int>(std::clamp(py, -1e6, 1e6));
}

// Element k must lie within the plot's count. On a date-time axis a dated plot is placed by its
// date; otherwise by its first index plus k.
std::optional<int> ChartModel::PlotX(const ChartPlot& plot, int k) const {
  int index = plot.first + k;
  if (!plot.dates.empty() && x_kind == XAxisKind::DateTime && !axis_dates.empty()) {
    const DateTime& when = plot.dates[static_cast<std::size_t>(k)];
    // A date before the axis begins has no index to stand on.
    if (!DateNotLater(axis_dates.front(), when)) return std::nullopt;
    index = IndexOfDate(axis_dates, first_index, when);
  }
  if (index < visible_first() || index > visible_last()) return std::nullopt;
  return XOfIndex(index);
}

// Inverts XOfIndex, XOfValue and YOf without rounding to whole values. Both px and py count from
// the body's top left corner, so the body's top is taken off the pane's pixel rows. The requested
// pane is tried first, then the first visible one containing py.
std::array<double, 3> ChartModel::PointInfo(int px, int py, int pane_number) const {
  const ChartPane* found = nullptr;
  int number = 0;
  auto contains = [&](const ChartPane& p) { return p.visible && py >= p.pixel_top - layout_.body.top && py <= p.pixel_bottom - layout_.body.top; };
  if (pane_number >= 1 && pane_number <= static_cast<int>(panes.size()) &&
      contains(panes[static_cast<std::size_t>(pane_number - 1)])) {
    found = &panes[static_cast<std::size_t>(pane_number - 1)];
    number = pane_number;
  } else {
    for (std::size_t k = 0; k < panes.size(); ++k) {
      if (contains(panes[k])) {
        found = &panes[k];
        number = static_cast<int>(k) + 1;
        break;
      }
    }
  }
  if (found == nullptr) return {0, 0, 0};
  double xv = 0;
  // Without an x axis the x value is 0 rather than a division by a zero scale.
  if (x_kind == XAxisKind::Numeric && x.scale != 0) {
    xv = x.start + px / x.scale;
  } else if ((x_kind == XAxisKind::Index || x_kind == XAxisKind::DateTime) && index_scale_ != 0) {
    // With first index 1, a scroll of 19 and 10 pixels per index, px 35 gives 1 + 3.5 + 19 = 23.5.
    xv = first_index + px / index_scale_ + scroll;
  }
  const double yv = found->y.scale != 0
                        ? found->y.end - (py - (found->pixel_top - layout_.body.top)) / found->y.scale
                        : 0;
  return {xv, yv, static_cast<double>(number)};
}

// Leaves the screen device and fonts untouched so that RestoreScreen can return to them. The
// layout still fits the previous device until Resize or Relayout runs.
void ChartModel::UseDevice(const FontDevice& device, ChartFonts fonts, double sx, double sy, bool printer) {
  device_ = &device;
  fonts_ = fonts;
  metrics_ = MeasureChart(device, fonts);
  constants_ = ChartConstants::Scaled(sx, sy, printer);
}

void ChartModel::SetScreenDevice(const FontDevice& device, ChartFonts fonts) {
  screen_device_ = &device;
  screen_fonts_ = fonts;
  // Makes the newly stored device the active one and measures it, which Relayout relies on.
  RestoreScreen();
  Relayout();
}

void ChartModel::ScrollTo(int position) {
  // 100 indices with 20 visible can scroll from 0 to 80; when everything is visible the limit is
  // 0.
  const int limit = std::max(0, total_count() - visible_count);
  position = std::clamp(position, 0, limit);
  if (position == scroll) return;
  scroll = position;
  RecomputeXLabels();
  Repaint();
}

// Brings back the measurements but not the layout; the caller has to lay the chart out again, as
// SetScreenDevice does.
void ChartModel::RestoreScreen() {
  device_ = screen_device_;
  fonts_ = screen_fonts_;
  metrics_ = MeasureChart(*device_, fonts_);
  constants_ = ChartConstants::Scaled(1, 1, false);
}

}  // namespace tessarin
