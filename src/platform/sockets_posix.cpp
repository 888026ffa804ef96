#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/sockets.h"

namespace posebridge::platform {

void keepFromChildren(NativeSocket socket) {
  int flags = ::fcntl(socket, F_GETFD);
  if (flags >= 0) ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
}

void resetOnClose(NativeSocket socket) {
  linger option{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

bool waitForSocket(NativeSocket socket, SocketReady what, std::chrono::milliseconds timeout) {
  pollfd entry{};
  entry.fd = socket;
  entry.events = what == SocketReady::read ? POLLIN : POLLOUT;
  // poll() takes an int of milliseconds; a longer wait returns early and
  // the caller asks again.
  auto ms =
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 1 << 30));
  // Interrupted by a signal, it counts as not ready: the caller's clock
  // decides whether to wait on.
  return ::poll(&entry, 1, ms) > 0;
}

}  // namespace posebridge::platform
