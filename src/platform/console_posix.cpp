#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console.h"

namespace posebridge::platform {
namespace {

void writeLine(int fd, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  // One write call per line; the loop only finishes a short write, which a
  // pipe gives for lines far longer than any this program writes.
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void initConsole() {}

void writeStdoutLine(std::string_view text) {
  writeLine(STDOUT_FILENO, text);
}
void writeStderrLine(std::string_view text) {
  writeLine(STDERR_FILENO, text);
}

StdinRead readStdinByte() {
  char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return {c};
    // A signal that didn't end the process (SIGINT's default does) only
    // interrupts this read.
    if (n < 0 && errno == EINTR) continue;
    return {};
  }
}

void endProcessNow(int status) {
  std::_Exit(status);
}

unsigned consoleProcessCount() {
  return 0;
}

std::uintptr_t consoleWindow() {
  return 0;
}

}  // namespace posebridge::platform
