#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace posebridge::platform {

std::string lastErrorText() { return errorText(static_cast<unsigned long>(errno)); }

std::string errorText(unsigned long code) { return std::strerror(static_cast<int>(code)); }

}  // namespace posebridge::platform
