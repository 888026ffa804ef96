#include "platform/dialog.h"
#include "platform/process.h"

namespace posebridge::platform {

FileDialogResult openFileDialog(const std::string& title, const std::string& pattern,
                                const std::string& startFolder) {
  std::vector<std::string> args = {"--file-selection", "--title=" + title,
                                   "--file-filter=" + pattern};
  // A name that ends in "/" makes zenity open that folder with no file
  // chosen. The folder travels inside this one argument, so whatever it is
  // called it can't become an option of its own.
  if (!startFolder.empty())
    args.push_back("--filename=" + startFolder + (startFolder.ends_with('/') ? "" : "/"));
  CapturedRun run = runAndCapture("zenity", args);
  if (run.error) return {"", false, run.error};
  // zenity ends with 1 when the user cancels or closes the window.
  if (run.exitStatus == 1) return {};
  if (run.exitStatus != 0)
    return {"", false, "zenity ended with status " + std::to_string(run.exitStatus)};
  std::string path = run.output;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return {path, !path.empty(), std::nullopt};
}

}  // namespace posebridge::platform
