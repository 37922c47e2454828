// The environment's settings in TESSARIN.INI, section "Tessarin": what start-up reads and exit writes back.
#pragma once

#include <optional>
#include <string>

#include "profile.h"

namespace tessarin {

inline constexpr const char* kApplicationName = "Tessarin";  // string 1: the section and the default title
inline constexpr const char* kSettingsFileName = "TESSARIN.INI";
inline constexpr const char* kUserProfileFileName = "tessarin-user.ini";
inline constexpr const char* kDefaultEditFont = "Helv-8";
inline constexpr const char* kDefaultSchedulerFormats =
    "D(D5, M4 D3, Y2)\\D(h1:m1:s1)\\D(D5, M4 D3, Y2)\\D(h1:m1:s1)\\D(h1:m1:s1)";
inline constexpr const char* kNoStartUpCommand = "?";

// Which button pictures the debugger strip uses.
enum class DebuggerPictures { FollowDisplay, NonSquarePixels, SquarePixels };

struct EnvironmentSettings {
  bool maximized = false;
  bool show_debugger = false;
  DebuggerPictures pictures = DebuggerPictures::FollowDisplay;
  int dde_term_timeout = 10;  // seconds, 0..120
  std::string edit_font = kDefaultEditFont;
  std::string scheduler_formats = kDefaultSchedulerFormats;
  std::string start_up;  // empty: none
};

// $XDG_CONFIG_HOME/tessarin/TESSARIN.INI, or ~/.config/tessarin/TESSARIN.INI.
std::string DefaultSettingsPath();
EnvironmentSettings ReadSettings(const ProfileFile& profile);
// What exit writes: "Maximized" and "ShowDebugger" as "1" or "0" (not called while the frame is minimized).
void WriteWindowSettings(ProfileFile& profile, bool maximized, bool show_debugger);

}  // namespace tessarin
