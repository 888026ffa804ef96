#pragma once

// Windows only: the system speaks UTF-16, the program UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace posebridge::platform {

// Strict conversions: text that is not valid UTF-8, or UTF-16 with an
// unpaired surrogate, gives nothing. Replacing the bad part with U+FFFD would
// quietly name another file than the one meant. GetLastError() then says
// ERROR_NO_UNICODE_TRANSLATION.
std::optional<std::wstring> toUtf16(std::string_view utf8);
std::optional<std::string> toUtf8(std::wstring_view utf16);

// For text that is only shown, such as a path inside an error message: what
// can't be converted becomes U+FFFD.
std::string toUtf8ForDisplay(std::wstring_view utf16);

// An environment variable as the system holds it, unconverted, so that each
// caller chooses how strictly to read it; nothing when it is unset.
std::optional<std::wstring> environmentVariable(const wchar_t* name);

}  // namespace posebridge::platform
