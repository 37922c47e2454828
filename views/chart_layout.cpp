// The chart layout.
#include "chart_layout.h"

#include <algorithm>
#include <cmath>

namespace tessarin {

// Adding 0.5 before the truncating cast rounds non-negative products to the nearest pixel: 5 at a
// scale of 1.5 gives 7.5 and becomes 8. With 1, 1 and false the result equals the member defaults.
ChartConstants ChartConstants::Scaled(double sx, double sy, bool printer) {
  auto x = [sx](int v) { return static_cast<int>(v * sx + 0.5); };
  auto y = [sy](int v) { return static_cast<int>(v * sy + 0.5); };
  ChartConstants c;
  c.tick_length = y(5);
  c.label_gap = x(4);
  c.axis_extra = x(9);
  c.overhang = x(25);
  c.minimum_body = x(10);
  c.title_gap = y(4);
  c.minor_y = y(5);
  c.minor_x = x(6);
  c.key_heading = y(20);
  c.key_sample_width = x(28);
  c.key_sample_centre = x(15);
  c.key_line_from = x(5);
  c.key_line_to = x(25);
  c.key_bar_width = x(5);
  c.key_min_text = x(20);
  c.key_widths = x(20);
  c.key_extra_height = y(30);
  c.key_min_row = y(10);
  c.x_label_offset = printer ? y(3) : 0;
  c.key_inset = x(4);
  c.pen_scale = sx;
  return c;
}

// Shrinks the client rectangle to the body first, then hangs the strips on the body's edges. Edges
// are inclusive, hence the + 1 and - 1 between neighbours.
ChartLayout LayoutChart(const ChartLayoutInput& in, const ChartMetrics& m, const ChartConstants& k) {
  const PixelRect r = in.client;
  PixelRect b = r;
  const bool x_labels = in.label_flags & chart_label::kXAxis;
  const bool y_labels = in.label_flags & chart_label::kYAxis;
  const bool titles = in.label_flags & chart_label::kTitle;
  if (x_labels || y_labels || titles) {
    b.left += m.title_margin;
    b.right -= m.title_margin;
    b.top += m.title_half;
    b.bottom -= m.title_half;
    if (titles) {
      if (in.left_title) b.left += m.title_column + m.title_margin;
      if (in.right_title) b.right -= m.title_column + m.title_margin;
      if (in.top_title) b.top += m.title_line + m.title_half;
      if (in.bottom_title) b.bottom -= m.title_line + m.title_half;
    }
    if (y_labels) {
      b.left += in.left_axis_width + (in.left_axis_width != 0 ? k.axis_extra : 0);
      b.right -= in.right_axis_width + (in.right_axis_width != 0 ? k.axis_extra : 0);
      // Labels at the ends of a y axis reach half their height past the body; this keeps that half
      // inside the client area.
      b.top = std::max(b.top, r.top + m.label_height / 2);
      b.bottom = std::min(b.bottom, r.bottom - m.label_height / 2);
    }
    if (x_labels) {
      b.bottom -= in.label_rows * m.label_height + k.tick_length;
      b.left = std::max(b.left, r.left + k.overhang);
      b.right = std::min(b.right, r.right - k.overhang);
    }
  } else {
    b = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  }
  // Comes after all the deductions, so a crowded client area still yields a usable body; it may
  // then reach past the client's right or bottom edge.
  if (b.width() < k.minimum_body) b.right = b.left + k.minimum_body - 1;
  if (b.height() < k.minimum_body) b.bottom = b.top + k.minimum_body - 1;

  ChartLayout out;
  out.client = r;
  out.body = b;
  // Without x labels the ticks take the client's last rows: a bottom of 299 and a length of 5 give
  // 295 to 299.
  const int strip_top = x_labels ? b.bottom + 1 : r.bottom - k.tick_length + 1;
  out.ticks = {b.left, strip_top, b.right, strip_top + k.tick_length - 1};
  out.labels = {b.left - k.overhang, out.ticks.bottom + 1, b.right + k.overhang,
                out.ticks.bottom + in.label_rows * m.label_height};
  const int half = m.label_height / 2;
  // An axis width of 0 puts the left edge at b.left and the right edge at b.left - 1, which is an
  // empty strip.
  out.left_axis = {b.left - in.left_axis_width - (in.left_axis_width != 0 ? k.axis_extra : 0), b.top - half,
                   b.left - 1, b.bottom + (m.label_height - half)};
  out.right_axis = {b.right + 1, b.top - half,
                    b.right + in.right_axis_width + (in.right_axis_width != 0 ? k.axis_extra : 0),
                    b.bottom + (m.label_height - half)};
  return out;
}

}  // namespace tessarin
