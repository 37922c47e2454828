// Reading and writing the environment's settings with their defaults and limits.
#include "settings.h"

#include <algorithm>
#include <cstdlib>

namespace tessarin {

// Finds the settings file and turns its text entries into an EnvironmentSettings, giving each
// entry a default when it is read and clamping or replacing values that are out of bounds. Writing
// covers only the two window flags, so the other entries are read here but not written. For the
// path, an empty or relative XDG_CONFIG_HOME is passed over in favour of HOME, and with neither
// usable the path is relative to the current directory.
std::string DefaultSettingsPath() {
  std::string folder;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    folder = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = std::string(home) + "/.config";
  } else {
    folder = ".";
  }
  return folder + "/tessarin/" + kSettingsFileName;
}

EnvironmentSettings ReadSettings(const ProfileFile& profile) {
  const char* section = kApplicationName;
  EnvironmentSettings settings;
  settings.maximized = profile.GetInt(section, "Maximized", 0) != 0;
  settings.show_debugger = profile.GetInt(section, "ShowDebugger", 0) != 0;
  // The VGA entry wins when both are set; with neither, pictures stays FollowDisplay.
  if (profile.GetInt(section, "VGAdebugger", 0) != 0) {
    settings.pictures = DebuggerPictures::SquarePixels;
  } else if (profile.GetInt(section, "EGAdebugger", 0) != 0) {
    settings.pictures = DebuggerPictures::NonSquarePixels;
  }
  // An entry of 500 becomes 120 and -3 becomes 0.
  settings.dde_term_timeout = std::clamp(profile.GetInt(section, "ddeTermTO", 10), 0, 120);
  settings.edit_font = profile.GetString(section, "EditFont", kDefaultEditFont, 255);
  if (settings.edit_font.size() < 4) settings.edit_font = kDefaultEditFont;
  settings.scheduler_formats = profile.GetString(section, "SchedFormats", kDefaultSchedulerFormats, 99);
  if (settings.scheduler_formats.size() < 10) settings.scheduler_formats = kDefaultSchedulerFormats;
  std::string start_up = profile.GetString(section, "StartUp", kNoStartUpCommand, 255);
  // A missing entry reads as the "?" default, so it and a literal "?" both leave start_up empty.
  if (start_up != kNoStartUpCommand) settings.start_up = start_up;
  return settings;
}

void WriteWindowSettings(ProfileFile& profile, bool maximized, bool show_debugger) {
  profile.WriteString(kApplicationName, "Maximized", maximized ? "1" : "0");
  profile.WriteString(kApplicationName, "ShowDebugger", show_debugger ? "1" : "0");
}

}  // namespace tessarin
