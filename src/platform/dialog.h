#pragma once

#include <optional>
#include <string>

namespace posebridge::platform {

struct FileDialogResult {
  std::string path;                  // the chosen file (UTF-8), or empty
  bool ok = false;                   // a file was chosen
  std::optional<std::string> error;  // the dialog could not be shown at all
};

// Shows a native dialog for picking one existing file whose name matches
// `pattern` (such as "*.exe"), titled `title`, with no owner window. Blocks
// the calling thread only, until the user closes it. Cancelling gives an
// empty path and no error.
FileDialogResult openFileDialog(const std::string& title, const std::string& pattern);

}  // namespace posebridge::platform
