#pragma once

// Which head tracker a game started now will load. Games that speak
// TrackIR's protocol find their library through a registry key that names
// a folder, FreeTrack games through another. opentrack's freetrack output
// writes its own library folder into both when tracking starts; TrackIR 5's
// software may point the NPClient key at its own folder when it starts, and
// a game started then reads TrackIR directly, past opentrack.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace posebridge {

struct HeadTrackerKey {
  std::string_view name;         // as the diagnosis names it: "npclient", "freetrack"
  std::string_view registryKey;  // below HKEY_CURRENT_USER; its value "Path" names the folder
  std::array<std::string_view, 2> libraries;  // the 64-bit one, then the 32-bit one
};

inline constexpr HeadTrackerKey kNPClientKey{
    "npclient",
    "Software\\NaturalPoint\\NATURALPOINT\\NPClient Location",
    {"NPClient64.dll", "NPClient.dll"}};
inline constexpr HeadTrackerKey kFreetrackKey{"freetrack",
                                              "Software\\Freetrack\\FreetrackClient",
                                              {"freetrackclient64.dll", "freetrackclient.dll"}};
inline constexpr std::string_view kHeadTrackerValue = "Path";

enum class HeadTrackerOwner {
  opentrack,  // opentrack's `modules` folder
  trackir,    // TrackIR 5's folder
  other,      // any other folder
  none,       // blank, or the key is missing
};

// A folder as the key is compared: "/" turned into "\", trailing
// separators dropped. opentrack writes its folder with forward slashes and
// a trailing "/"; the configuration holds Windows' own form.
std::string comparableFolder(std::string_view folder);

// Whether `a` and `b` name the same folder in that form, without case, as
// Windows compares names (Cyrillic letters too). Empty names no folder.
bool sameFolder(std::string_view a, std::string_view b);

// The folder of opentrack's libraries: `modules` beside opentrack.exe, as
// `opentrack_path` names the program. Empty for an empty path.
std::string opentrackModulesFolder(std::string_view opentrackPath);

// Whose the key's folder is: opentrack's (`modules` under the folder of
// `opentrackPath`), TrackIR 5's (`trackirPath`), another, or none.
HeadTrackerOwner headTrackerOwner(const std::optional<std::string>& keyFolder,
                                  std::string_view opentrackPath, std::string_view trackirPath);

std::string_view ownerName(HeadTrackerOwner owner);  // "opentrack", "trackir", "other", "none"

}  // namespace posebridge
