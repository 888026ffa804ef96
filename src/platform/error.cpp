#include "platform/error.h"

namespace posebridge::platform {

std::string pathError(std::string_view operation, const std::string& path, unsigned long code) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += errorText(code);
  return text;
}

}  // namespace posebridge::platform
