#include <winsock2.h>

#include "platform/sockets.h"

namespace posebridge::platform {

void keepFromChildren(NativeSocket socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket)), HANDLE_FLAG_INHERIT,
                       0);
}

}  // namespace posebridge::platform
