#pragma once

// Windows only: the system speaks UTF-16, the program UTF-8.

#include <string>
#include <string_view>

namespace posebridge::platform {

std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

}  // namespace posebridge::platform
