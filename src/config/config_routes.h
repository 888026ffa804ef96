#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/path_rules.h"
#include "platform/dialog.h"
#include "server/http.h"

namespace posebridge {

// "/create-config": POST only; makes the folder and the default file.
void createConfig(ResponseWriter& writer, const Request& request);

// "/select-file?type=trackir|opentrack": a file dialog, then the choice is
// stored in the configuration file. Always a 200 reply whose text tells the
// outcome.
void selectFileHandler(ResponseWriter& writer, const Request& request);

// The dialog selectFileHandler shows; tests put a stand-in here. An empty
// function brings back the native one.
using FileDialog =
    std::function<platform::FileDialogResult(const std::string& title, const std::string& pattern)>;
void setFileDialog(FileDialog dialog);

// The TrackIR folder from a chosen file: a final "TrackIR5.exe" (exact case)
// dropped, then every trailing "\" (and, in POSIX style, "/").
std::string trackirFolderFromPath(std::string_view path, PathStyle style);

// Reads the file, sets `key` to `value` and rewrites it. Overlapping calls
// run one after another, so no call loses another's change. Gives the
// rewrite's error. Ends the program with the fatal log when the file can't be
// found or read.
std::optional<std::string> storeConfigValue(const std::string& key, const std::string& value);

}  // namespace posebridge
