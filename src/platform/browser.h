#pragma once

#include <string>

#include "platform/process.h"

namespace posebridge::platform {

// The command that hands `url` to the user's default browser.
Command browserCommand(const std::string& url);

}  // namespace posebridge::platform
