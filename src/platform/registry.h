#pragma once

// Text values of the Windows registry, only ever read: the keys through
// which games find their head tracker belong to the programs that write
// them. Elsewhere there is no registry.

#include <optional>
#include <string>

namespace posebridge::platform {

enum class RegistryRoot { currentUser, localMachine };

struct RegistryText {
  bool available = true;             // false where there is no registry
  std::optional<std::string> value;  // UTF-8; nothing when the key or the value is missing
  std::optional<std::string> error;  // why it couldn't be read otherwise
};

// The text value `name` of `key` (backslash-separated, below `root`), read
// with RegGetValueW: REG_SZ as stored, REG_EXPAND_SZ unexpanded. Elsewhere:
// not available, with the error "not available".
RegistryText readRegistryText(RegistryRoot root, const std::string& key, const std::string& name);

}  // namespace posebridge::platform
