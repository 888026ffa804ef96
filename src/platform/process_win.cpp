#include <windows.h>

#include "platform/process.h"

namespace posebridge::platform {

// Placeholders until process creation lands.
std::optional<std::string> startDetached(const std::string&, const std::vector<std::string>&) {
  return std::nullopt;
}
CapturedRun runAndCapture(const std::string&, const std::vector<std::string>&) {
  return {"not implemented", 1, {}};
}
CapturedRun listProcesses() { return {"not implemented", 1, {}}; }

}  // namespace posebridge::platform
