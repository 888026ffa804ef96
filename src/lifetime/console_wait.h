#pragma once

#include <functional>

namespace posebridge {

// Once the listener listens, writes the console page's address, opens it in
// the default browser, writes the prompt and then waits for a console line (waitForConsoleLine's
// rule). When the wait ends the process ends: with status 0, or 1 once
// requestExit has been called. `onceOpened`, when given, runs on this
// thread just before the wait: what the program does by itself once its
// page can be reached.
[[noreturn]] void OpenBrowserInterface(const std::function<void()>& onceOpened = {});

// Writes "Press [Enter] to exit" and makes the next console line end the
// process with status 1. Returns at once: the console wait of
// OpenBrowserInterface reads that line, so no caller has to wait for it.
void requestExit();

}  // namespace posebridge
