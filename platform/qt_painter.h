// The Qt side of drawing: QtFontDevice makes fonts as Qt fonts (the faces "Helv", "Courier" and "Tms Rmn" are
// substituted by DejaVu Sans, DejaVu Sans Mono and DejaVu Serif), and QtPainter draws through a QPainter, on a
// widget or into a QImage. This is the only place where the inclusive right and bottom edges of the views become
// Qt's own rectangles.
#pragma once

#include <QFont>
#include <QPainter>
#include <map>
#include <vector>

#include "font_device.h"
#include "painter.h"

class QImage;

namespace tessarin {

class QtFontDevice final : public FontDevice {
 public:
  // `resolution`: pixels per inch (96 for images; a widget's logical DPI on screen).
  explicit QtFontDevice(int resolution = 96);

  FontHandle CreateFont(const LogicalFont& description) override;
  void DeleteFont(FontHandle font) override;
  bool Describe(FontHandle font, LogicalFont* description) const override;
  bool Metrics(FontHandle font, TextMetrics* metrics) const override;
  TextExtent Extent(FontHandle font, std::string_view text) const override;
  int VerticalResolution() const override { return resolution_; }
  int HorizontalResolution() const override { return resolution_; }
  int DialogBaseUnitHeight() const override;
  std::vector<std::string> Faces() const override;
  std::vector<EnumeratedFont> FontsOf(std::string_view face) const override;
  FontHandle StockFont() override;

  // The Qt font of a handle (the default font for an unknown one).
  QFont FontOf(FontHandle font) const;

  // Registers the substitutions of the environment's face names (done once per process).
  static void RegisterSubstitutions();

 private:
  struct Entry {
    LogicalFont description;
    QFont font;
  };
  QFont Build(const LogicalFont& description) const;

  int resolution_;
  FontHandleTable<Entry> fonts_;
};

class QtPainter final : public Painter {
 public:
  QtPainter(QPainter& painter, const QtFontDevice& fonts);

  void Line(PixelPoint from, PixelPoint to, Colour colour) override;
  void Frame(const PixelRect& rect, Colour colour) override;
  void Fill(const PixelRect& rect, Colour colour, FillPattern pattern) override;
  void Invert(const PixelRect& rect) override;
  void Polygon(const std::vector<PixelPoint>& points, Colour outline, bool fill, Colour fill_colour) override;
  void Ellipse(const PixelRect& rect, Colour outline, bool fill, Colour fill_colour) override;
  void StyledLine(PixelPoint from, PixelPoint to, Colour colour, int style, int width) override;
  void SetFont(FontHandle font) override;
  void Text(const PixelRect& box, std::string_view text, unsigned flags, Colour colour) override;
  TextExtent MeasureText(std::string_view text) override;
  void PushClip(const PixelRect& rect) override;
  void PopClip() override;

 private:
  QPainter& painter_;
  const QtFontDevice& fonts_;
  FontHandle font_ = kNoFont;
  int clip_depth_ = 0;
};

}  // namespace tessarin
