#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/console.h"

namespace posebridge {

using ReadStdinByte = std::function<platform::StdinRead()>;

// The console wait's rule: reads one byte at a time until a line feed or any
// byte other than white space has been read, or input ends or fails. On an
// interactive console that is one press of Enter, with or without text. A
// read cut short by a console interrupt is none of these: the wait reads on,
// and the ending is the system's (STATUS_CONTROL_C_EXIT on Windows), never a
// status 0 of ours racing it.
void waitForConsoleLine(const ReadStdinByte& readByte);

// One console line that several threads may wait for at once: the main
// thread's console wait, and a fatal ending that keeps its window open. The
// first waiter reads by waitForConsoleLine's rule; the others wait for that
// same line, so that one press of Enter answers them all, rather than each
// reader taking a part of it. Once the line has come, every wait returns at
// once.
class SharedConsoleLine {
 public:
  explicit SharedConsoleLine(ReadStdinByte readByte);

  void wait();

 private:
  const ReadStdinByte readByte_;
  std::mutex mutex_;
  std::condition_variable came_;
  bool reading_ = false;
  bool done_ = false;
};

// The line of this process's standard input.
SharedConsoleLine& stdinLine();

}  // namespace posebridge
