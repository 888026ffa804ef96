#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/error.h"
#include "platform/utf16.h"
#include "support/test_system.h"

namespace posebridge::test_support {
namespace {

std::wstring wide(const std::string& utf8) {
  std::optional<std::wstring> text = platform::toUtf16(utf8);
  if (!text) throw std::invalid_argument("not UTF-8: " + utf8);
  return *text;
}

}  // namespace

// The program reads the process's environment block; the C runtime keeps a
// copy of its own for getenv, which _wputenv_s updates along with the block.
void setEnv(const std::string& name, const std::string& value) {
  if (value.empty()) {
    // _wputenv_s would remove the variable instead of making it empty.
    _wputenv_s(wide(name).c_str(), L"");
    SetEnvironmentVariableW(wide(name).c_str(), L"");
    return;
  }
  _wputenv_s(wide(name).c_str(), wide(value).c_str());
}

void unsetEnv(const std::string& name) {
  _wputenv_s(wide(name).c_str(), L"");
  SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

const char* configHomeVariable() {
  return "APPDATA";
}

unsigned long processId() {
  return GetCurrentProcessId();
}

std::string programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return utf8Path(std::filesystem::path(path).parent_path());
}

std::string socketAccessDeniedText() { return platform::errorText(WSAEACCES); }

bool runsUnderWine() {
  // Wine's ntdll exports its version; Windows' has no such entry.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

platform::NativeString nativeString(const std::string& utf8) {
  return wide(utf8);
}

}  // namespace posebridge::test_support
