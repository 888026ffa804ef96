#include <winsock2.h>

#include "platform/udp_errors.h"

namespace posebridge::platform {

// Windows reports the ICMP as a reset ("the remote host ... responded with a
// Port Unreachable ICMP packet"); Wine passes on the refusal of its host.
bool reportsNoListener(int systemError) {
  return systemError == WSAECONNRESET || systemError == WSAECONNREFUSED;
}

}  // namespace posebridge::platform
