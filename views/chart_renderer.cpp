// The chart renderer.
#include "chart_renderer.h"

#include <algorithm>
#include <cmath>

#include "formats.h"
#include "tool_registry.h"

namespace tessarin {

namespace {

// Paints a chart model onto a painter in page pixels. PaintChart packs the model, painter, colours
// and page offset into a Context that the drawing helpers share, then works from back to front:
// background, titles, grid, clipped plots and texts, axes and last the key. The model's rectangles
// are relative to the chart, so they are shifted by the page offset before use. IndexTicks gives
// the grid, the x axis and XLabels the same tick positions, and DrawMarker serves plotted points
// and key samples alike. Rectangles include their right and bottom pixels: a width w runs from
// left to left + w - 1.
PixelRect Offset(PixelRect r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Holds references to the caller's model and painter, so it must not outlive the PaintChart call
// that builds it. The two colours already take monochrome into account; plot colours do not and
// have to go through PlotColour.
struct Context {
  const ChartModel& chart;
  Painter& painter;
  ChartPaintOptions options;
  Colour background;
  Colour text;
  int dx;
  int dy;
};

// Plots and their key samples both ask here, so a monochrome chart and its key stay in step.
Colour PlotColour(const Context& c, Colour colour) { return c.options.monochrome ? colour::kBlack : colour; }

// Converts a length designed at 96 dots per inch to the device. Adding 48 with the sign of v
// before the truncating division rounds halves away from zero, which keeps shapes symmetric: at
// 144 dpi, 3 gives (432 + 48) / 96 = 5 and -3 gives -5.
int Scale96(int v, int dpi) {
  // (v x dpi + 48) div 96, rounding towards minus infinity for negative offsets alike on both sides.
  const int n = v * dpi + (v >= 0 ? 48 : -48);
  return n / 96;
}

// The x positions of the labelled ticks and all ticks of an index or date-time axis.
std::vector<TickPosition> IndexTicks(const ChartModel& chart, int row) {
  // A date-time axis has its own tick levels for each label row. An index axis has one set, so the
  // row makes no difference there.
  const TickLevels& levels = chart.x_kind == XAxisKind::DateTime ? (row == 0 ? chart.row1.levels : chart.row2.levels)
                                                                 : chart.index_levels;
  return TickPositions(levels, chart.first_index, chart.last_index, chart.visible_first(), chart.visible_last());
}

void DrawTitles(const Context& c) {
  const ChartModel& chart = c.chart;
  if (!(chart.label_flags & chart_label::kTitle)) return;
  const ChartMetrics& m = chart.metrics();
  const ChartLayout& l = chart.layout();
  Painter& p = c.painter;
  p.SetFont(chart.fonts().title);
  const PixelRect client = Offset(l.client, c.dx, c.dy);
  const PixelRect body = Offset(l.body, c.dx, c.dy);
  if (!chart.top_title.empty()) {
    p.Text({client.left, client.top + m.title_half, client.right, client.top + m.title_half + m.title_line - 1},
           chart.top_title, text_flag::kCentre, c.text);
  }
  // The bottom title sits directly under the body unless x labels are on; then it moves down past
  // the ticks and all label rows, which DrawXAxis fills later.
  if (!chart.bottom_title.empty()) {
    int top = body.bottom + 1;
    if (chart.label_flags & chart_label::kXAxis) {
      top += chart.label_rows * m.label_height + chart.constants().tick_length;
    }
    p.Text({client.left, top, client.right, top + m.title_line - 1}, chart.bottom_title, text_flag::kCentre, c.text);
  }
  // Side titles are written downwards, one char of the string per line. Chars that do not fit the
  // body height are dropped from the end, and the rest is centred: with a body 100 high and lines
  // of 16, at most 6 fit, and a title of 4 starts (100 - 64) / 2 = 18 pixels down.
  auto vertical = [&](const std::string& title, int left) {
    // The inner max keeps a zero line height from dividing by zero, the outer one keeps the count
    // from going negative.
    const int fit = std::max(0, body.height() / std::max(1, m.title_line));
    const int count = std::min<int>(fit, static_cast<int>(title.size()));
    int y = body.top + (body.height() - count * m.title_line) / 2;
    for (int k = 0; k < count; ++k, y += m.title_line) {
      p.Text({left, y, left + m.title_column - 1, y + m.title_line - 1}, title.substr(static_cast<std::size_t>(k), 1),
             text_flag::kCentre, c.text);
    }
  };
  if (!chart.left_title.empty()) vertical(chart.left_title, client.left + m.title_margin);
  if (!chart.right_title.empty()) {
    int left = body.right + 1 + m.title_margin;
    // With a right-hand axis in use the title has to clear its labels, so the axis width and both
    // gaps are added.
    if ((chart.label_flags & chart_label::kYAxis) && chart.right_axis_width != 0) {
      left += chart.right_axis_width + chart.constants().label_gap + chart.constants().axis_extra;
    }
    vertical(chart.right_title, left);
  }
}

void DrawGrid(const Context& c) {
  const ChartModel& chart = c.chart;
  const PixelRect body = Offset(chart.layout().body, c.dx, c.dy);
  Painter& p = c.painter;
  // The panes share one x axis, so the vertical line positions are worked out once and reused for
  // each pane.
  std::vector<int> xs;
  if (chart.x_kind == XAxisKind::Numeric) {
    for (double v : MajorTicks(chart.x)) xs.push_back(body.left + chart.XOfValue(v));
  } else if (chart.x_kind != XAxisKind::None) {
    for (const TickPosition& t : IndexTicks(chart, 0)) {
      // Only labelled ticks of row 0 carry a grid line; the unlabelled ones between them do not.
      if (t.labelled()) xs.push_back(body.left + chart.XOfIndex(t.index));
    }
  }
  for (const ChartPane& pane : chart.panes) {
    if (!pane.visible && !pane.x_grid) continue;
    // Grid lines start one pixel below the pane's top and stop inside the body, so they do not run
    // over the frame.
    const int top = pane.pixel_top + c.dy + 1;
    const int bottom = std::min(pane.pixel_bottom + c.dy, body.bottom - 1);
    if (pane.x_grid && pane.visible) {
      for (int x : xs) {
        // A tick that falls on the body's edge or outside it gets no line, as the frame is already
        // there.
        if (x <= body.left || x >= body.right) continue;
        // A fill one pixel wide with the checkerboard pattern comes out as a dotted line.
        p.Fill({x, top, x, bottom}, c.text, FillPattern::Checkerboard);
      }
    }
    if (pane.y_grid && pane.visible) {
      for (double v : MajorTicks(pane.y)) {
        const int y = chart.YOf(pane, v) + c.dy;
        if (y <= body.top || y >= body.bottom) continue;
        p.Fill({body.left + 1, y, body.right - 1, y}, c.text, FillPattern::Checkerboard);
      }
    }
  }
}

// Draws the plots of one pane in the order they were added, so later ones cover earlier ones. The
// caller has set the clip to the inside of the body, and points outside are left to it.
void DrawPlots(const Context& c, const ChartPane& pane) {
  const ChartModel& chart = c.chart;
  const PixelRect body = Offset(chart.layout().body, c.dx, c.dy);
  Painter& p = c.painter;
  const int dpi = chart.device().HorizontalResolution();
  auto y_of = [&](double v) { return chart.YOf(pane, v) + c.dy; };
  // Widths 0 and 1 pass through unscaled; thicker pens grow with the device.
  auto pen_width = [&](int w) { return w <= 1 ? w : static_cast<int>(std::lround(w * chart.constants().pen_scale)); };
  for (const ChartPlot& plot : pane.plots) {
    const Colour colour = PlotColour(c, plot.colour);
    const int n = plot.count();
    switch (plot.type) {
      case PlotType::Bar: {
        // Pixels between neighbouring indexes, at least 1 so that the divisions below still give a
        // usable width when many points share a pixel.
        const int spacing = std::max(1, static_cast<int>(std::lround(chart.index_scale())));
        // Ends as the highest slot that holds data. Slots 0 and 1 are the two ends of the bar,
        // slot 2 is the tick to its right and slot 3 the tick to its left.
        int k = 0;
        for (int s = 0; s < 4; ++s) {
          if (!plot.vectors[static_cast<std::size_t>(s)].empty()) k = s;
        }
        const int divisor = std::max(1, k == 0 ? 1 : k);
        const int bar_width = static_cast<int>(std::lround(plot.bar_width * chart.constants().pen_scale));
        // The bar takes at most its share of the spacing, leaving room for ticks. With spacing 12,
        // k = 3 and a scaled width of 5, it becomes min(5, 12 / 3) = 4. A width of 0 asks for a
        // single pixel.
        int w = plot.bar_width == 0 ? 1 : std::min(bar_width, spacing / divisor);
        w = std::max(1, w);
        int t = 1;
        if (k >= 2) {
          // The ticks share what the bar leaves, less one pixel each. Spacing 12, bar 4 and k = 3
          // give (12 - 4) / 2 - 1 = 3. Next to a bar of two pixels or more a tick is never longer
          // than the bar is wide.
          t = (spacing - w) / (k - 1) - 1;
          if (2 <= w && w < t) t = w;
          t = std::max(1, t);
        }
        for (int e = 0; e < n; ++e) {
          const std::optional<int> px = chart.PlotX(plot, e);
          // An element without an x position is skipped, and the others keep their places.
          if (!px) continue;
          const int x = body.left + *px;
          const double hi = plot.vectors[0][static_cast<std::size_t>(e)];
          // Without a second vector the bars stand on the value 0.
          const double lo = plot.vectors[1].empty() ? 0.0 : plot.vectors[1][static_cast<std::size_t>(e)];
          const int y1 = y_of(hi), y2 = y_of(lo);
          const int left = x - w / 2;
          // Bars that would leave a gap of one pixel or less are widened by one so that they join:
          // spacing 8 and width 7 fill 8 pixels.
          const int extra = (w > 1 && spacing - w <= 1) ? 1 : 0;
          // Pixel y grows downwards and either value may be the larger, so the two ends are sorted
          // before filling.
          p.Fill({left, std::min(y1, y2), left + w - 1 + extra, std::max(y1, y2)}, colour);
          if (!plot.vectors[2].empty()) {
            const int y = y_of(plot.vectors[2][static_cast<std::size_t>(e)]);
            p.Line({left + w, y}, {left + w + t - 1, y}, colour);
          }
          if (!plot.vectors[3].empty()) {
            const int y = y_of(plot.vectors[3][static_cast<std::size_t>(e)]);
            p.Line({left - 1 - t + 1, y}, {left - 1, y}, colour);
          }
        }
        break;
      }
      case PlotType::Line:
      case PlotType::XYLine: {
        const bool xy = plot.type == PlotType::XYLine;
        // The on/off vector follows the values: slot 1 after a single y vector, slot 2 after x and
        // y.
        const int flag_slot = xy ? 2 : 1;
        bool previous = false;
        PixelPoint last{};
        for (int e = 0; e < n; ++e) {
          const bool on = plot.on(flag_slot, e);
          std::optional<int> px;
          double v = 0;
          if (xy) {
            px = chart.XOfValue(plot.vectors[0][static_cast<std::size_t>(e)]);
            v = plot.vectors[1][static_cast<std::size_t>(e)];
          } else {
            px = chart.PlotX(plot, e);
            v = plot.vectors[0][static_cast<std::size_t>(e)];
          }
          if (!px) {
            // A point without a position breaks the line, so the next point starts a new stretch
            // instead of being joined across the gap.
            previous = false;
            continue;
          }
          const PixelPoint here{body.left + *px, y_of(v)};
          if (previous) p.StyledLine(last, here, colour, plot.line_style, pen_width(plot.line_width));
          last = here;
          // The flag of a point governs the segment that leaves it, not the one that arrives. With
          // flags on, off, on, the segment from the first to the second point is drawn and the one
          // from the second to the third is not.
          previous = on;
        }
        break;
      }
      case PlotType::Mark:
      case PlotType::XYMark: {
        const bool xy = plot.type == PlotType::XYMark;
        for (int e = 0; e < n; ++e) {
          // The flag slots are the same as for lines, but here the flag hides the point itself.
          if (!plot.on(xy ? 2 : 1, e)) continue;
          std::optional<int> px = xy ? std::optional<int>(chart.XOfValue(plot.vectors[0][static_cast<std::size_t>(e)]))
                                     : chart.PlotX(plot, e);
          if (!px) continue;
          const double v = plot.vectors[xy ? 1 : 0][static_cast<std::size_t>(e)];
          DrawMarker(p, plot.marker, body.left + *px, y_of(v), dpi, colour);
        }
        break;
      }
    }
  }
}

// Places each text by turning its anchor into pixels, then moving the box according to the
// position code. It also runs for hidden panes, because texts in window coordinates do not depend
// on a pane's scale.
void DrawTexts(const Context& c, const ChartPane& pane) {
  const ChartModel& chart = c.chart;
  const PixelRect body = Offset(chart.layout().body, c.dx, c.dy);
  Painter& p = c.painter;
  p.SetFont(chart.fonts().axis);
  for (const ChartTextEntry& t : pane.texts) {
    int x = 0, y = 0;
    if (t.window) {
      const auto cx = static_cast<std::int16_t>(t.x), cy = static_cast<std::int16_t>(t.y);
      // Window coordinates are decoded within the body less a margin of 2 pixels at each side and
      // 1 at top and bottom; the margin is added back below.
      const int inner_w = body.width() - 4, inner_h = body.height() - 2;
      int w = 0, h = 0;
      DecodeCoordinate(inner_w, cx, 0, &x, &w);
      DecodeCoordinate(inner_h, cy, 0, &y, &h);
      x += body.left + 2;
      y += body.top + 1;
    } else {
      // A text in data coordinates needs an x axis and a visible pane to have a place at all.
      if (chart.x_kind == XAxisKind::None || !pane.visible) continue;
      if (chart.x_kind == XAxisKind::Numeric) {
        x = body.left + chart.XOfValue(t.x);
      } else {
        // On an index or date axis the x value is rounded to the nearest index, so 3.6 lands on
        // index 4.
        x = body.left + chart.XOfIndex(static_cast<int>(std::lround(t.x)));
      }
      y = chart.YOf(pane, t.y) + c.dy;
    }
    const TextExtent e = p.MeasureText(t.text);
    // Split the position code into its horizontal and vertical parts; _Center alone centres both ways.
    const int code = t.position;
    int horizontal = 0, vertical = 0;
    if (code == placement::kCenter) {
      horizontal = vertical = placement::kCenter;
    } else if (code != 0 && code != placement::kDefault) {
      // Tries each pair of parts until the sum matches: -9 splits into -1 and -8. The sum -16 is
      // the only one reachable in two ways, from either list alone. A code that matches nothing
      // leaves both parts at 0.
      for (int hh : {0, -1, -2, -16}) {
        for (int vv : {0, -4, -8, -16}) {
          if (hh + vv == code) {
            horizontal = hh;
            vertical = vv;
          }
        }
      }
    }
    // Without a shift the anchor is the top left corner of the text. A text 40 wide anchored at x
    // = 100 starts at 80 when centred and at 60 when right-aligned.
    if (horizontal == placement::kCenter) x -= e.width / 2;
    if (horizontal == placement::kRight) x -= e.width;
    if (vertical == placement::kCenter) y -= e.height / 2;
    if (vertical == placement::kBottom) y -= e.height;
    p.Text({x, y, x + e.width - 1, y + e.height - 1}, t.text, text_flag::kLeft,
           c.options.monochrome ? colour::kBlack : t.colour);
  }
}

void DrawYAxes(const Context& c) {
  const ChartModel& chart = c.chart;
  if (!(chart.label_flags & chart_label::kYAxis)) return;
  const ChartConstants& k = chart.constants();
  const PixelRect body = Offset(chart.layout().body, c.dx, c.dy);
  const int lh = chart.metrics().label_height;
  Painter& p = c.painter;
  p.SetFont(chart.fonts().axis);
  for (const ChartPane& pane : chart.panes) {
    if (!pane.visible || pane.axis_side == 0) continue;
    const bool left = pane.axis_side == 1;
    // Ticks and labels grow outwards from the first pixel outside the body, and dir turns the same
    // lengths to the left or right.
    const int edge = left ? body.left - 1 : body.right + 1;
    const int dir = left ? -1 : 1;
    auto tick = [&](int y, int length) { p.Line({edge, y}, {edge + dir * (length - 1), y}, c.text); };
    const std::vector<double> majors = MajorTicks(pane.y);
    for (std::size_t i = 0; i < majors.size(); ++i) {
      const int y = chart.YOf(pane, majors[i]) + c.dy;
      tick(y, k.tick_length);
      const std::string label = AxisLabel(pane.y, majors[i]);
      const int start = edge + dir * (k.tick_length + k.label_gap);
      // Both boxes are label_width wide and centred on the tick. The numbers are right-aligned on
      // either side so that their digits line up.
      PixelRect box = left ? PixelRect{start - pane.y.label_width + 1, y - lh / 2, start, y - lh / 2 + lh - 1}
                           : PixelRect{start, y - lh / 2, start + pane.y.label_width - 1, y - lh / 2 + lh - 1};
      p.Text(box, label, text_flag::kRight | text_flag::kVerticalCentre, c.text);
      // Minor ticks are placed after each major one except the last, so none goes beyond the final
      // major tick.
      if (i + 1 < majors.size() && pane.y.minor_count > 0) {
        const int mc = pane.y.minor_count;
        const double sub = pane.y.step / (mc + 1);
        for (int m = 1; m <= mc; ++m) {
          // With an odd count above one, the middle minor tick is longer. For a tick length of 6
          // and three minor ticks the lengths are 2, 3 and 2.
          const int len = (mc % 2 == 1 && mc > 1 && m == (mc + 1) / 2) ? (k.tick_length + 1) / 2
                                                                        : (k.tick_length + 1) / 3;
          tick(chart.YOf(pane, majors[i] + m * sub) + c.dy, std::max(1, len));
        }
      }
    }
  }
}

void DrawXAxis(const Context& c) {
  const ChartModel& chart = c.chart;
  if (!(chart.label_flags & chart_label::kXAxis) || chart.x_kind == XAxisKind::None) return;
  const ChartConstants& k = chart.constants();
  const PixelRect body = Offset(chart.layout().body, c.dx, c.dy);
  const PixelRect strip = Offset(chart.layout().ticks, c.dx, c.dy);
  const PixelRect labels = Offset(chart.layout().labels, c.dx, c.dy);
  const int lh = chart.metrics().label_height;
  Painter& p = c.painter;
  p.SetFont(chart.fonts().axis);
  auto tick = [&](int x, int length) { p.Line({x, strip.top}, {x, strip.top + std::max(1, length) - 1}, c.text); };
  if (chart.x_kind == XAxisKind::Numeric) {
    const std::vector<double> majors = MajorTicks(chart.x);
    for (std::size_t i = 0; i < majors.size(); ++i) {
      tick(body.left + chart.XOfValue(majors[i]), k.tick_length);
      const int mc = chart.x.minor_count;
      if (i + 1 < majors.size() && mc > 0) {
        const double sub = chart.x.step / (mc + 1);
        for (int m = 1; m <= mc; ++m) {
          const int len = (mc % 2 == 1 && mc > 1 && m == (mc + 1) / 2) ? (k.tick_length + 1) / 2
                                                                        : (k.tick_length + 1) / 3;
          tick(body.left + chart.XOfValue(majors[i] + m * sub), len);
        }
      }
    }
  } else {
    for (const TickPosition& t : IndexTicks(chart, 0)) {
      // The tick shortens with its level: full length at level 0, about half at level 1, about a
      // third below that.
      const int len = t.level == 0 ? k.tick_length : t.level == 1 ? (k.tick_length + 1) / 2 : (k.tick_length + 1) / 3;
      tick(body.left + chart.XOfIndex(t.index), len);
    }
  }
  for (int row = 0; row < chart.label_rows; ++row) {
    const std::vector<XLabel> all = XLabels(chart, row);
    const int top = labels.top + row * lh + k.x_label_offset;
    int next_left = 0;
    // The order from XLabels matters, since the walk assumes positions rising from left to right.
    // The test i-- > 0 lets an unsigned index reach 0 without wrapping.
    for (std::size_t i = all.size(); i-- > 0;) {
      // From the right: a label is drawn only if it ends left of where the next one begins; the last always.
      const int x = body.left + all[i].x;
      const int w = p.MeasureText(all[i].text).width;
      // The box is the text with a pixel to spare on each side. Two labels 28 wide at x = 50 and
      // 80 give boxes 35 to 65 and 65 to 95; the edges meet, so the left label is dropped.
      const PixelRect box{x - w / 2 - 1, top, x + w / 2 + 1, top + lh - 1};
      if (i + 1 == all.size() || box.right < next_left) {
        p.Text(box, all[i].text, text_flag::kCentre, c.text);
        // Moves only when a label is drawn, so a dropped label does not push out its own left
        // neighbour.
        next_left = box.left;
      }
    }
  }
}

void DrawKey(const Context& c) {
  const ChartModel& chart = c.chart;
  if (!chart.key_shown) return;
  const ChartConstants& k = chart.constants();
  const PixelRect key = Offset(chart.key_rect(), c.dx, c.dy);
  Painter& p = c.painter;
  p.Fill(key, c.background);
  p.Frame({key.left + 2, key.top + 2, key.right - 2, key.bottom - 2}, c.text);
  p.SetFont(chart.fonts().key);
  const TextExtent heading = p.MeasureText("Key");
  p.Text({key.left, key.top + 2, key.right, key.top + 2 + heading.height - 1}, "Key", text_flag::kCentre, c.text);
  const int entries = static_cast<int>(chart.keys.size());
  const int columns = std::max(1, chart.key_columns);
  // Entries fill the columns from top to bottom, and the first `full` columns hold one more when
  // they do not divide evenly: 7 entries in 3 columns give 3, 2 and 2.
  const int per = (entries + columns - 1) / columns;
  const int full = entries % columns == 0 ? columns : entries % columns;
  int widest = 0, tallest = 0;
  for (const ChartKeyEntry& e : chart.keys) {
    const TextExtent t = p.MeasureText(e.text);
    widest = std::max(widest, t.width);
    tallest = std::max(tallest, t.height);
  }
  const int column_width = k.key_widths + std::max(k.key_min_text, widest) + k.key_widths;
  const int row_height = std::max(k.key_min_row, tallest);
  const int dpi = chart.device().HorizontalResolution();
  int index = 0;
  for (int col = 0; col < columns && index < entries; ++col) {
    const int in_column = col < full ? per : per - 1;
    const int left = key.left + col * column_width;
    for (int r = 0; r < in_column && index < entries; ++r, ++index) {
      const ChartKeyEntry& e = chart.keys[static_cast<std::size_t>(index)];
      const int top = key.top + k.key_heading + r * row_height;
      const Colour colour = PlotColour(c, e.colour);
      const int middle = top + row_height / 2;
      switch (e.type) {
        case key_type::kLine: {
          // The style word of a line entry carries the pen width in its low byte and the line
          // style in its high byte.
          const int width = e.style & 0xFF;
          // Both ends are drawn in by half the width, so that a thick sample stays within its
          // column space.
          p.StyledLine({left + k.key_line_from + width / 2, middle}, {left + k.key_line_to - width / 2, middle}, colour,
                       e.style >> 8, width);
          break;
        }
        case key_type::kMarker:
          DrawMarker(p, e.style, left + k.key_sample_centre, middle, dpi, colour);
          break;
        case key_type::kBar:
          p.Fill({left + k.key_sample_centre - k.key_bar_width / 2, top + 1,
                  left + k.key_sample_centre - k.key_bar_width / 2 + k.key_bar_width - 1, top + row_height - 2},
                 colour);
          break;
        // An entry of any other type gets no sample, but its text is still written.
        default:
          break;
      }
      p.SetFont(chart.fonts().key);
      p.Text({left + k.key_sample_width, top, left + column_width - 1, top + row_height - 1}, e.text,
             text_flag::kLeft | text_flag::kVerticalCentre, c.text);
    }
  }
}

}  // namespace

// Gives the positions and texts in tick order without checking for overlap; DrawXAxis decides
// which fit. A numeric axis has labels in row 0 only, while an index axis gives the same ones for
// either row.
std::vector<XLabel> XLabels(const ChartModel& chart, int row) {
  std::vector<XLabel> out;
  if (chart.x_kind == XAxisKind::Numeric) {
    if (row != 0) return out;
    for (double v : MajorTicks(chart.x)) out.push_back({chart.XOfValue(v), AxisLabel(chart.x, v)});
    return out;
  }
  if (chart.x_kind == XAxisKind::None) return out;
  const DateRow& date_row = row == 0 ? chart.row1 : chart.row2;
  for (const TickPosition& t : IndexTicks(chart, row)) {
    if (!t.labelled()) continue;
    std::string text;
    if (chart.x_kind == XAxisKind::DateTime) {
      // Dates are stored from 0, ticks count from first_index, hence the shift. A tick without a
      // date behind it gets no label.
      const int k = t.index - chart.first_index;
      if (k < 0 || k >= static_cast<int>(chart.axis_dates.size())) continue;
      text = FormatDateToBuffer(64, chart.axis_dates[static_cast<std::size_t>(k)], date_row.format);
    } else {
      text = std::to_string(t.index);
    }
    out.push_back({chart.XOfIndex(t.index), std::move(text)});
  }
  return out;
}

// The shapes are written as offsets at 96 dots per inch around the centre and scaled point by
// point, so they keep about the same physical size on screen and printer.
void DrawMarker(Painter& p, int number, int x, int y, int dpi, Colour colour) {
  auto at = [&](int dx, int dy) { return PixelPoint{x + Scale96(dx, dpi), y + Scale96(dy, dpi)}; };
  auto line = [&](int x1, int y1, int x2, int y2) { p.Line(at(x1, y1), at(x2, y2), colour); };
  auto box = [&](int x1, int y1, int x2, int y2) {
    const PixelPoint a = at(x1, y1), b = at(x2, y2);
    return PixelRect{a.x, a.y, b.x, b.y};
  };
  // Joins the points in order and closes the shape only if the first point is repeated at the end,
  // as in 6 and 8. Markers 14 and 15 use it for open strokes.
  auto closed = [&](std::vector<std::pair<int, int>> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      line(points[i].first, points[i].second, points[i + 1].first, points[i + 1].second);
    }
  };
  if (number < 1 || number > 16) number = 1;
  switch (number) {
    case 1:
      line(-3, 0, 3, 0);
      line(0, -3, 0, 3);
      break;
    case 2:
      p.Fill(box(-1, -1, 1, 1), colour);
      break;
    case 3:
      line(-3, 0, 3, 0);
      line(-2, 2, 2, -2);
      line(-2, -2, 2, 2);
      break;
    case 4:
      p.Ellipse(box(-2, -2, 2, 2), colour, false, colour);
      break;
    case 5:
      line(-2, 2, 2, -2);
      line(-2, -2, 2, 2);
      break;
    case 6:
      closed({{0, -2}, {3, 1}, {-3, 1}, {0, -2}});
      break;
    case 7:
      p.Frame(box(-2, -2, 2, 2), colour);
      break;
    case 8:
      closed({{0, -3}, {3, 0}, {0, 3}, {-3, 0}, {0, -3}});
      break;
    case 9:
      p.Frame(box(-2, -2, 2, 2), colour);
      line(-2, 0, 2, 0);
      line(0, -2, 0, 2);
      break;
    case 10:
      line(-3, 0, 3, 0);
      line(0, 0, 0, -4);
      break;
    case 11:
      line(-3, 0, 3, 0);
      line(0, 0, 0, 4);
      break;
    case 12:
      p.Fill(box(0, -2, 0, 2), colour);
      break;
    case 13:
      p.Ellipse(box(-2, -2, 2, 2), colour, false, colour);
      line(2, -2, -2, 2);
      break;
    case 14:
      closed({{-2, -1}, {0, -2}, {0, 2}});
      line(-2, 2, 2, 2);
      break;
    case 15:
      closed({{-2, -1}, {-1, -2}, {1, -2}, {2, -1}, {-2, 2}, {2, 2}});
      break;
    case 16:
      p.Line({x, y}, {x, y}, colour);
      break;
  }
}

// The order of calls sets what covers what: the key comes last and hides whatever lies under it.
// Titles and axes lie outside the body and so must be drawn while the clip is off.
void PaintChart(const ChartModel& chart, Painter& painter, const ChartPaintOptions& options) {
  Context c{chart,
            painter,
            options,
            options.monochrome ? colour::kWhite : chart.background,
            options.monochrome ? colour::kBlack : chart.text_colour,
            options.offset_x,
            options.offset_y};
  const ChartLayout& l = chart.layout();
  painter.Fill(Offset(l.client, c.dx, c.dy), c.background);
  DrawTitles(c);
  const PixelRect body = Offset(l.body, c.dx, c.dy);
  painter.Frame(body, c.text);
  DrawGrid(c);
  // The clip leaves out the border pixels, so plots cannot paint over the frame. Each PushClip
  // needs its PopClip before the axes are drawn.
  painter.PushClip({body.left + 1, body.top + 1, body.right - 1, body.bottom - 1});
  for (const ChartPane& pane : chart.panes) {
    if (pane.visible) DrawPlots(c, pane);
  }
  // Texts of all panes follow the plots of all panes, so a plot never hides a text.
  for (const ChartPane& pane : chart.panes) DrawTexts(c, pane);
  painter.PopClip();
  painter.Frame(body, c.text);
  DrawYAxes(c);
  DrawXAxis(c);
  DrawKey(c);
}

}  // namespace tessarin
