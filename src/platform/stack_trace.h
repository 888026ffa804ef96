#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace posebridge::platform {

// The return addresses on the calling thread's stack, innermost first,
// starting with the caller of captureStack.
std::vector<void*> captureStack();

// One line per frame, each ending in a line feed: "  #0 " and where the
// address lies, as a symbol when the system can name one, else as the
// module and the offset into it ("posebridge.exe+0x1a2b"), which the build's
// map or debugger turns into a source line.
std::string describeStack(const std::vector<void*>& frames);

// A run-time fault: an error that unwinds the thread that raised it, and
// carries that thread's stack as it was where the fault was raised. By the
// time a catch sees it, the stack there says only where it was caught.
class RunTimeFault : public std::runtime_error {
 public:
  explicit RunTimeFault(const std::string& what)
      : std::runtime_error(what), stack_(captureStack()) {}

  const std::vector<void*>& stack() const { return stack_; }

 private:
  std::vector<void*> stack_;
};

}  // namespace posebridge::platform
