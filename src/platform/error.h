#pragma once

#include <string>
#include <string_view>

namespace posebridge::platform {

// The system's text for the calling thread's last error (errno on POSIX,
// GetLastError() on Windows).
std::string lastErrorText();

// The system's text for an error code of that same kind.
std::string errorText(unsigned long code);

// "<operation> <path>: <the system's text for code>", the form in which the
// file functions report errors ("open /x/config.cfg: No such file or
// directory").
std::string pathError(std::string_view operation, const std::string& path, unsigned long code);

}  // namespace posebridge::platform
