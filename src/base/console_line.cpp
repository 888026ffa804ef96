#include "base/console_line.h"

#include <utility>

namespace posebridge {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void waitForConsoleLine(const ReadStdinByte& readByte) {
  for (;;) {
    platform::StdinRead read = readByte();
    if (read.interrupted) continue;
    if (!read.byte || *read.byte == '\n' || !isSpace(*read.byte)) return;
  }
}

SharedConsoleLine::SharedConsoleLine(ReadStdinByte readByte) : readByte_(std::move(readByte)) {}

void SharedConsoleLine::wait() {
  std::unique_lock lock(mutex_);
  if (reading_) {
    came_.wait(lock, [this] { return done_; });
    return;
  }
  reading_ = true;
  // Read without the lock: the others only wait for the outcome.
  lock.unlock();
  waitForConsoleLine(readByte_);
  lock.lock();
  done_ = true;
  came_.notify_all();
}

SharedConsoleLine& stdinLine() {
  // Threads may still wait on it while the process ends.
  static auto* line = new SharedConsoleLine(platform::readStdinByte);
  return *line;
}

}  // namespace posebridge
