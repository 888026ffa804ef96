#include "platform/dialog.h"

#include <mutex>

#include "platform/files.h"

namespace posebridge::platform {
namespace {

struct Holds {
  std::mutex mutex;
  int open = 0;
  std::optional<NativeString> saved;
};

Holds& holds() {
  static auto* state = new Holds;  // dialogs may still be open when the process ends
  return *state;
}

}  // namespace

std::string firstExistingFolder(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    if (!folder.empty() && pathKind(folder) == PathKind::folder) return folder;
  return {};
}

CurrentFolderHold::CurrentFolderHold() {
  Holds& state = holds();
  std::lock_guard lock(state.mutex);
  if (state.open++ == 0) state.saved = currentFolder();
}

CurrentFolderHold::~CurrentFolderHold() {
  Holds& state = holds();
  std::lock_guard lock(state.mutex);
  if (--state.open == 0 && state.saved) setCurrentFolder(*state.saved);
}

}  // namespace posebridge::platform
