#pragma once

#include <optional>
#include <string>
#include <vector>

namespace posebridge::platform {

struct FileDialogResult {
  std::string path;                  // the chosen file (UTF-8), or empty
  bool ok = false;                   // a file was chosen
  std::optional<std::string> error;  // the dialog could not be shown at all
};

// Shows a native dialog for picking one existing file whose name matches
// `pattern` (such as "*.exe"), titled `title`, in front of the other windows
// though the process runs in the background (Windows). Blocks the calling
// thread only, until the user closes it. Cancelling gives an
// empty path and no error. The dialog opens in `startFolder`, or where the
// system would open it when that is empty.
FileDialogResult openFileDialog(const std::string& title, const std::string& pattern,
                                const std::string& startFolder);

// The first of `folders` that exists, for a dialog's start; empty when none
// does. Empty entries are passed over.
std::string firstExistingFolder(const std::vector<std::string>& folders);

// Keeps the process's current folder across a file dialog. The Windows dialog
// moves it to wherever the user browsed, and OFN_NOCHANGEDIR has no effect
// for GetOpenFileName. The folder matters: a bare drive such as "C:" in
// APPDATA is read against it, and launched programs inherit it. Holds may
// overlap (two dialogs open at once); the folder saved by the first is put
// back when the last one ends.
class CurrentFolderHold {
 public:
  CurrentFolderHold();
  ~CurrentFolderHold();
  CurrentFolderHold(const CurrentFolderHold&) = delete;
  CurrentFolderHold& operator=(const CurrentFolderHold&) = delete;
};

}  // namespace posebridge::platform
