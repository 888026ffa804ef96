#pragma once

namespace posebridge {

// Once the listener listens, writes the console page's address, opens it in
// the default browser, writes the prompt and then waits for a console line (waitForConsoleLine's
// rule). When the wait ends the process ends: with status 0, or 1 once
// requestExit has been called.
[[noreturn]] void OpenBrowserInterface();

// Writes "Press [Enter] to exit" and makes the next console line end the
// process with status 1. Returns at once: the console wait of
// OpenBrowserInterface reads that line, so no caller has to wait for it.
void requestExit();

}  // namespace posebridge
