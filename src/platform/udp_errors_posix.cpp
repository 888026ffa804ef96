#include <cerrno>

#include "platform/udp_errors.h"

namespace posebridge::platform {

bool reportsNoListener(int systemError) {
  return systemError == ECONNREFUSED;
}

}  // namespace posebridge::platform
