#include <winsock2.h>

#include <algorithm>

#include "platform/sockets.h"

namespace posebridge::platform {

void keepFromChildren(NativeSocket socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket)), HANDLE_FLAG_INHERIT,
                       0);
}

void resetOnClose(NativeSocket socket) {
  linger option{1, 0};
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER,
             reinterpret_cast<const char*>(&option), sizeof option);
}

bool waitForSocket(NativeSocket socket, SocketReady what, std::chrono::milliseconds timeout) {
  WSAPOLLFD entry{};
  entry.fd = static_cast<SOCKET>(socket);
  entry.events = what == SocketReady::read ? POLLRDNORM : POLLWRNORM;
  auto ms =
      static_cast<INT>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 1 << 30));
  return WSAPoll(&entry, 1, ms) > 0;
}

}  // namespace posebridge::platform
