// Font description texts, size matching, the font table, face and size lists, printer fonts.
#include "font_service.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace tessarin {

namespace {

// Compares without regard to case. The lengths are compared first, which also keeps std::equal
// from reading past the end of b. The casts are needed because tolower is undefined for negative
// char values.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The unrounded measure of a font's size: (height - internal leading) * 72, compared against L * size.
long MeasureOf(const FontDevice& device, FontHandle font) {
  TextMetrics m;
  // A font without metrics measures 0, so to MatchFontSize it looks too small by the whole target.
  if (!device.Metrics(font, &m)) return 0;
  return static_cast<long>(m.height - m.internal_leading) * 72;
}

// Rounds to the nearest point by adding half the resolution before dividing. With height 16,
// internal leading 3 and resolution 96: 13 * 72 = 936, plus 48 is 984, divided by 96 gives 10. A
// resolution of 0 or less gives 0 and avoids the division.
int RoundedPointSize(const TextMetrics& m, int resolution) {
  if (resolution <= 0) return 0;
  return static_cast<int>((static_cast<long>(m.height - m.internal_leading) * 72 + resolution / 2) / resolution);
}

// Keeps the list ascending and free of duplicates, which lower_bound relies on, so sizes may be
// added in any order. Once the list holds kMaxListedSizes entries, further sizes are dropped, even
// small ones.
void AddSize(std::vector<int>& sizes, int size) {
  if (size <= 0) return;
  auto at = std::lower_bound(sizes.begin(), sizes.end(), size);
  if (at != sizes.end() && *at == size) return;
  if (static_cast<int>(sizes.size()) >= kMaxListedSizes) return;
  sizes.insert(at, size);
}

}  // namespace

// Reads a face, a hyphen, a size and optional style letters after a slash: "Helv-12/BI" gives
// Helv, 12, bold and italics. The face ends at the first hyphen and may be empty. The result is
// nullopt without a hyphen, with a face over kMaxFaceLength, or when no digit follows the hyphen
// directly.
std::optional<FontRequest> ParseFontText(std::string_view text) {
  const std::size_t hyphen = text.find('-');
  if (hyphen == std::string_view::npos || hyphen > kMaxFaceLength) return std::nullopt;
  FontRequest request;
  request.face = std::string(text.substr(0, hyphen));
  std::size_t i = hyphen + 1;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  long size = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // The cap is applied at each digit, so a long run of digits cannot overflow: the largest value
    // before capping is 1,000,009.
    size = std::min(size * 10 + (text[i] - '0'), 100000L);
    ++i;
  }
  request.size = static_cast<int>(size);
  // Whatever stands between the digits and the slash is skipped, and unknown style letters are
  // ignored, so "Helv-12pt/bx" is read as 12 points bold.
  const std::size_t slash = text.find('/', i);
  if (slash != std::string_view::npos) {
    for (char c : text.substr(slash + 1)) {
      switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'B': request.style |= font_style::kBold; break;
        case 'I': request.style |= font_style::kItalics; break;
        case 'U': request.style |= font_style::kUnderline; break;
        case 'S': request.style |= font_style::kStrikeout; break;
        default: break;
      }
    }
  }
  return request;
}

int PointSizeOf(const FontDevice& device, FontHandle font) {
  TextMetrics m;
  if (!device.Metrics(font, &m)) return 0;
  return RoundedPointSize(m, device.VerticalResolution());
}

// Looks for the font whose unrounded measure comes nearest to `size` points, first by scaling the
// height once, then by trying up to `steps` neighbouring heights. The caller owns the font
// returned; the others made on the way are deleted. `description` is changed to describe the
// returned font. The result is kNoFont if one of the first two fonts cannot be made.
FontHandle MatchFontSize(FontDevice& device, LogicalFont& description, int size, int steps) {
  // Both sides stay multiplied by 72 or by the resolution, so no rounding hides a small
  // difference. For 10 points at resolution 96 the target is 960; a font measuring 936 is 24
  // short.
  const long target = static_cast<long>(device.VerticalResolution()) * size;
  FontHandle best = device.CreateFont(description);
  if (best == kNoFont) return kNoFont;
  long difference = target - MeasureOf(device, best);
  if (difference == 0) return best;
  // First pass: scale the height by the ratio the first font shows, then measure again.
  {
    const int points = PointSizeOf(device, best);
    TextMetrics m;
    device.Metrics(best, &m);
    if (points > 0) {
      device.DeleteFont(best);
      // For 12 points wanted and a first font of height 16 that measures 10 points, this gives
      // (192 + 5) / 10 = 19. A measure of 0 points skips this step, since it would divide by zero.
      description.height = std::max(1, static_cast<int>((static_cast<long>(size) * m.height + points / 2) / points));
      best = device.CreateFont(description);
      if (best == kNoFont) return kNoFont;
      difference = target - MeasureOf(device, best);
      if (difference == 0) return best;
    }
  }
  const int direction = difference > 0 ? 1 : -1;
  // Going down, the height must stay at 1 or more: from height 8 at most 7 steps are left.
  if (direction < 0) steps = std::min(steps, description.height - 1);
  int repeats = 0;
  int height = description.height;
  for (int i = 0; i < steps; ++i) {
    height += direction;
    LogicalFont candidate_description = description;
    candidate_description.height = height;
    const FontHandle candidate = device.CreateFont(candidate_description);
    if (candidate == kNoFont) break;
    const long next = target - MeasureOf(device, candidate);
    // Only a strictly nearer font replaces the best one, so on a tie the earlier one stays.
    // Whichever of the two loses is deleted here, so only one font is held between steps.
    if (std::labs(next) < std::labs(difference)) {
      device.DeleteFont(best);
      best = candidate;
      description = candidate_description;
      difference = next;
      repeats = 0;
    } else {
      device.DeleteFont(candidate);
      if (next == difference) {
        // Several heights may yield a font of the same size. The search gives up at the sixth
        // candidate in a row that measures the same as the best one.
        if (++repeats > 5) break;
      } else {
        repeats = 0;
      }
    }
    // Ends the search once the target is reached or passed going up, or passed going down. The
    // candidate has already been compared, so the font just beyond the target can still win.
    if (direction > 0 ? next <= 0 : next > 0) break;
  }
  return best;
}

// ---- the font table ----

FontTable::Entry& FontTable::Enter(FontHandle font) {
  // An existing entry is looked for before a free slot, so a font never gets two entries with
  // separate counts. A new entry starts with count 0, and the callers set or raise it.
  for (Entry& e : entries_) {
    if (e.font == font) return e;
  }
  for (Entry& e : entries_) {
    if (e.font == kNoFont) {
      e = Entry{font, 0, 0};
      return e;
    }
  }
  // The table grows by 16 free slots at a time. Growing can move the entries, so a returned
  // reference holds only until the next call.
  const std::size_t first = entries_.size();
  entries_.resize(first + 16);
  entries_[first] = Entry{font, 0, 0};
  return entries_[first];
}

// Meant for a newly made font: the count is set to 1, not raised, whatever it was before. The
// nominal size is the one asked for, which can differ from what the font measures.
void FontTable::Register(FontHandle font, int nominal_size) {
  if (font == kNoFont) return;
  if (entries_.empty()) entries_.resize(16);
  Entry& e = Enter(font);
  e.count = 1;
  e.nominal = nominal_size;
}

void FontTable::AddRef(FontHandle font) {
  if (font == kNoFont) return;
  if (entries_.empty()) entries_.resize(16);
  ++Enter(font).count;
}

// Dropping the last reference deletes the font on the device and frees its slot for reuse. A font
// that is not in the table is left alone.
void FontTable::Release(FontHandle font) {
  if (font == kNoFont) return;
  for (Entry& e : entries_) {
    if (e.font != font) continue;
    if (e.count <= 1) {
      device_->DeleteFont(font);
      e = Entry{};
    } else {
      --e.count;
    }
    return;
  }
}

// Answers nullopt for a font the table does not know, and MakePrinterFont then measures it
// instead. An entry without references is cleared on the way, which is why this is not const.
std::optional<int> FontTable::NominalSize(FontHandle font) {
  for (Entry& e : entries_) {
    if (e.font != font) continue;
    if (e.count > 0) return e.nominal;
    e = Entry{};
    return std::nullopt;
  }
  return std::nullopt;
}

int FontTable::References(FontHandle font) const {
  for (const Entry& e : entries_) {
    if (e.font == font) return e.count;
  }
  return 0;
}

// Deletes the fonts whatever their counts, so handles still held elsewhere are no longer valid.
// The device must still exist at this point.
void FontTable::FreeAll() {
  for (Entry& e : entries_) {
    if (e.font != kNoFont) device_->DeleteFont(e.font);
  }
  entries_.clear();
}

// ---- making fonts ----

FontService::FontService(FontDevice& screen, FontDevice* printer) : screen_(&screen), printer_(printer), table_(screen) {}

// Makes a screen font near `size` points, starting from the sizes the face already offers. The
// font is not entered in the table; that is up to the caller, as in MakeFontFromText. `measured`
// may be null and is written only on success.
FontHandle FontService::MakeFont(std::string_view face, int size, int style, int* measured) {
  LogicalFont d;
  d.weight = (style & font_style::kBold) ? 700 : 400;
  d.italic = style & font_style::kItalics;
  d.underline = style & font_style::kUnderline;
  d.strikeout = style & font_style::kStrikeout;
  d.face = std::string(face.substr(0, kMaxFaceLength));
  d.quality = 2;
  // A negative size asks for the same number of points with quality 0 in place of 2.
  if (size < 0) {
    d.quality = 0;
    size = -size;
  }
  // The nearest sizes the face has, at or below the target and above it.
  const int resolution = screen_->VerticalResolution();
  int below = 0, below_height = 0, above = INT_MAX, above_height = 0;
  bool first = true;
  for (const EnumeratedFont& font : screen_->FontsOf(d.face)) {
    const int points = RoundedPointSize(font.metrics, resolution);
    // The first font supplies character set and pitch in case no size lies at or below the target.
    // A nearer size below replaces them later; a size above gives only its height.
    if (first) {
      d.char_set = font.metrics.char_set;
      d.pitch_and_family = font.metrics.pitch_and_family;
      first = false;
    }
    if (points <= size && points > below) {
      below = points;
      below_height = font.metrics.height;
      d.char_set = font.metrics.char_set;
      d.pitch_and_family = font.metrics.pitch_and_family;
    } else if (points > size && points < above) {
      above = points;
      above_height = font.metrics.height;
    }
  }
  int steps = 0;
  if (below > 0 || above != INT_MAX) {
    if (below == size) {
      d.height = below_height;
    } else {
      long sizes = (below > 0 ? below : 0) + (above != INT_MAX ? above : 0);
      long heights = (below > 0 ? below_height : 0) + (above != INT_MAX ? above_height : 0);
      // Estimates the height from the neighbours' combined heights and sizes. For 11 points, with
      // 10 points at height 16 and 12 points at height 20: (36 * 11 + 11) / 22 = 18. With one
      // neighbour it is a plain proportion.
      d.height = std::max(1L, (heights * size + sizes / 2) / sizes);
    }
    steps = 10;
  } else {
    // With no sizes to go by, the point size itself serves as a first height. Steps stays 0, so
    // MatchFontSize corrects it only by its one scaling pass.
    d.height = std::max(1, size);
  }
  const FontHandle font = MatchFontSize(*screen_, d, size, steps);
  if (font != kNoFont && measured != nullptr) *measured = PointSizeOf(*screen_, font);
  return font;
}

FontHandle FontService::MakeFontFromText(std::string_view text) {
  const std::optional<FontRequest> request = ParseFontText(text);
  if (!request) return kNoFont;
  const FontHandle font = MakeFont(request->face, request->size, request->style);
  // The table holds the first reference, with the size from the text and not the measured one. The
  // font is deleted when its references are released.
  if (font != kNoFont) table_.Register(font, request->size);
  return font;
}

// ---- lists ----

bool FontService::FaceSkippedOnPrinter(const EnumeratedFont& font, const FontDeviceCaps& caps) const {
  // The printer's own fonts are always kept. Others drop out on a banding printer unless
  // print_best_ is set, and raster fonts also where the printer cannot take them.
  if (font.device) return false;
  return (!print_best_ && caps.bands) || (font.raster && !caps.raster_able);
}

std::vector<std::string> FontService::ListFaces(bool printer) {
  FontDevice* device = printer ? printer_ : screen_;
  std::vector<std::string> faces;
  if (device == nullptr) return faces;
  const FontDeviceCaps caps = device->Caps();
  for (const std::string& face : device->Faces()) {
    if (printer) {
      const std::vector<EnumeratedFont> fonts = device->FontsOf(face);
      // The first font of a face decides for the whole face.
      if (fonts.empty() || FaceSkippedOnPrinter(fonts.front(), caps)) continue;
    }
    // Names that differ only in case are listed once, in the spelling met first. Only listed names
    // of 1 to 32 characters take part in this comparison.
    const bool listed = std::any_of(faces.begin(), faces.end(), [&](const std::string& f) {
      return !f.empty() && f.size() <= 32 && SameText(f, face);
    });
    if (!listed) faces.push_back(face);
  }
  return faces;
}

std::vector<int> FontService::ListSizes(std::string_view face, bool printer) {
  FontDevice* device = printer ? printer_ : screen_;
  std::vector<int> sizes;
  if (device == nullptr) return sizes;
  const FontDeviceCaps caps = device->Caps();
  const int resolution = device->VerticalResolution();
  // Scalable fonts have no fixed sizes, so even sizes up to 88 are offered: from 6 on the screen,
  // from 4 on the printer. AddSize merges them with sizes from other fonts of the face.
  auto every_other = [&](int from) {
    for (int s = from; s <= 88; s += 2) AddSize(sizes, s);
  };
  for (const EnumeratedFont& font : device->FontsOf(face)) {
    const int s = RoundedPointSize(font.metrics, resolution);
    if (!printer) {
      if (font.raster) AddSize(sizes, s);
      else every_other(6);
    } else if (font.device) {
      if (caps.scales_continuously) {
        every_other(4);
      } else if (caps.scales_by_integer) {
        // Offers whole multiples below 90: a font of 12 points gives 12, 24 and so on up to 84.
        // The test for m > 0 ends the loop at once when the size is 0, where it would otherwise
        // never advance.
        for (int m = s; m > 0 && m < 90; m += s) AddSize(sizes, m);
      } else if (caps.scales_by_doubling) {
        AddSize(sizes, s);
        AddSize(sizes, 2 * s);
      } else {
        AddSize(sizes, s);
      }
    } else if (!print_best_ && caps.bands) {
      // none
    } else if (!font.raster) {
      every_other(4);
    } else if (caps.raster_able) {
      AddSize(sizes, s);
    }
  }
  return sizes;
}

// ---- printer fonts ----

FontService::PrinterFont FontService::MakePrinterFont(FontDevice& printer, FontHandle screen_font, double scale_y,
                                                      bool bold) {
  // The size asked for is preferred over the measured one, so a screen font that came out slightly
  // off does not pass its error on to the printer.
  int nominal = 0;
  if (std::optional<int> size = table_.NominalSize(screen_font)) {
    nominal = *size;
  } else {
    nominal = PointSizeOf(*screen_, screen_font);
  }
  LogicalFont d;
  TextMetrics screen_metrics;
  if (screen_->Describe(screen_font, &d) && screen_->Metrics(screen_font, &screen_metrics)) {
    // Bold here replaces the styles of the screen font: italics, underline and strikeout are
    // cleared, not combined with it.
    if (bold) {
      d.weight = 700;
      d.italic = d.underline = d.strikeout = false;
    }
    // Only a starting height, since MatchFontSize then works towards the nominal size on the
    // printer. A screen height of 16 with a scale of 3.125 starts at 50.
    d.height = std::max(1, static_cast<int>(screen_metrics.height * scale_y + 0.5));
    d.width = 0;
    d.out_precision = 2;
    d.clip_precision = 0;
    d.quality = 0;
    const FontDeviceCaps caps = printer.Caps();
    if (!print_best_ && caps.bands) {
      // The device font that differs least from the description.
      int best_score = INT_MAX;
      std::optional<LogicalFont> best;
      const int resolution = printer.VerticalResolution();
      for (const std::string& face : printer.Faces()) {
        for (const EnumeratedFont& candidate : printer.FontsOf(face)) {
          if (!candidate.device) continue;
          const LogicalFont& c = candidate.description;
          // Each mismatch adds a penalty and the lowest total wins; on a tie the candidate met
          // first stays. Another face and a wrong size cost 3 + 2 = 5, less than another character
          // set plus a wrong size at 4 + 2 = 6.
          int score = 0;
          if (c.char_set != d.char_set) score += 4;
          // Family and pitch count only if the screen font's description states them; a zero there
          // matches any candidate.
          if ((d.pitch_and_family & 0xF0) != 0 && (c.pitch_and_family & 0xF0) != (d.pitch_and_family & 0xF0)) score += 3;
          if ((d.pitch_and_family & 3) != 0 && (c.pitch_and_family & 3) != (d.pitch_and_family & 3)) score += 3;
          if (!SameText(c.face, d.face)) score += 3;
          if (RoundedPointSize(candidate.metrics, resolution) != nominal) score += 2;
          if (c.width != d.width) score += 2;
          if (c.weight != d.weight) score += 1;
          if (c.italic != d.italic) score += 1;
          if (c.underline != d.underline) score += 1;
          if (c.strikeout != d.strikeout) score += 1;
          if (score < best_score) {
            best_score = score;
            best = c;
          }
        }
      }
      // Only character set, pitch and face come from the chosen font. Height, weight and styles
      // stay as requested, and without any device font the description is left unchanged.
      if (best) {
        d.char_set = best->char_set;
        d.pitch_and_family = best->pitch_and_family;
        d.face = best->face.substr(0, kMaxFaceLength);
      }
    }
    const FontHandle font = MatchFontSize(printer, d, nominal, 30);
    if (font != kNoFont) return {font, true};
  }
  // Reached when the screen font cannot be described or measured, or when the printer cannot make
  // the font. The false marks a stock font, as opposed to one made here.
  return {printer.StockFont(), false};
}

}  // namespace tessarin
