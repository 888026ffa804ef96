#pragma once

#include <functional>

#include "platform/console.h"

namespace posebridge {

// The console wait: reads one byte at a time until a line feed or any byte
// other than white space has been read, or input ends or fails. On an
// interactive console that is one press of Enter, with or without text. A
// read cut short by a console interrupt is none of these: the wait reads on,
// and the ending is the system's (STATUS_CONTROL_C_EXIT on Windows), never a
// status 0 of ours racing it.
void waitForConsoleLine(const std::function<platform::StdinRead()>& readByte);

// Opens the console page in the default browser, writes the prompt and then
// waits on the console. When the wait ends the process ends: with status 0,
// or 1 once requestExit has been called.
[[noreturn]] void OpenBrowserInterface();

// Writes "Press [Enter] to exit" and ends the process with status 1 at the
// next console line. Blocks the calling thread until then.
[[noreturn]] void requestExit();

}  // namespace posebridge
