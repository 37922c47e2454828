// The layout of a chart's client area as a pure function of the client rectangle and the measured metrics: the
// body, the tick strip, the x-label strip and the two y-axis strips. Every pixel constant is a screen measure that
// printing multiplies by the printer's scale factors.
#pragma once

#include <string>

#include "painter.h"

namespace tessarin {

namespace chart_label {
inline constexpr int kXAxis = 1;
inline constexpr int kYAxis = 2;
inline constexpr int kTitle = 8;
}  // namespace chart_label

// Screen constants of the drawing, already multiplied by the device's scale factors.
struct ChartConstants {
  int tick_length = 5;
  int label_gap = 4;       // between an axis and its labels
  int axis_extra = 9;      // added to a y-axis width that is not 0
  int overhang = 25;       // half an x label at each end
  int minimum_body = 10;
  int title_gap = 4;
  int minor_y = 5;
  int minor_x = 6;
  int key_heading = 20;
  int key_sample_width = 28;
  int key_sample_centre = 15;
  int key_line_from = 5;
  int key_line_to = 25;
  int key_bar_width = 5;
  int key_min_text = 20;
  int key_widths = 20;
  int key_extra_height = 30;
  int key_min_row = 10;
  int x_label_offset = 0;  // 3 on the printer
  int key_inset = 4;
  double pen_scale = 1;  // bar widths and line widths are screen pixels too
  static ChartConstants Scaled(double sx, double sy, bool printer);
};

// Measured on the device the chart is drawn on.
struct ChartMetrics {
  int label_height = 0;   // "|y" in the axis font
  int title_line = 0;     // "|y" in the title font
  int title_half = 0;
  int title_column = 0;   // 2 x "W" in the title font
  int title_margin = 0;   // "W"
};

struct ChartLayoutInput {
  PixelRect client;
  int label_flags = chart_label::kXAxis | chart_label::kYAxis | chart_label::kTitle;
  bool top_title = false;
  bool bottom_title = false;
  bool left_title = false;
  bool right_title = false;
  int left_axis_width = 0;
  int right_axis_width = 0;
  int label_rows = 1;
};

struct ChartLayout {
  PixelRect client;
  PixelRect body;
  PixelRect ticks;
  PixelRect labels;
  PixelRect left_axis;
  PixelRect right_axis;
  friend bool operator==(const ChartLayout&, const ChartLayout&) = default;
};

ChartLayout LayoutChart(const ChartLayoutInput& input, const ChartMetrics& metrics, const ChartConstants& constants);

}  // namespace tessarin
