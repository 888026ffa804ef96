#include "platform/port_advice.h"

namespace posebridge::platform {

std::string deniedPortAdvice(unsigned short port) {
  return "The system does not let Posebridge listen on port " + std::to_string(port) + ".";
}

}  // namespace posebridge::platform
