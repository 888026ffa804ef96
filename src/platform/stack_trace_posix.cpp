#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/stack_trace.h"

namespace posebridge::platform {

std::vector<void*> captureStack() {
  void* frames[64];
  int count = ::backtrace(frames, 64);
  // The first frame is this function itself.
  if (count <= 1) return {};
  return std::vector<void*>(frames + 1, frames + count);
}

std::string describeStack(const std::vector<void*>& frames) {
  if (frames.empty()) return {};
  // "binary(symbol+0x12) [0x...]", or "binary(+0x1a2b) [0x...]" for a
  // function the binary does not export.
  std::unique_ptr<char*, decltype(&std::free)> names(
      ::backtrace_symbols(frames.data(), static_cast<int>(frames.size())), &std::free);
  std::string text;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    text += "  #" + std::to_string(i) + " ";
    if (names) {
      text += names.get()[i];
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frames[i]);
      text += address;
    }
    text += '\n';
  }
  return text;
}

}  // namespace posebridge::platform
