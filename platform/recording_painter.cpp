// The recording painter: what was drawn, kept as data for tests.
#include <algorithm>

#include "painter.h"

namespace tessarin {

// Turns drawing calls into a list of records that a test can read back in the order they were
// drawn. The drawing methods go through Add, which stamps a record with the font and the innermost
// clip in force at that moment, so a later clip change leaves earlier records as they were. Add
// returns a reference to the stored record for the caller to fill in what its own kind needs; use
// it before the next Add. PushClip and PopClip keep the stack that Add reads.
RecordingPainter::Operation& RecordingPainter::Add(std::string kind, const PixelRect& rect, Colour colour) {
  Operation op;
  op.kind = std::move(kind);
  op.rect = rect;
  op.colour = colour;
  op.font = font_;
  if (!clips_.empty()) {
    op.clip = clips_.back();
    op.clipped = true;
  }
  operations_.push_back(std::move(op));
  return operations_.back();
}

void RecordingPainter::Line(PixelPoint from, PixelPoint to, Colour colour) {
  Add("line", {from.x, from.y, to.x, to.y}, colour);
}
void RecordingPainter::StyledLine(PixelPoint from, PixelPoint to, Colour colour, int style, int width) {
  // Style sits in bits 8 to 15 and width in bits 0 to 7, both cut to their low byte: style 2 with
  // width 3 gives 0x203.
  Add("line", {from.x, from.y, to.x, to.y}, colour).flags = static_cast<unsigned>((style & 0xFF) << 8 | (width & 0xFF));
}
void RecordingPainter::Frame(const PixelRect& rect, Colour colour) { Add("frame", rect, colour); }
void RecordingPainter::Fill(const PixelRect& rect, Colour colour, FillPattern pattern) {
  Add("fill", rect, colour).pattern = pattern;
}
void RecordingPainter::Invert(const PixelRect& rect) { Add("invert", rect, 0); }
void RecordingPainter::Polygon(const std::vector<PixelPoint>& points, Colour outline, bool fill, Colour fill_colour) {
  // Without points the bounds stay 0, 0, -1, -1, which tells an empty polygon from a single point,
  // whose opposite edges are equal.
  PixelRect bounds{points.empty() ? 0 : points[0].x, points.empty() ? 0 : points[0].y, -1, -1};
  if (!points.empty()) {
    bounds.right = bounds.left;
    bounds.bottom = bounds.top;
  }
  for (const PixelPoint& p : points) {
    bounds.left = std::min(bounds.left, p.x);
    bounds.top = std::min(bounds.top, p.y);
    bounds.right = std::max(bounds.right, p.x);
    bounds.bottom = std::max(bounds.bottom, p.y);
  }
  Add("polygon", bounds, outline).flags = fill ? 1 : 0;
}
void RecordingPainter::Ellipse(const PixelRect& rect, Colour outline, bool fill, Colour fill_colour) {
  Add("ellipse", rect, outline).flags = fill ? 1 : 0;
}
void RecordingPainter::Text(const PixelRect& box, std::string_view text, unsigned flags, Colour colour) {
  Operation& op = Add("text", box, colour);
  op.text = std::string(text);
  op.flags = flags;
}
// A new clip is cut down to the one below it, so the top of the stack is already the intersection
// of the whole nest. Pushing 5, 5, 20, 20 on 0, 0, 10, 10 stores 5, 5, 10, 10.
void RecordingPainter::PushClip(const PixelRect& rect) {
  PixelRect clip = rect;
  if (!clips_.empty()) {
    const PixelRect& outer = clips_.back();
    clip = {std::max(clip.left, outer.left), std::max(clip.top, outer.top), std::min(clip.right, outer.right),
            std::min(clip.bottom, outer.bottom)};
  }
  clips_.push_back(clip);
}
void RecordingPainter::PopClip() {
  // A pop without a matching push does nothing.
  if (!clips_.empty()) clips_.pop_back();
}

std::vector<RecordingPainter::Operation> RecordingPainter::OfKind(std::string_view kind) const {
  std::vector<Operation> out;
  for (const Operation& op : operations_) {
    if (op.kind == kind) out.push_back(op);
  }
  return out;
}

std::vector<std::string> RecordingPainter::Texts() const {
  std::vector<std::string> out;
  for (const Operation& op : operations_) {
    if (op.kind == "text") out.push_back(op.text);
  }
  return out;
}

}  // namespace tessarin
