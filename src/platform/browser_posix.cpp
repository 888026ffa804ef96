#include "platform/browser.h"

namespace posebridge::platform {

Command browserCommand(const std::string& url) { return {"xdg-open", {url}}; }

}  // namespace posebridge::platform
