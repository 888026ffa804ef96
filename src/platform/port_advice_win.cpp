#include "platform/port_advice.h"

namespace posebridge::platform {

// Windows answers access denied (WSAEACCES) for a port inside the ranges
// that it keeps for Hyper-V, WSL or Docker; they move after updates and
// restarts, and netsh is the one place that lists them.
std::string deniedPortAdvice(unsigned short port) {
  const std::string number = std::to_string(port);
  return "Windows reserves port " + number +
         " (for Hyper-V, WSL or Docker), so Posebridge cannot listen on it. To see the reserved "
         "ranges, run in a Command Prompt: netsh interface ipv4 show excludedportrange "
         "protocol=tcp";
}

}  // namespace posebridge::platform
