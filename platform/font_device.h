// Fonts as a device offers them: making a font from a description, its text metrics, text extents, the faces and
// the fonts of a face it can enumerate, and its resolution and capabilities. The screen and the printer are each a
// device. The choice of faces and sizes, size matching and the shared font table are the Fonts tool's; they work on
// any device that reports a cell height, an internal leading and a vertical resolution.
//
// HeadlessFontDevice gives fixed, scalable metrics without any installed font, so layouts computed from it never
// depend on the machine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

using FontHandle = std::uint32_t;  // 0: no font
inline constexpr FontHandle kNoFont = 0;

// A font description. `height` is the cell height in device pixels (the height from the top of the internal leading
// to the bottom of the descent); width 0 lets the device choose.
struct LogicalFont {
  int height = 0;
  int width = 0;
  int weight = 400;  // 700 bold
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  int char_set = 0;
  int out_precision = 0;
  int clip_precision = 0;
  int quality = 0;           // 0 draft, 2 proof
  int pitch_and_family = 0;  // low two bits the pitch, high four the family
  std::string face;          // at most 31 characters
  friend bool operator==(const LogicalFont&, const LogicalFont&) = default;
};

struct TextMetrics {
  int height = 0;            // cell height
  int ascent = 0;
  int descent = 0;
  int internal_leading = 0;
  int average_char_width = 0;
  int max_char_width = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  int char_set = 0;
  int pitch_and_family = 0;
};

struct TextExtent {
  int width = 0;
  int height = 0;
  friend bool operator==(const TextExtent&, const TextExtent&) = default;
};

// One font of a face as enumeration reports it.
struct EnumeratedFont {
  LogicalFont description;
  TextMetrics metrics;
  bool raster = false;  // only its own sizes exist
  bool device = false;  // a font of the device itself (printer fonts)
};

// What a printer can do with text (the screen reports none of these).
struct FontDeviceCaps {
  bool bands = false;             // the device prints in bands
  bool raster_able = true;        // can print raster fonts
  bool scales_continuously = false;
  bool scales_by_integer = false;
  bool scales_by_doubling = false;
};

class FontDevice {
 public:
  virtual ~FontDevice() = default;

  // A new font object as close to the description as the device allows; kNoFont on failure.
  virtual FontHandle CreateFont(const LogicalFont& description) = 0;
  virtual void DeleteFont(FontHandle font) = 0;
  // The description a font was made from (with the character set and face the device chose).
  virtual bool Describe(FontHandle font, LogicalFont* description) const = 0;
  virtual bool Metrics(FontHandle font, TextMetrics* metrics) const = 0;
  // The extent of one line of code page 1252 text in the font (kNoFont: the device's default font).
  virtual TextExtent Extent(FontHandle font, std::string_view text) const = 0;

  // Pixels per inch, vertically (LOGPIXELSY) and horizontally.
  virtual int VerticalResolution() const = 0;
  virtual int HorizontalResolution() const = 0;
  // The dialog base unit height in pixels (the height of the system font).
  virtual int DialogBaseUnitHeight() const = 0;
  virtual FontDeviceCaps Caps() const { return {}; }

  // Every face name the device knows, and the fonts of one face.
  virtual std::vector<std::string> Faces() const = 0;
  virtual std::vector<EnumeratedFont> FontsOf(std::string_view face) const = 0;
  // The font used when nothing else can be made; never deleted.
  virtual FontHandle StockFont() = 0;
};

// The stock font every device makes when nothing else can be made: "System", 16 pixels high, bold.
LogicalFont StockFontDescription();

// The fonts a device has made, by handle (numbers from 1), each with what the device keeps for it. The stock font,
// once made, is never deleted.
template <class Entry>
class FontHandleTable {
 public:
  FontHandle Add(Entry entry) {
    const FontHandle handle = next_++;
    entries_.emplace(handle, std::move(entry));
    return handle;
  }
  void Delete(FontHandle handle) {
    if (handle != stock_) entries_.erase(handle);
  }
  const Entry* Find(FontHandle handle) const {
    auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : &it->second;
  }
  FontHandle stock() const { return stock_; }
  void set_stock(FontHandle handle) { stock_ = handle; }
  // Fonts made and not yet deleted, the stock font not counted.
  int live() const { return static_cast<int>(entries_.size()) - (stock_ != kNoFont ? 1 : 0); }

 private:
  std::map<FontHandle, Entry> entries_;
  FontHandle next_ = 1;
  FontHandle stock_ = kNoFont;
};

// Scalable fonts with fixed proportions: "Helv", "Courier", "Tms Rmn" and "System". The internal leading is a fifth
// of the cell height, characters are half the cell height wide (Courier six tenths of the character height, every
// character alike), bold adds one pixel, and the resolution is 96 pixels per inch.
class HeadlessFontDevice final : public FontDevice {
 public:
  explicit HeadlessFontDevice(int resolution = 96);

  FontHandle CreateFont(const LogicalFont& description) override;
  void DeleteFont(FontHandle font) override;
  bool Describe(FontHandle font, LogicalFont* description) const override;
  bool Metrics(FontHandle font, TextMetrics* metrics) const override;
  TextExtent Extent(FontHandle font, std::string_view text) const override;
  int VerticalResolution() const override { return resolution_; }
  int HorizontalResolution() const override { return resolution_; }
  int DialogBaseUnitHeight() const override { return 16; }
  std::vector<std::string> Faces() const override;
  std::vector<EnumeratedFont> FontsOf(std::string_view face) const override;
  FontHandle StockFont() override;

  // Fonts made and not yet deleted (the stock font not counted).
  int live_fonts() const { return fonts_.live(); }

 private:
  static TextMetrics MetricsFor(const LogicalFont& description);

  int resolution_;
  FontHandleTable<LogicalFont> fonts_;
};

}  // namespace tessarin
