#include "platform/registry.h"

namespace posebridge::platform {

RegistryText readRegistryText(RegistryRoot, const std::string&, const std::string&) {
  return {false, std::nullopt, "not available"};
}

}  // namespace posebridge::platform
