#include <fcntl.h>

#include "platform/sockets.h"

namespace posebridge::platform {

void keepFromChildren(NativeSocket socket) {
  int flags = ::fcntl(socket, F_GETFD);
  if (flags >= 0) ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace posebridge::platform
