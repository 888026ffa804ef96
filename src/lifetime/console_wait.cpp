#include "lifetime/console_wait.h"

#include <atomic>
#include <string>

#include "base/console_line.h"
#include "base/log.h"
#include "lifetime/start_server.h"
#include "platform/console.h"
#include "platform/process.h"

namespace posebridge {
namespace {

// The status the console wait ends the process with. requestExit turns it to
// 1 and leaves the reading to the one console wait of the main thread, so
// that a line always ends the process with status 1 after a failed start.
std::atomic<int> gExitStatusOnLine{0};

}  // namespace

void OpenBrowserInterface(const std::function<void()>& onceOpened) {
  // The address comes first, so that the player can type it in when no
  // browser opens (none set, or a broken association), which goes unnoticed
  // here. Written once the listener listens, so that it is never a dead
  // address.
  waitUntilListening();
  consoleLine(std::string("Console page: ") + kConsolePageUrl);
  openConsolePage();
  consoleLine("Press 'Enter' to Exit application...");
  if (onceOpened) onceOpened();
  stdinLine().wait();
  platform::exitProcess(gExitStatusOnLine.load());
}

void requestExit() {
  // Set before the prompt shows, so that a line typed in answer to it can't
  // end the process with status 0.
  gExitStatusOnLine.store(1);
  consoleLine("Press [Enter] to exit");
}

}  // namespace posebridge
