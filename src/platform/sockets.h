#pragma once

// Native socket handles, as Asio's native_handle() gives them.

#include <cstdint>

namespace posebridge::platform {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// Keeps a socket out of child processes (the browser, TrackIR, opentrack):
// otherwise a child would hold the port, a client's connection or the UDP
// socket after the program has closed it or ended. Close-on-exec on POSIX,
// not inheritable on Windows.
void keepFromChildren(NativeSocket socket);

}  // namespace posebridge::platform
