#pragma once

// Native socket handles, as Asio's native_handle() gives them.

#include <chrono>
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

// Makes closing a connected socket reset the connection (a zero linger), so
// that the peer learns at once that nobody will answer and the system keeps
// nothing of it. Set on the handle alone, so that another thread may still
// be blocked on the socket.
void resetOnClose(NativeSocket socket);

enum class SocketReady { read, write };

// Waits until `socket` can be read without blocking (a closed or failed
// connection counts, as the read then reports it) or written, or until
// `timeout` has passed. Gives whether it is ready; false on a timeout or
// when the wait itself failed, so a caller bounded by a deadline looks at
// its clock again.
bool waitForSocket(NativeSocket socket, SocketReady what, std::chrono::milliseconds timeout);

}  // namespace posebridge::platform
