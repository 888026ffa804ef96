#pragma once

// The little JSON that replies need: texts as JSON strings.

#include <string>
#include <string_view>

namespace posebridge {

// `text` as a JSON string, quotes included: '"', '\' and the control
// characters are escaped; every other byte passes as it is.
std::string jsonString(std::string_view text);

}  // namespace posebridge
