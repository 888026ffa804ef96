#pragma once

#include <functional>
#include <string>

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
// function brings back the native one. `startFolder` is an existing folder,
// or empty for the system's choice.
using FileDialog = std::function<platform::FileDialogResult(
    const std::string& title, const std::string& pattern, const std::string& startFolder)>;
void setFileDialog(FileDialog dialog);

// "/check-config-exists": 404 when the file is surely missing, else 200.
void checkConfigExists(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
