#pragma once

#include <string>

namespace posebridge::platform {

// What to tell the player when the system refuses to let the program
// listen on `port` (access denied) although nothing listens there. On
// Windows that is a range that the system reserves for Hyper-V, WSL or
// Docker, which a command shows.
std::string deniedPortAdvice(unsigned short port);

}  // namespace posebridge::platform
