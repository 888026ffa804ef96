#include <windows.h>

#include "platform/files.h"
#include "platform/utf16.h"

namespace posebridge::platform {

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wname = toUtf16(name);
  DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
  value.resize(got);
  return toUtf8(value);
}

FileStatus fileStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(toUtf16(path).c_str(), GetFileExInfoStandard, &data))
    return FileStatus::exists;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH)
    return FileStatus::missing;
  return FileStatus::unknown;
}

}  // namespace posebridge::platform
