// The font services the whole environment shares: font description texts ("Helv-8/B"), making a font whose point
// size matches the request as closely as the device allows, the font table that counts the references to every
// shared font, the face and size lists of the screen and the printer, and printer fonts that match screen fonts.
//
// Everything works on FontDevice, so the same rules run over Qt's fonts, the headless fixed metrics and the test
// devices. Nothing here knows about tools; the Fonts family builds on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font_device.h"

namespace tessarin {

// Font style bits.
namespace font_style {
inline constexpr int kBold = 1;
inline constexpr int kItalics = 2;
inline constexpr int kUnderline = 4;
inline constexpr int kStrikeout = 8;
inline constexpr int kAll = 15;
}  // namespace font_style

inline constexpr std::size_t kMaxFaceLength = 31;
inline constexpr int kMaxListedSizes = 128;

// A parsed font description text: face, size and style bits.
struct FontRequest {
  std::string face;
  int size = 0;
  int style = 0;
  friend bool operator==(const FontRequest&, const FontRequest&) = default;
};

// Face (at most 31 characters) before the first hyphen, a digit after it starting the size, and optionally a slash
// followed by style letters B, I, U, S in either case (anything else after the slash is ignored). None when the
// text does not parse.
std::optional<FontRequest> ParseFontText(std::string_view text);

// Point size of a font on its device: ((height - internal leading) * 72 + L/2) div L.
int PointSizeOf(const FontDevice& device, FontHandle font);

// Size matching: the font of the description whose measured size comes nearest to `size` points, moving the
// height by one pixel at most `steps` times. kNoFont when no font can be made. `description` keeps the height of
// the last attempt.
FontHandle MatchFontSize(FontDevice& device, LogicalFont& description, int size, int steps);

// The reference counts of shared fonts. A handle is entered once, when its font is made; every holder adds a
// reference and releases it; the last release deletes the font.
class FontTable {
 public:
  explicit FontTable(FontDevice& device) : device_(&device) {}
  // The device the fonts are deleted on (set before any font is entered).
  void set_device(FontDevice& device) { device_ = &device; }
  ~FontTable() { FreeAll(); }
  FontTable(const FontTable&) = delete;
  FontTable& operator=(const FontTable&) = delete;

  // A newly made font: count 1 and its nominal size.
  void Register(FontHandle font, int nominal_size);
  // Enters the handle when it is not there and adds one reference.
  void AddRef(FontHandle font);
  // Removes one reference; the last one deletes the font and frees the entry. Unknown handles are ignored.
  void Release(FontHandle font);
  // The nominal size of a font that has references; a handle without any gives none (and its entry is freed).
  std::optional<int> NominalSize(FontHandle font);
  int References(FontHandle font) const;
  // Deletes every font still held (at exit).
  void FreeAll();
  // Entries allocated (grows by 16).
  std::size_t capacity() const { return entries_.size(); }

 private:
  struct Entry {
    FontHandle font = kNoFont;
    int count = 0;
    int nominal = 0;
  };
  Entry& Enter(FontHandle font);

  FontDevice* device_;
  std::vector<Entry> entries_;
};

class FontService {
 public:
  // `printer` may be null: then no printer is configured and the printer listings are empty.
  FontService(FontDevice& screen, FontDevice* printer = nullptr);

  FontDevice& screen() { return *screen_; }
  // The screen's fonts come from another device from now on (the desktop's, set before any font is made).
  void set_screen(FontDevice& screen) {
    screen_ = &screen;
    table_.set_device(screen);
  }
  FontDevice* printer() { return printer_; }
  void set_printer(FontDevice* printer) { printer_ = printer; }
  FontTable& table() { return table_; }
  // SetSys option _PrintBest.
  void set_print_best(bool on) { print_best_ = on; }
  bool print_best() const { return print_best_; }

  // MakeFont: a font of the face, |size| points (a negative size asks for draft quality) and style on the screen;
  // not entered in the table. *measured receives its point size when given.
  FontHandle MakeFont(std::string_view face, int size, int style, int* measured = nullptr);
  // MakeFontFromText: a font entered in the table with one reference and the text's size as nominal size; none
  // when the text does not parse or the font cannot be made.
  FontHandle MakeFontFromText(std::string_view text);

  // ListFontFaces: the face names of the screen or the printer, each once (compared ignoring case).
  std::vector<std::string> ListFaces(bool printer);
  // ListFontSizes: the sizes of a face, ascending, each once, at most 128.
  std::vector<int> ListSizes(std::string_view face, bool printer);

  // MakePrinterFont: a printer font matching the screen font; `scale_y` is the printer's vertical scale factor.
  // owned = false means the stock font came back (the caller must not delete it).
  struct PrinterFont {
    FontHandle font = kNoFont;
    bool owned = false;
  };
  PrinterFont MakePrinterFont(FontDevice& printer, FontHandle screen_font, double scale_y, bool bold);

 private:
  bool FaceSkippedOnPrinter(const EnumeratedFont& font, const FontDeviceCaps& caps) const;

  FontDevice* screen_;
  FontDevice* printer_;
  FontTable table_;
  bool print_best_ = false;
};

}  // namespace tessarin
