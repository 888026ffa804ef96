#pragma once

// The TrackIR 5 installation folder, as the configuration's trackir_path
// names it, and the files that the program looks for there.

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace posebridge {

// TrackIR's executable: the file the user picks, the program that the
// launch route starts and the process name that the checks look for.
inline constexpr std::string_view kTrackIRExecutable = "TrackIR5.exe";

// The TrackIR folder from a chosen file: a final "TrackIR5.exe" (exact case)
// dropped, then every trailing "\" (and, in POSIX style, "/").
std::string trackirFolderFromPath(std::string_view path, platform::PathStyle style);

// The file TrackIR is started from: the configured folder, `separator` and
// "TrackIR5.exe", with the folder text left as it is (a folder that ends in
// a separator gives two).
std::string trackIRExecutable(std::string_view folder, char separator = platform::kPathSeparator);

// Where TrackIR 5 installs itself, "%ProgramFiles(x86)%\NaturalPoint\TrackIR5";
// empty where that variable is not set.
std::string usualTrackIRFolder();

// The client library's path: the folder text, the native separator and
// "NPClient64.dll". The folder is used as it is.
std::string trackIRLibraryPath(const std::string& folder);

}  // namespace posebridge
