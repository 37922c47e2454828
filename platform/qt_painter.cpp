// Fonts and drawing through Qt.
#include "qt_painter.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "text_encoding.h"

namespace tessarin {

namespace {

// Builds Qt fonts from logical descriptions and draws lines, shapes, text and clip regions through
// a borrowed QPainter. QtFontDevice stores every description beside the font built from it, and
// QtPainter fetches fonts from it by handle. SetFont has to come before Text and MeasureText,
// since it sets both the painter's font and the handle used for measuring. Text arrives as Cp1252
// and is converted just before Qt sees it. Rectangles include their right and bottom edges, which
// fills pass on unchanged and outlines allow for by giving Qt one pixel less.
QString FromCp1252(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

QColor ColourOf(Colour c) { return QColor(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)),
                                          static_cast<int>(BlueOf(c))); }

// Qt's own rectangles are inclusive too, but an outline drawn with a pen covers one pixel more to the right and
// below, so outlines are drawn one pixel smaller.
QRect QtRect(const PixelRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)); }

}  // namespace

// The constructor calls this, so the face names can be resolved before Build makes its first font.
void QtFontDevice::RegisterSubstitutions() {
  static bool done = false;
  if (done) return;
  done = true;
  QFont::insertSubstitution("Helv", "DejaVu Sans");
  QFont::insertSubstitution("Courier", "DejaVu Sans Mono");
  QFont::insertSubstitution("Tms Rmn", "DejaVu Serif");
  QFont::insertSubstitution("System", "DejaVu Sans");
}

QtFontDevice::QtFontDevice(int resolution) : resolution_(resolution) { RegisterSubstitutions(); }

QFont QtFontDevice::Build(const LogicalFont& d) const {
  QFont font(QString::fromStdString(Cp1252ToUtf8(d.face)));
  font.setStyleStrategy(d.quality == 0 ? QFont::PreferDefault : QFont::PreferQuality);
  // Just two weights are used: 600 gives Normal, 700 gives Bold. Metrics reports the requested
  // weight from the description.
  font.setWeight(d.weight >= 700 ? QFont::Bold : QFont::Normal);
  font.setItalic(d.italic);
  font.setUnderline(d.underline);
  font.setStrikeOut(d.strikeout);
  // The description gives the cell height; Qt takes the em size. The font's own ratio of the two, measured at a
  // large size, turns one into the other.
  QFont probe = font;
  // At this size, rounding the cell height to whole pixels distorts the ratio by half a percent at
  // most.
  probe.setPixelSize(200);
  const int cell = std::max(1, QFontMetrics(probe).height());
  // If the probe's cell is 233 pixels high, a height of 16 gives 16 * 200 / 233 = 13.7, so an em
  // of 14. The lower limit of 1 is there because Qt refuses a pixel size of 0.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(d.height * 200.0 / cell))));
  return font;
}

// A height of zero or less yields kNoFont, as Build can scale to positive cell heights only.
FontHandle QtFontDevice::CreateFont(const LogicalFont& description) {
  if (description.height <= 0) return kNoFont;
  return fonts_.Add(Entry{description, Build(description)});
}

void QtFontDevice::DeleteFont(FontHandle font) { fonts_.Delete(font); }

// Returns the description as it was requested, not what Qt made of it. For an unknown handle the
// output is left untouched.
bool QtFontDevice::Describe(FontHandle font, LogicalFont* description) const {
  const Entry* found = fonts_.Find(font);
  if (found == nullptr) return false;
  *description = found->description;
  return true;
}

bool QtFontDevice::Metrics(FontHandle font, TextMetrics* metrics) const {
  const Entry* found = fonts_.Find(font);
  if (found == nullptr) return false;
  const QFont& f = found->font;
  QFontMetrics m(f);
  TextMetrics t;
  t.height = m.height();
  t.ascent = m.ascent();
  t.descent = m.descent();
  // The part of the cell beyond the em: a height of 16 with an em of 14 gives 2. Build sets a
  // pixel size, so pixelSize is valid here.
  t.internal_leading = std::max(0, m.height() - f.pixelSize());
  t.average_char_width = std::max(1, m.averageCharWidth());
  t.max_char_width = std::max(1, m.maxWidth());
  t.weight = found->description.weight;
  t.italic = f.italic();
  t.underline = f.underline();
  t.strikeout = f.strikeOut();
  t.char_set = found->description.char_set;
  // QFontInfo looks at the font Qt really found, so a substituted face reports the pitch of its
  // replacement.
  t.pitch_and_family = QFontInfo(f).fixedPitch() ? 0x31 : 0x22;
  *metrics = t;
  return true;
}

// An unknown handle still gives a usable font, so Extent and SetFont need no check. Here 13 is the
// em size itself, without Build's conversion from a cell height.
QFont QtFontDevice::FontOf(FontHandle font) const {
  if (const Entry* found = fonts_.Find(font)) return found->font;
  QFont fallback("DejaVu Sans");
  fallback.setPixelSize(13);
  return fallback;
}

// The height is that of the font's line whatever the text, so empty text measures 0 wide but a
// full line high.
TextExtent QtFontDevice::Extent(FontHandle font, std::string_view text) const {
  QFontMetrics m(FontOf(font));
  return {m.horizontalAdvance(FromCp1252(text)), m.height()};
}

int QtFontDevice::DialogBaseUnitHeight() const { return QFontMetrics(FontOf(kNoFont)).height(); }

std::vector<std::string> QtFontDevice::Faces() const {
  // Listed by hand because Qt's family list does not contain substituted names.
  std::vector<std::string> faces = {"Courier", "Helv", "Tms Rmn"};
  for (const QString& family : QFontDatabase::families()) faces.push_back(Utf8ToCp1252(family.toStdString()));
  return faces;
}

std::vector<EnumeratedFont> QtFontDevice::FontsOf(std::string_view face) const {
  // Every face is scalable here; one font stands for all its sizes, reported at 12 points.
  LogicalFont d;
  d.face = std::string(face);
  // Rounds 12 points to pixels, then adds a quarter for the cell, all in integers from left to
  // right. At 96 pixels per inch: 1188 / 72 = 16, then 16 * 5 / 4 = 20.
  d.height = (12 * resolution_ + 36) / 72 * 5 / 4;
  QFont f = Build(d);
  // Tests the family Qt resolved the face to, so "Helv" passes when its replacement is installed.
  if (!QFontDatabase::families().contains(QFontInfo(f).family())) return {};
  EnumeratedFont font;
  font.description = d;
  QFontMetrics m(f);
  font.metrics.height = m.height();
  font.metrics.internal_leading = std::max(0, m.height() - f.pixelSize());
  font.metrics.average_char_width = m.averageCharWidth();
  font.metrics.pitch_and_family = QFontInfo(f).fixedPitch() ? 0x31 : 0x22;
  font.description.pitch_and_family = font.metrics.pitch_and_family;
  return {font};
}

// Created on the first request; later calls return the stored handle.
FontHandle QtFontDevice::StockFont() {
  if (fonts_.stock() == kNoFont) fonts_.set_stock(CreateFont(StockFontDescription()));
  return fonts_.stock();
}

QtPainter::QtPainter(QPainter& painter, const QtFontDevice& fonts) : painter_(painter), fonts_(fonts) {
  // Edges must fall on whole pixels; smoothing would blur the one-pixel outlines and the
  // checkerboard of Fill.
  painter_.setRenderHint(QPainter::Antialiasing, false);
}

void QtPainter::Line(PixelPoint from, PixelPoint to, Colour colour) {
  // Width 0 is Qt's cosmetic pen, one pixel wide under any scaling.
  painter_.setPen(QPen(ColourOf(colour), 0));
  if (from == to) {
    painter_.drawPoint(from.x, from.y);
  } else {
    painter_.drawLine(from.x, from.y, to.x, to.y);
  }
}

void QtPainter::StyledLine(PixelPoint from, PixelPoint to, Colour colour, int style, int width) {
  static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                             Qt::DashDotDotLine};
  QPen pen(ColourOf(colour), width <= 1 ? 0 : width);
  // Styles 0 to 4 pick from the table; a value such as -1 or 5 falls back to a solid line instead
  // of reading outside it.
  pen.setStyle(style >= 0 && style <= 4 ? kStyles[style] : Qt::SolidLine);
  pen.setCapStyle(Qt::FlatCap);
  painter_.setPen(pen);
  if (from == to) {
    painter_.drawPoint(from.x, from.y);
  } else {
    painter_.drawLine(from.x, from.y, to.x, to.y);
  }
}

void QtPainter::Frame(const PixelRect& rect, Colour colour) {
  if (rect.empty()) return;
  painter_.setPen(QPen(ColourOf(colour), 0));
  // An earlier Polygon or Ellipse may have left a brush, which would fill the frame.
  painter_.setBrush(Qt::NoBrush);
  // For a box from 10 to 19, Qt gets a width of 9, and the pen then covers pixels 10 to 19.
  painter_.drawRect(QRect(rect.left, rect.top, rect.width() - 1, rect.height() - 1));
}

void QtPainter::Fill(const PixelRect& rect, Colour colour, FillPattern pattern) {
  if (rect.empty()) return;
  if (pattern == FillPattern::Solid) {
    painter_.fillRect(QtRect(rect), ColourOf(colour));
    return;
  }
  // The checkerboard: pixels whose x + y is even.
  painter_.setPen(QPen(ColourOf(colour), 0));
  for (int y = rect.top; y <= rect.bottom; ++y) {
    // With left 3 and y 4 the sum is odd, so the row starts at x 4. The pattern depends on
    // coordinates, not on the rectangle, so adjoining fills join without a seam.
    for (int x = rect.left + ((rect.left + y) & 1); x <= rect.right; x += 2) painter_.drawPoint(x, y);
  }
}

void QtPainter::Invert(const PixelRect& rect) {
  if (rect.empty()) return;
  painter_.save();
  painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // XOR with white flips the colour bits, so inverting the same rectangle twice brings the picture
  // back.
  painter_.fillRect(QtRect(rect), Qt::white);
  painter_.restore();
}

// Qt joins the last point to the first, so the caller need not repeat it.
void QtPainter::Polygon(const std::vector<PixelPoint>& points, Colour outline, bool fill, Colour fill_colour) {
  QPolygon polygon;
  for (const PixelPoint& p : points) polygon << QPoint(p.x, p.y);
  painter_.setPen(QPen(ColourOf(outline), 0));
  painter_.setBrush(fill ? QBrush(ColourOf(fill_colour)) : QBrush(Qt::NoBrush));
  painter_.drawPolygon(polygon);
}

void QtPainter::Ellipse(const PixelRect& rect, Colour outline, bool fill, Colour fill_colour) {
  if (rect.empty()) return;
  painter_.setPen(QPen(ColourOf(outline), 0));
  painter_.setBrush(fill ? QBrush(ColourOf(fill_colour)) : QBrush(Qt::NoBrush));
  painter_.drawEllipse(QRect(rect.left, rect.top, rect.width() - 1, rect.height() - 1));
}

void QtPainter::SetFont(FontHandle font) {
  font_ = font;
  painter_.setFont(fonts_.FontOf(font));
}

void QtPainter::Text(const PixelRect& box, std::string_view text, unsigned flags, Colour colour) {
  int alignment = 0;
  switch (flags & text_flag::kHorizontalMask) {
    case text_flag::kCentre: alignment |= Qt::AlignHCenter; break;
    case text_flag::kRight: alignment |= Qt::AlignRight; break;
    default: alignment |= Qt::AlignLeft; break;
  }
  switch (flags & text_flag::kVerticalMask) {
    case text_flag::kVerticalCentre: alignment |= Qt::AlignVCenter; break;
    case text_flag::kBottom: alignment |= Qt::AlignBottom; break;
    default: alignment |= Qt::AlignTop; break;
  }
  const QRect rect = QtRect(box);
  painter_.save();
  // Narrows the clip already in force rather than replacing it; the restore below lifts it again.
  if (flags & text_flag::kClip) painter_.setClipRect(rect, Qt::IntersectClip);
  painter_.setPen(ColourOf(colour));
  // Without kClip, long text may run past the box. Line breaks are treated as spaces.
  painter_.drawText(rect, alignment | Qt::TextSingleLine | Qt::TextDontClip, FromCp1252(text));
  painter_.restore();
}

TextExtent QtPainter::MeasureText(std::string_view text) { return fonts_.Extent(font_, text); }

void QtPainter::PushClip(const PixelRect& rect) {
  painter_.save();
  // The first clip on an unclipped painter replaces, and others intersect, so a nested region
  // cannot reach outside the one around it.
  painter_.setClipRect(QtRect(rect), clip_depth_ == 0 && !painter_.hasClipping() ? Qt::ReplaceClip : Qt::IntersectClip);
  ++clip_depth_;
}

void QtPainter::PopClip() {
  // An extra pop is ignored, because its restore would undo a state saved by someone else.
  if (clip_depth_ == 0) return;
  --clip_depth_;
  painter_.restore();
}

}  // namespace tessarin
