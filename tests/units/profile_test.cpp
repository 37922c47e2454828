// Profile files: look-up without regard to case or blanks, first match winning, values unquoted, numbers read as
// far as they go, updates in place that keep comments and the other lines, atomic saves; and the environment's
// settings with their defaults and limits.
#include "profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings.h"

namespace tessarin {
namespace {

constexpr const char* kSample =
    "; settings of the environment\r\n"
    "[Tessarin]\r\n"
    "  Maximized = 1  \r\n"
    "EditFont=\"Courier-10\"\r\n"
    "; a comment between keys\r\n"
    "ddeTermTO=25 seconds\r\n"
    "\r\n"
    "[Other]\r\n"
    "Key=other\r\n"
    "[tessarin]\r\n"
    "Maximized=0\r\n"
    "StartUp=never read\r\n";

TEST(ProfileFileTest, LooksUpCaseBlindFirstMatchWinsAndUnquotes) {
  ProfileFile profile;
  profile.Parse(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // null: absent
  } cases[] = {
      {"Tessarin", "Maximized", "1"},
      {"TESSARIN", "maximized", "1"},         // case-blind section and key
      {" Tessarin ", " EditFont ", "Courier-10"},  // blanks around names ignored, quotes removed
      {"Tessarin", "StartUp", nullptr},        // only in the second [tessarin]: the first section wins
      {"Other", "Key", "other"},
      {"Tessarin", "; a comment between keys", nullptr},
      {"Missing", "Key", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> value = profile.Find(c.section, c.key);
    if (c.expected == nullptr) {
      EXPECT_FALSE(value) << c.section << "/" << c.key;
    } else {
      ASSERT_TRUE(value) << c.section << "/" << c.key;
      EXPECT_EQ(*value, c.expected);
    }
  }
  EXPECT_EQ(profile.GetInt("Tessarin", "ddeTermTO", 10), 25);  // digits as far as they go
  EXPECT_EQ(profile.GetInt("Tessarin", "EditFont", 7), 0);     // not a number
  EXPECT_EQ(profile.GetInt("Tessarin", "Absent", 7), 7);
  EXPECT_EQ(profile.GetString("Tessarin", "EditFont", "", 4), "Cour");
}

TEST(ProfileFileTest, WritesInPlaceKeepingCommentsAndAddsWhatIsMissing) {
  ProfileFile profile;
  profile.Parse(kSample);
  profile.WriteString("TESSARIN", "maximized", "0");  // the first match, in place
  profile.WriteString("Tessarin", "ShowDebugger", "1");  // after the section's last key, before the blank line
  profile.WriteString("New", "Key", "v");
  EXPECT_EQ(profile.Text(),
            "; settings of the environment\r\n"
            "[Tessarin]\r\n"
            "maximized=0\r\n"
            "EditFont=\"Courier-10\"\r\n"
            "; a comment between keys\r\n"
            "ddeTermTO=25 seconds\r\n"
            "ShowDebugger=1\r\n"
            "\r\n"
            "[Other]\r\n"
            "Key=other\r\n"
            "[tessarin]\r\n"
            "Maximized=0\r\n"
            "StartUp=never read\r\n"
            "\r\n"
            "[New]\r\n"
            "Key=v\r\n");
  profile.DeleteKey("other", "KEY");
  profile.DeleteSection("New");
  EXPECT_FALSE(profile.Find("Other", "Key"));
  EXPECT_FALSE(profile.Find("New", "Key"));
  EXPECT_TRUE(profile.Find("Other", "Nothing") == std::nullopt);
}

TEST(ProfileFileTest, SavesAtomicallyAndReadsBack) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "tessarin-profile-test";
  std::filesystem::remove_all(folder);
  std::string path = (folder / "sub" / "TESSARIN.INI").string();
  ProfileFile missing(path);
  EXPECT_TRUE(missing.Load());  // a missing file is an empty profile
  EXPECT_FALSE(missing.Find("Tessarin", "Maximized"));
  missing.WriteString("Tessarin", "Maximized", "1");
  std::string error;
  ASSERT_TRUE(missing.Save(&error)) << error;  // the folder is made
  ProfileFile again(path);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.GetInt("Tessarin", "Maximized", 0), 1);
  // Nothing but the file itself is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder / "sub")) ++entries;
  EXPECT_EQ(entries, 1);
  std::filesystem::remove_all(folder);
}

TEST(SettingsTest, DefaultsAndLimits) {
  struct Case {
    const char* text;
    bool maximized;
    int timeout;
    const char* font;
    const char* start_up;
    DebuggerPictures pictures;
  } cases[] = {
      {"", false, 10, "Helv-8", "", DebuggerPictures::FollowDisplay},
      {"[Tessarin]\nddeTermTO=500\nEditFont=Hel\nStartUp=?\n", false, 120, "Helv-8", "",
       DebuggerPictures::FollowDisplay},
      {"[Tessarin]\nddeTermTO=-3\nEditFont=Courier-10\nStartUp=PRINT 1\nMaximized=2\nEGAdebugger=1\n", true, 0,
       "Courier-10", "PRINT 1", DebuggerPictures::NonSquarePixels},
      {"[Tessarin]\nEGAdebugger=1\nVGAdebugger=1\n", false, 10, "Helv-8", "", DebuggerPictures::SquarePixels},
  };
  for (const Case& c : cases) {
    ProfileFile profile;
    profile.Parse(c.text);
    EnvironmentSettings settings = ReadSettings(profile);
    EXPECT_EQ(settings.maximized, c.maximized) << c.text;
    EXPECT_EQ(settings.dde_term_timeout, c.timeout) << c.text;
    EXPECT_EQ(settings.edit_font, c.font) << c.text;
    EXPECT_EQ(settings.start_up, c.start_up) << c.text;
    EXPECT_EQ(settings.pictures, c.pictures) << c.text;
  }
  ProfileFile profile;
  profile.Parse("[Tessarin]\nSchedFormats=short\n");
  EXPECT_EQ(ReadSettings(profile).scheduler_formats, kDefaultSchedulerFormats);
  WriteWindowSettings(profile, true, false);
  EXPECT_EQ(profile.Text(), "[Tessarin]\nSchedFormats=short\nMaximized=1\nShowDebugger=0\n");
}

}  // namespace
}  // namespace tessarin
