#pragma once

#include <string>
#include <vector>

namespace posebridge::platform {

struct Command {
  std::string program;
  std::vector<std::string> args;
};

// The command that hands `url` to the user's default browser.
Command browserCommand(const std::string& url);

}  // namespace posebridge::platform
