// The chart model without any window: panes with their plots (private copies of the data), texts, the key, the
// titles and label flags, the x axis (numeric, index or date-time) with its view, every pane's y axis, and the
// layout of the client area. The Charts family fills it; the renderer draws it; nothing here links a toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chart_axes.h"
#include "chart_layout.h"
#include "font_device.h"
#include "painter.h"

namespace tessarin {

class Diagnostics;

enum class PlotType : std::uint8_t { Bar = 1, Line = 2, Mark = 3, XYLine = 4, XYMark = 5 };

enum class XAxisKind : std::uint8_t { None = 0, Numeric = 1, Index = 2, DateTime = 3 };

namespace chart_limit {
inline constexpr int kPanes = 20;
inline constexpr int kPlotsPerPane = 25;
inline constexpr int kTopTitle = 59;
inline constexpr int kSideTitle = 19;
inline constexpr int kFormat = 29;
inline constexpr int kIntervals = 5;
inline constexpr int kKeyColumns = 10;
inline constexpr int kMarkers = 16;
}  // namespace chart_limit

struct ChartPlot {
  PlotType type = PlotType::Line;
  int first = 0;
  int last = -1;
  // Bars: HI, LO, CL, OP; lines and marks: data, flags; xy plots: X, Y, flags. An empty vector was not given.
  std::array<std::vector<double>, 4> vectors;
  std::vector<DateTime> dates;  // bars, lines and marks may carry one
  int bar_width = 0;
  std::uint8_t line_style = 0;
  std::uint8_t line_width = 1;
  Colour colour = 0;
  int marker = 4;

  int count() const { return last - first + 1; }
  bool on(int slot, int k) const { return vectors[slot].empty() || vectors[slot][k] != 0; }
};

struct ChartTextEntry {
  double x = 0;
  double y = 0;
  bool window = false;  // x and y are position values inside the body
  Colour colour = 0;
  int position = -9;
  std::string text;
};

namespace key_type {
inline constexpr int kNone = 0;
inline constexpr int kLine = 1;
inline constexpr int kMarker = 2;
inline constexpr int kBar = 3;
}  // namespace key_type

struct ChartKeyEntry {
  int type = key_type::kLine;
  std::uint16_t style = 0;  // line and bar: style << 8 | width; marker: the marker number
  Colour colour = 0;
  std::string text;
};

struct ChartPane {
  std::int16_t height = -1000;  // 100 %
  std::int16_t top = -31000;    // 0 %
  bool x_grid = true;
  bool y_grid = true;
  int axis_side = 2;  // 0 none, 1 left, 2 right
  bool visible = false;
  bool explicit_y = false;
  AxisScale y;
  int pixel_top = 0;
  int pixel_bottom = -1;
  bool has_x_range = false;
  double x_min = 0;
  double x_max = 0;
  int index_first = 0;
  int index_last = 0;  // 0 with index_first 0: none
  bool has_index = false;
  std::vector<ChartPlot> plots;
  std::vector<ChartTextEntry> texts;
};

// A label row of a date-time axis.
struct DateRow {
  std::string format;
  std::vector<int> intervals;
  TickLevels levels{kEmptyLevel, kEmptyLevel, kEmptyLevel, kEmptyLevel, kEmptyLevel};
};

// The fonts charts draw with (table handles of the device they are drawn on).
struct ChartFonts {
  FontHandle axis = kNoFont;   // "Helv-8"
  FontHandle key = kNoFont;    // "Helv-8/B"
  FontHandle title = kNoFont;  // "Courier-10"
};

ChartMetrics MeasureChart(const FontDevice& device, const ChartFonts& fonts);

// The numbers a plot procedure hands over: the vectors over their common range.
struct PlotData {
  PlotType type = PlotType::Line;
  int first = 0;
  int last = -1;
  std::array<std::vector<double>, 4> vectors;
  std::vector<DateTime> dates;
  int bar_width = 0;
};

class ChartModel {
 public:
  ChartModel(int panes, const FontDevice& device, ChartFonts fonts);

  // ---- state the procedures set and the renderer reads ----
  std::vector<ChartPane> panes;
  int current_pane = 0;
  XAxisKind x_kind = XAxisKind::None;
  bool explicit_x = false;
  double explicit_low = 0;
  double explicit_high = 0;
  std::vector<DateTime> axis_dates;
  Colour background = colour::kWhite;
  Colour text_colour = colour::kBlack;
  Colour data_colour = 0xFF0000;
  std::uint8_t line_style = 0;
  std::uint8_t line_width = 1;
  int marker = 4;
  int first_index = 0;
  int last_index = 0;
  int visible_count = 1;
  int scroll = 0;  // indices scrolled from the first
  AxisScale x;     // the numeric x axis
  DateRow row1;
  DateRow row2;
  TickLevels index_levels{kEmptyLevel, kEmptyLevel, kEmptyLevel, kEmptyLevel, 1};
  int label_flags = 11;
  std::string top_title, bottom_title, left_title, right_title;
  int left_axis_width = 0;
  int right_axis_width = 0;
  int label_rows = 1;
  bool key_shown = false;
  std::int16_t key_left = -1;
  std::int16_t key_top = -8;
  int key_columns = 1;
  std::vector<ChartKeyEntry> keys;

  int total_count() const { return last_index - first_index + 1; }
  const ChartLayout& layout() const { return layout_; }
  const ChartMetrics& metrics() const { return metrics_; }
  const ChartConstants& constants() const { return constants_; }
  const ChartFonts& fonts() const { return fonts_; }
  const FontDevice& device() const { return *device_; }
  double index_scale() const { return index_scale_; }
  PixelRect key_rect() const { return key_rect_; }

  // ---- operations ----
  // Adds a plot to the current pane: the limit, the data range with its margins, the copy, the axes.
  bool AddPlot(PlotData data, Diagnostics& diagnostics);
  // Removes the current pane's plots and texts and returns its y axis to automatic.
  void ClearPane();
  // The x axis kind and range after plots changed or the explicit axis changed; resets the view when they change.
  void RecomputeX();
  // Shows indices a..b (clamped); a single index or the whole range shows everything.
  void SetView(int a, int b);
  // Lays the client area out again and recomputes every axis (repeating until the axis widths settle).
  void Resize(int width, int height);
  void Relayout();
  // The x ticks and labels of the current view.
  void RecomputeXLabels();
  // The key's size and place.
  void LayoutKey();

  // Pixel positions, relative to the body's left edge for x.
  int XOfIndex(int index) const;
  int XOfValue(double value) const;
  int YOf(const ChartPane& pane, double value) const;
  // The x of element k of an index plot, or nothing when it falls outside the view.
  std::optional<int> PlotX(const ChartPlot& plot, int k) const;
  // The index window shown.
  int visible_first() const { return first_index + scroll; }
  int visible_last() const { return first_index + scroll + visible_count - 1; }

  // Point information: x value, y value, 1-based pane (0, 0, 0 when no pane contains y).
  std::array<double, 3> PointInfo(int x, int y, int pane) const;

  // Drawing on another device (the printer): its metrics and scale factors; Restore returns to the screen.
  void UseDevice(const FontDevice& device, ChartFonts fonts, double sx, double sy, bool printer);
  void RestoreScreen();
  // The device the chart is shown on from now on (a window's fonts); printing returns to it.
  void SetScreenDevice(const FontDevice& device, ChartFonts fonts);
  // Scrolls an index or date-time axis to a position (0..total - visible).
  void ScrollTo(int position);
  // The scroll steps: a line and a page.
  int line_step() const { return std::max(1, visible_count / 10); }
  int page_step() const { return std::max(1, std::min(3 * visible_count / 4, visible_count - 2)); }

  // Repaint requests (the window redraws when it has one).
  void set_repaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }
  void Repaint() const {
    if (repaint_) repaint_();
  }

 private:
  bool FitPane(ChartPane& pane);
  void FitAllPanes();
  void FitX();
  int MeasureAxis(std::string_view text) const;

  const FontDevice* device_;
  ChartFonts fonts_;
  const FontDevice* screen_device_;
  ChartFonts screen_fonts_;
  ChartMetrics metrics_;
  ChartConstants constants_;
  ChartLayout layout_;
  PixelRect client_{0, 0, 399, 299};
  double index_scale_ = 1;
  PixelRect key_rect_;
  std::function<void()> repaint_;
};

}  // namespace tessarin
