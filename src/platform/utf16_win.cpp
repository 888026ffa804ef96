#include <windows.h>

#include "platform/utf16.h"

namespace posebridge::platform {
namespace {

std::optional<std::string> narrow(std::wstring_view utf16, DWORD flags) {
  if (utf16.empty()) return std::string();
  int length = static_cast<int>(utf16.size());
  int size =
      WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::optional<std::wstring> toUtf16(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  int length = static_cast<int>(utf8.size());
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, out.data(), size);
  return out;
}

std::optional<std::string> toUtf8(std::wstring_view utf16) {
  return narrow(utf16, WC_ERR_INVALID_CHARS);
}

std::string toUtf8ForDisplay(std::wstring_view utf16) {
  return narrow(utf16, 0).value_or("");
}

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

}  // namespace posebridge::platform
