// The headless font device: fixed proportions, no installed fonts.
#include "font_device.h"

#include <algorithm>
#include <cctype>

namespace tessarin {

namespace {

// Works out font metrics by arithmetic from a font's description. The handle table stores only
// descriptions, and metrics and extents are computed from them on each call, so both follow the
// same proportions. Face names are compared without regard to case, which decides both the
// character widths and which face an enumeration finds.
bool SameFace(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool Monospaced(std::string_view face) { return SameFace(face, "Courier") || SameFace(face, "System"); }

}  // namespace

HeadlessFontDevice::HeadlessFontDevice(int resolution) : resolution_(resolution) {}

TextMetrics HeadlessFontDevice::MetricsFor(const LogicalFont& d) {
  TextMetrics m;
  m.height = std::max(1, d.height);
  m.internal_leading = m.height / 5;
  m.descent = m.height / 5;
  m.ascent = m.height - m.descent;
  const int character_height = m.height - m.internal_leading;
  // At height 16 the leading is 3, so the character height is 13. "System" then gets (78 + 5) / 10
  // = 8, and 9 when bold, while "Helv" gets 17 / 2 = 8.
  m.average_char_width =
      std::max(1, Monospaced(d.face) ? (character_height * 6 + 5) / 10 : (m.height + 1) / 2) + (d.weight >= 700);
  m.max_char_width = m.average_char_width * 2;
  m.weight = d.weight;
  m.italic = d.italic;
  m.underline = d.underline;
  m.strikeout = d.strikeout;
  m.char_set = d.char_set;
  m.pitch_and_family = Monospaced(d.face) ? 0x31 : (SameFace(d.face, "Tms Rmn") ? 0x12 : 0x22);
  return m;
}

FontHandle HeadlessFontDevice::CreateFont(const LogicalFont& description) {
  // A height must be positive; anything else makes no font.
  if (description.height <= 0) return kNoFont;
  return fonts_.Add(description);
}

void HeadlessFontDevice::DeleteFont(FontHandle font) { fonts_.Delete(font); }

bool HeadlessFontDevice::Describe(FontHandle font, LogicalFont* description) const {
  const LogicalFont* found = fonts_.Find(font);
  if (found == nullptr) return false;
  *description = *found;
  return true;
}

bool HeadlessFontDevice::Metrics(FontHandle font, TextMetrics* metrics) const {
  const LogicalFont* found = fonts_.Find(font);
  // An unknown handle leaves the caller's metrics untouched.
  if (found == nullptr) return false;
  *metrics = MetricsFor(*found);
  return true;
}

TextExtent HeadlessFontDevice::Extent(FontHandle font, std::string_view text) const {
  const LogicalFont* found = fonts_.Find(font);
  // Stands in for kNoFont and for handles no longer in the table, so text can still be measured:
  // ten characters come to 80 by 16.
  LogicalFont fallback;
  fallback.height = 16;
  fallback.face = "System";
  const TextMetrics m = MetricsFor(found != nullptr ? *found : fallback);
  return {static_cast<int>(text.size()) * m.average_char_width, m.height};
}

std::vector<std::string> HeadlessFontDevice::Faces() const { return {"Courier", "Helv", "System", "Tms Rmn"}; }

std::vector<EnumeratedFont> HeadlessFontDevice::FontsOf(std::string_view face) const {
  for (const std::string& known : Faces()) {
    if (!SameFace(known, face)) continue;
    // One scalable font, reported at 12 points as enumeration of a scalable face does.
    EnumeratedFont font;
    // Takes the device's own spelling of the face, not the caller's.
    font.description.face = known;
    // Twelve points at 96 per inch make 16 pixels of character height. The factor 5/4 adds the
    // leading, giving a cell of 20, of which MetricsFor takes a fifth, 4, off again.
    font.description.height = (12 * resolution_ + 36) / 72 * 5 / 4;
    font.metrics = MetricsFor(font.description);
    font.description.pitch_and_family = font.metrics.pitch_and_family;
    return {font};
  }
  return {};
}

LogicalFont StockFontDescription() {
  LogicalFont system;
  system.height = 16;
  system.weight = 700;
  system.face = "System";
  return system;
}

FontHandle HeadlessFontDevice::StockFont() {
  // Made on first use and then registered as stock, which keeps DeleteFont from removing it.
  if (fonts_.stock() == kNoFont) fonts_.set_stock(CreateFont(StockFontDescription()));
  return fonts_.stock();
}

}  // namespace tessarin
