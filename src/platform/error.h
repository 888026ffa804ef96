#pragma once

#include <string>

namespace posebridge::platform {

// The system's text for the calling thread's last error (errno on POSIX,
// GetLastError() on Windows).
std::string lastErrorText();

// The system's text for an error code of that same kind.
std::string errorText(unsigned long code);

}  // namespace posebridge::platform
