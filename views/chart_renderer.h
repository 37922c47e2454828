// Drawing a chart through the painter: the background, titles, the body with its grid, plots and texts, the y
// axes, the x ticks and labels, and the key. The same calls draw on screen, into an image, a PDF and the printer;
// the model's device metrics and scaled constants say how large everything is.
#pragma once

#include <vector>

#include "chart_model.h"
#include "painter.h"

namespace tessarin {

struct ChartPaintOptions {
  bool monochrome = false;  // white background, black text and lines, black texts
  int offset_x = 0;         // the chart's origin on the page
  int offset_y = 0;
};

void PaintChart(const ChartModel& chart, Painter& painter, const ChartPaintOptions& options = {});

// The shape of marker `number` (1..16; any other number draws marker 1) around (x, y) at `dpi` pixels per inch.
void DrawMarker(Painter& painter, int number, int x, int y, int dpi, Colour colour);

// The x label positions of the current view with their texts, in the label row (0 or 1), for drawing and tests.
struct XLabel {
  int x = 0;  // relative to the body's left edge
  std::string text;
};
std::vector<XLabel> XLabels(const ChartModel& chart, int row);

}  // namespace tessarin
