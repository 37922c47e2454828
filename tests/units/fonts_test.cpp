// Fonts: description texts, size matching and MakeFont against fake devices, the font table's references, face and
// size lists of the screen and a printer, printer fonts, the StdFont dialog's model, and fonts shared by number.
#include "fonts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "font_service.h"
#include "headless_message_boxes.h"
#include "recording_log.h"
#include "session.h"

namespace tessarin {
namespace {

// A device of fixed fonts at 96 pixels per inch. A scalable face takes any height, with a fifth of it as internal
// leading; a raster face has only its own cell heights and gives the nearest one.
class FakeFontDevice final : public FontDevice {
 public:
  struct Face {
    bool raster = false;
    bool device = false;
    std::vector<int> heights;  // raster: the cell heights it has
    int pitch_and_family = 0x22;
  };

  std::map<std::string, Face> faces;
  FontDeviceCaps caps;
  int created = 0;

  FontHandle CreateFont(const LogicalFont& d) override {
    auto it = faces.find(d.face);
    if (d.height <= 0) return kNoFont;
    LogicalFont made = d;
    if (it != faces.end() && it->second.raster) {
      int best = it->second.heights.front();
      for (int h : it->second.heights) {
        if (std::abs(h - d.height) < std::abs(best - d.height)) best = h;
      }
      made.height = best;
    }
    ++created;
    fonts_[next_] = made;
    return next_++;
  }
  void DeleteFont(FontHandle font) override { fonts_.erase(font); }
  bool Describe(FontHandle font, LogicalFont* d) const override {
    auto it = fonts_.find(font);
    if (it == fonts_.end()) return false;
    *d = it->second;
    return true;
  }
  static TextMetrics MetricsOf(int height) {
    TextMetrics m;
    m.height = height;
    m.internal_leading = height / 5;
    m.average_char_width = height / 2;
    return m;
  }
  bool Metrics(FontHandle font, TextMetrics* m) const override {
    auto it = fonts_.find(font);
    if (it == fonts_.end()) return false;
    *m = MetricsOf(it->second.height);
    m->pitch_and_family = it->second.pitch_and_family;
    return true;
  }
  TextExtent Extent(FontHandle font, std::string_view text) const override {
    TextMetrics m;
    if (!Metrics(font, &m)) m = MetricsOf(10);
    return {static_cast<int>(text.size()) * m.average_char_width, m.height};
  }
  int VerticalResolution() const override { return 96; }
  int HorizontalResolution() const override { return 96; }
  int DialogBaseUnitHeight() const override { return 16; }
  FontDeviceCaps Caps() const override { return caps; }
  std::vector<std::string> Faces() const override {
    std::vector<std::string> out;
    for (const auto& [name, face] : faces) out.push_back(name);
    return out;
  }
  std::vector<EnumeratedFont> FontsOf(std::string_view name) const override {
    auto it = faces.find(std::string(name));
    if (it == faces.end()) return {};
    std::vector<EnumeratedFont> out;
    const std::vector<int> heights = it->second.raster ? it->second.heights : std::vector<int>{20};
    for (int h : heights) {
      EnumeratedFont font;
      font.description.face = it->first;
      font.description.height = h;
      font.description.pitch_and_family = it->second.pitch_and_family;
      font.metrics = MetricsOf(h);
      font.metrics.pitch_and_family = it->second.pitch_and_family;
      font.raster = it->second.raster;
      font.device = it->second.device;
      out.push_back(font);
    }
    return out;
  }
  FontHandle StockFont() override {
    if (stock_ == kNoFont) {
      LogicalFont system;
      system.height = 16;
      stock_ = CreateFont(system);
    }
    return stock_;
  }
  int live() const { return static_cast<int>(fonts_.size()); }

 private:
  std::map<FontHandle, LogicalFont> fonts_;
  FontHandle next_ = 1;
  FontHandle stock_ = kNoFont;
};

TEST(FontTextTest, DescriptionTexts) {
  struct Case {
    const char* text;
    std::optional<FontRequest> request;
  };
  const Case cases[] = {
      {"Helv-8", FontRequest{"Helv", 8, 0}},
      {"Helv-8/BI", FontRequest{"Helv", 8, font_style::kBold | font_style::kItalics}},
      {"Helv-8/bx", FontRequest{"Helv", 8, font_style::kBold}},
      {"Tms Rmn-12 /us", FontRequest{"Tms Rmn", 12, font_style::kUnderline | font_style::kStrikeout}},
      {"Courier-10", FontRequest{"Courier", 10, 0}},
      {"Helv8", std::nullopt},
      {"Helv-B", std::nullopt},
      {"Helv-", std::nullopt},
      {"abcdefghijklmnopqrstuvwxyzabcde-8", FontRequest{"abcdefghijklmnopqrstuvwxyzabcde", 8, 0}},
      {"abcdefghijklmnopqrstuvwxyzabcdef-8", std::nullopt},  // a face of 32 characters
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFontText(c.text), c.request) << c.text;
}

TEST(FontMatchingTest, SizeMatchingOnScalableAndRasterFaces) {
  FakeFontDevice device;
  device.faces["Scale"] = {};
  device.faces["Bits"] = {true, false, {11, 13, 16, 20}};
  // Scalable: 10 points is 960 against (h - h/5) * 72; height 16 gives 936, 17 gives 1008, so 16 is nearest.
  LogicalFont d;
  d.face = "Scale";
  d.height = 10;
  FontHandle font = MatchFontSize(device, d, 10, 10);
  ASSERT_NE(font, kNoFont);
  LogicalFont made;
  ASSERT_TRUE(device.Describe(font, &made));
  EXPECT_EQ(made.height, 16);
  EXPECT_EQ(PointSizeOf(device, font), 10);
  EXPECT_EQ(device.live(), 1);  // every candidate but the best was deleted
  device.DeleteFont(font);
  // Raster: heights that give the same font again end the matching after more than five equal results.
  d.face = "Bits";
  d.height = 30;
  device.created = 0;
  font = MatchFontSize(device, d, 40, 100);
  ASSERT_TRUE(device.Describe(font, &made));
  EXPECT_EQ(made.height, 20);
  EXPECT_LE(device.created, 2 + 6);
  EXPECT_EQ(device.live(), 1);
  device.DeleteFont(font);

  // MakeFont starts from the sizes the face has (heights 11, 13, 16 are 7, 8 and 10 points): 10 points is one of
  // them; 9 lies between 8 and 10, and the raster face cannot do better than 8.
  FontService service(device);
  int measured = 0;
  font = service.MakeFont("Bits", 10, font_style::kBold, &measured);
  ASSERT_TRUE(device.Describe(font, &made));
  EXPECT_EQ(made.height, 16);
  EXPECT_EQ(made.weight, 700);
  EXPECT_EQ(made.quality, 2);
  EXPECT_EQ(measured, 10);
  device.DeleteFont(font);
  font = service.MakeFont("Bits", 9, 0, &measured);
  ASSERT_TRUE(device.Describe(font, &made));
  EXPECT_EQ(made.height, 13);
  EXPECT_EQ(measured, 8);  // the size the font really has
  device.DeleteFont(font);
  font = service.MakeFont("Scale", -10, 0, &measured);
  ASSERT_TRUE(device.Describe(font, &made));
  EXPECT_EQ(made.quality, 0);  // a negative size asks for draft quality
  EXPECT_EQ(measured, 10);
  device.DeleteFont(font);
}

TEST(FontTableTest, ReferencesAndGrowth) {
  FakeFontDevice device;
  device.faces["Scale"] = {};
  FontService service(device);
  FontTable& table = service.table();
  const FontHandle a = service.MakeFontFromText("Scale-8");
  ASSERT_NE(a, kNoFont);
  EXPECT_EQ(table.References(a), 1);
  EXPECT_EQ(table.NominalSize(a), 8);
  table.AddRef(a);
  table.Release(a);
  EXPECT_EQ(device.live(), 1);
  table.Release(a);
  EXPECT_EQ(device.live(), 0);  // the last reference deleted the font
  EXPECT_EQ(table.NominalSize(a), std::nullopt);
  table.Release(12345);  // not in the table: nothing happens
  EXPECT_EQ(service.MakeFontFromText("Scale8"), kNoFont);
  for (int i = 0; i < 17; ++i) ASSERT_NE(service.MakeFontFromText("Scale-" + std::to_string(6 + i)), kNoFont);
  EXPECT_EQ(table.capacity(), 32u);
  table.FreeAll();
  EXPECT_EQ(device.live(), 0);
}

TEST(FontListTest, ScreenAndPrinterFacesAndSizes) {
  FakeFontDevice screen;
  screen.faces["Scale"] = {};
  std::vector<int> many;
  for (int h = 2; h < 400; h += 2) many.push_back(h);
  screen.faces["Bits"] = {true, false, {11, 13, 16}};
  screen.faces["Many"] = {true, false, many};
  FakeFontDevice printer;
  printer.faces["Dev"] = {false, true, {}};
  printer.faces["Soft"] = {};
  printer.faces["Raster"] = {true, false, {16}};
  printer.caps.bands = true;
  printer.caps.scales_by_integer = true;
  FontService service(screen, &printer);

  EXPECT_EQ(service.ListSizes("Bits", false), (std::vector<int>{7, 8, 10}));  // a raster face: its own sizes
  const std::vector<int> scalable = service.ListSizes("Scale", false);
  EXPECT_EQ(scalable.front(), 6);
  EXPECT_EQ(scalable.back(), 88);
  EXPECT_EQ(scalable.size(), 42u);
  EXPECT_EQ(service.ListSizes("Many", false).size(), 128u);
  // A banding printer with _PrintBest off lists only its device fonts.
  EXPECT_EQ(service.ListFaces(true), (std::vector<std::string>{"Dev"}));
  EXPECT_TRUE(service.ListSizes("Soft", true).empty());
  // A device font that scales by whole multiples: s, 2s, ... below 90 (s = 12 points here).
  EXPECT_EQ(service.ListSizes("Dev", true), (std::vector<int>{12, 24, 36, 48, 60, 72, 84}));
  service.set_print_best(true);
  EXPECT_EQ(service.ListFaces(true), (std::vector<std::string>{"Dev", "Raster", "Soft"}));
  EXPECT_EQ(service.ListSizes("Soft", true).front(), 4);
  printer.caps.raster_able = false;
  EXPECT_EQ(service.ListFaces(true), (std::vector<std::string>{"Dev", "Soft"}));
  FontService no_printer(screen);
  EXPECT_TRUE(no_printer.ListFaces(true).empty());
}

TEST(FontListTest, PrinterFontMatchesADeviceFont) {
  FakeFontDevice screen;
  screen.faces["Courier"] = {false, false, {}, 0x31};
  FakeFontDevice printer;
  printer.faces["Courier New"] = {false, true, {}, 0x31};
  printer.faces["Roman"] = {false, true, {}, 0x12};
  printer.caps.bands = true;
  FontService service(screen, &printer);
  const FontHandle screen_font = service.MakeFontFromText("Courier-10");
  FontService::PrinterFont font = service.MakePrinterFont(printer, screen_font, 3.125, true);
  ASSERT_TRUE(font.owned);
  LogicalFont made;
  ASSERT_TRUE(printer.Describe(font.font, &made));
  EXPECT_EQ(made.face, "Courier New");  // the fixed pitch wins over the other face
  EXPECT_EQ(made.weight, 700);
  EXPECT_EQ(PointSizeOf(printer, font.font), 10);
  printer.DeleteFont(font.font);
}

class FontsSessionTest : public ::testing::Test {
 protected:
  FontsSessionTest() : session(print_log, error_log, boxes) {}
  bool Run(const std::string& text) { return session.RunProgramText("t.tsn", text); }
  std::string LastError() const { return error_log.lines.empty() ? "" : error_log.lines.back(); }
  HeadlessFontDevice& device() { return static_cast<HeadlessFontDevice&>(session.font_service().screen()); }

  RecordingLog print_log;
  RecordingLog error_log;
  HeadlessMessageBoxes boxes;
  Session session;
};

TEST_F(FontsSessionTest, AFontTakenByNumberOutlivesItsFontTool) {
  const int before = device().live_fonts();
  ASSERT_TRUE(Run("LogNew(4)\nFontNew(3; \"Helv\", 12, _Bold)\nLogControl(_SetFont; 3)\nFontControl(_Close)\n"))
      << LastError();
  ToolRecord* log = session.tools().Find(ToolKind::Log, 4, 0);
  ASSERT_NE(log, nullptr);
  const FontHandle font = session.fonts().FontOfTool(log->id);
  ASSERT_NE(font, kNoFont);
  EXPECT_EQ(session.font_service().table().References(font), 1);
  EXPECT_EQ(device().live_fonts(), before + 1);
  ASSERT_TRUE(Run("LogSelect(4)\nLogControl(_Close)\n")) << LastError();
  EXPECT_EQ(device().live_fonts(), before);  // the last user let go of it
  EXPECT_FALSE(Run("LogNew(5)\nLogControl(_SetFont; 9)\n"));
  EXPECT_EQ(LastError(), "Unable to find Font 9.");
}

TEST_F(FontsSessionTest, StdFontThroughTheDialogModel) {
  EXPECT_FALSE(Run("a = StdFont()\n"));
  EXPECT_EQ(LastError(), "Unable to solicit input from batch mode.");
  std::string caption, sample;
  session.fonts().set_dialog_runner([&](StdFontController& dialog) {
    caption = dialog.caption();
    sample = dialog.sample_text();
    EXPECT_EQ(dialog.faces().front(), "Courier");
    dialog.SelectFace(1);  // Helv
    dialog.SelectSize(2);  // 6, 8, 10: 10 points
    const FontHandle before = dialog.sample_font();
    dialog.ToggleStyle(font_style::kItalics);
    EXPECT_NE(dialog.sample_font(), before);
    return true;
  });
  ASSERT_TRUE(Run("a = StdFont(\"Pick one:\")\nPRINT a[1]; \"|\"; a[2]; \"|\"; a[3]\nFontNew(2; a)\nPRINT FontQ(_Title), "
                  "FontQ(_Style)\n"))
      << LastError();
  EXPECT_EQ(caption, "Pick one:");
  EXPECT_EQ(sample, "The quick brown fox jumped over the lazy dog.");
  ASSERT_EQ(print_log.lines.size(), 2u);
  EXPECT_EQ(print_log.lines[0], "Helv|10|2");
  EXPECT_EQ(print_log.lines[1], "Helv\t     2.0000");
  // Cancel leaves three empty elements, which FontNew refuses with the size's range.
  session.fonts().set_dialog_runner([](StdFontController&) { return false; });
  EXPECT_FALSE(Run("a = StdFont(; _Printer)\nFontNew(2; a)\n"));
  EXPECT_EQ(LastError(), "Font size is out of range 1..7200.");
}

}  // namespace
}  // namespace tessarin
