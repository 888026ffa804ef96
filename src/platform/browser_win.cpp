#include "platform/browser.h"

namespace posebridge::platform {

// `start` is a built-in of cmd; it hands the URL to the default browser.
Command browserCommand(const std::string& url) { return {"cmd", {"/c", "start", url}}; }

}  // namespace posebridge::platform
