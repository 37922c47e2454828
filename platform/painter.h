// The one drawing interface every view draws through: lines, rectangles, fills (solid or the 8 x 8 checkerboard
// pattern), polygons, ellipses, inverted rectangles, single-line text in a box with its alignment and clipping, text
// extents, fonts and a clip rectangle. Sheets, Boards and Charts draw the same way on screen, into a PNG image and
// onto the printer.
//
// Rectangles are inclusive: right and bottom are the last pixel column and row that belong to them, as the views
// compute them. Only an adapter that talks to a real toolkit converts them to its own conventions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "font_device.h"

namespace tessarin {

// Red in the low byte, as colour arguments of the language are held.
using Colour = std::uint32_t;
inline constexpr Colour RgbColour(unsigned red, unsigned green, unsigned blue) {
  return red | (green << 8) | (blue << 16);
}
inline constexpr unsigned RedOf(Colour c) { return c & 0xFF; }
inline constexpr unsigned GreenOf(Colour c) { return (c >> 8) & 0xFF; }
inline constexpr unsigned BlueOf(Colour c) { return (c >> 16) & 0xFF; }

namespace colour {
inline constexpr Colour kBlack = RgbColour(0, 0, 0);
inline constexpr Colour kWhite = RgbColour(255, 255, 255);
inline constexpr Colour kGray = RgbColour(128, 128, 128);
inline constexpr Colour kLightGray = RgbColour(192, 192, 192);
inline constexpr Colour kSplitBox = RgbColour(224, 224, 224);
inline constexpr Colour kRed = RgbColour(255, 0, 0);
}  // namespace colour

// An inclusive rectangle; empty when right < left or bottom < top.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;

  bool empty() const { return right < left || bottom < top; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool intersects(const PixelRect& o) const {
    return !empty() && !o.empty() && left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
  }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// How a fill covers its area.
enum class FillPattern : std::uint8_t { Solid, Checkerboard };

// Text placement inside its box.
namespace text_flag {
inline constexpr unsigned kLeft = 0;
inline constexpr unsigned kCentre = 1;
inline constexpr unsigned kRight = 2;
inline constexpr unsigned kHorizontalMask = 3;
inline constexpr unsigned kTop = 0;
inline constexpr unsigned kVerticalCentre = 4;
inline constexpr unsigned kBottom = 8;
inline constexpr unsigned kVerticalMask = 12;
inline constexpr unsigned kClip = 16;  // nothing of the text is drawn outside the box
}  // namespace text_flag

class Painter {
 public:
  virtual ~Painter() = default;

  // A line from one point to the other, both ends included, one pixel wide.
  virtual void Line(PixelPoint from, PixelPoint to, Colour colour) = 0;
  // The one-pixel outline of the rectangle.
  virtual void Frame(const PixelRect& rect, Colour colour) = 0;
  // Fills the rectangle; the checkerboard pattern sets every other pixel (x + y even) to the colour and leaves the
  // others as they were.
  virtual void Fill(const PixelRect& rect, Colour colour, FillPattern pattern = FillPattern::Solid) = 0;
  // Inverts every pixel of the rectangle.
  virtual void Invert(const PixelRect& rect) = 0;
  // A closed polygon, filled when `fill` is set, outlined in `outline`.
  virtual void Polygon(const std::vector<PixelPoint>& points, Colour outline, bool fill, Colour fill_colour) = 0;
  // The ellipse inside the rectangle.
  virtual void Ellipse(const PixelRect& rect, Colour outline, bool fill, Colour fill_colour) = 0;
  // A line drawn with a pen of a style (0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot) and a width in
  // pixels (0 counts as 1); a device that has no such pens draws the plain line.
  virtual void StyledLine(PixelPoint from, PixelPoint to, Colour colour, int style, int width) {
    (void)style;
    (void)width;
    Line(from, to, colour);
  }

  // The font text is drawn and measured in (0: the device's default font).
  virtual void SetFont(FontHandle font) = 0;
  // One line of text placed in the box by `flags` (text_flag); the text is code page 1252.
  virtual void Text(const PixelRect& box, std::string_view text, unsigned flags, Colour colour) = 0;
  // The width and height the text takes in the current font.
  virtual TextExtent MeasureText(std::string_view text) = 0;

  // Drawing is limited to the rectangle until the clip is reset; nested clips intersect.
  virtual void PushClip(const PixelRect& rect) = 0;
  virtual void PopClip() = 0;
};

// Keeps what was drawn, for tests: each call as one readable line, text placements in full. Text extents come from
// the font device given, so layouts measured and drawn agree.
class RecordingPainter final : public Painter {
 public:
  struct Operation {
    std::string kind;  // "line", "frame", "fill", "invert", "polygon", "ellipse", "text"
    PixelRect rect;    // line: left/top the start, right/bottom the end
    Colour colour = 0;
    FillPattern pattern = FillPattern::Solid;
    std::string text;
    unsigned flags = 0;
    FontHandle font = 0;
    PixelRect clip;    // the clip in force (empty rect with left 0/right -1 when none)
    bool clipped = false;
  };

  explicit RecordingPainter(const FontDevice& fonts) : fonts_(fonts) {}

  void Line(PixelPoint from, PixelPoint to, Colour colour) override;
  void Frame(const PixelRect& rect, Colour colour) override;
  void Fill(const PixelRect& rect, Colour colour, FillPattern pattern) override;
  void Invert(const PixelRect& rect) override;
  void Polygon(const std::vector<PixelPoint>& points, Colour outline, bool fill, Colour fill_colour) override;
  void Ellipse(const PixelRect& rect, Colour outline, bool fill, Colour fill_colour) override;
  // Recorded as a "line" whose flags hold the style in the high byte and the width in the low byte.
  void StyledLine(PixelPoint from, PixelPoint to, Colour colour, int style, int width) override;
  void SetFont(FontHandle font) override { font_ = font; }
  void Text(const PixelRect& box, std::string_view text, unsigned flags, Colour colour) override;
  TextExtent MeasureText(std::string_view text) override { return fonts_.Extent(font_, text); }
  void PushClip(const PixelRect& rect) override;
  void PopClip() override;

  const std::vector<Operation>& operations() const { return operations_; }
  // The operations of one kind.
  std::vector<Operation> OfKind(std::string_view kind) const;
  // The texts drawn, in order.
  std::vector<std::string> Texts() const;
  void Clear() { operations_.clear(); }

 private:
  Operation& Add(std::string kind, const PixelRect& rect, Colour colour);

  const FontDevice& fonts_;
  FontHandle font_ = 0;
  std::vector<PixelRect> clips_;
  std::vector<Operation> operations_;
};

}  // namespace tessarin
