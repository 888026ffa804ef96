#pragma once

// The TrackIR 5 installation folder, as the configuration's trackir_path
// names it, and the files that the program looks for there.

#include <string>
#include <string_view>

#include "config/path_rules.h"

namespace posebridge {

// TrackIR's executable: the file the user picks, the program that the
// launch route starts and the process name that the checks look for.
inline constexpr std::string_view kTrackIRExecutable = "TrackIR5.exe";

// The TrackIR folder from a chosen file: a final "TrackIR5.exe" (exact case)
// dropped, then every trailing "\" (and, in POSIX style, "/").
std::string trackirFolderFromPath(std::string_view path, PathStyle style);

}  // namespace posebridge
