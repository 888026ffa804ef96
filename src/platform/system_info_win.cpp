#include <windows.h>

#include <algorithm>

#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/utf16.h"

namespace posebridge::platform {
namespace {

void addOnce(std::vector<std::string>& names, const std::wstring& name) {
  if (name.empty()) return;
  std::string text = toUtf8ForDisplay(name);
  if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
}

std::wstring computerName(COMPUTER_NAME_FORMAT format) {
  DWORD size = 0;
  GetComputerNameExW(format, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(format, name.data(), &size)) return {};
  name.resize(size);
  return name;
}

std::wstring shortPathName(const std::wstring& path) {
  DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring shortPath(size, L'\0');
  DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), size);
  if (length == 0 || length >= size) return {};
  shortPath.resize(length);
  return shortPath;
}

// GetVersionExW tells a program without a manifest entry for the newest
// Windows that it runs on 8; ntdll's own call tells the truth.
struct OsVersion {
  DWORD major = 0, minor = 0, build = 0;
};
OsVersion osVersion() {
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  OsVersion version;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return version;
  auto call = reinterpret_cast<RtlGetVersionCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (call != nullptr && call(&info) == 0)
    version = {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
  return version;
}

}  // namespace

std::string systemVersion() {
  OsVersion version = osVersion();
  // The names of the numbers; Windows 11 still calls itself 10.0, and its
  // builds start at 22000.
  std::string name = "Windows " + std::to_string(version.major);
  if (version.major == 10) name = version.build >= 22000 ? "Windows 11" : "Windows 10";
  if (version.major == 6) {
    constexpr const char* kSixes[] = {"Windows Vista", "Windows 7", "Windows 8", "Windows 8.1"};
    if (version.minor <= 3) name = kSixes[version.minor];
  }
  std::string text = name + " (" + std::to_string(version.major) + "." +
                     std::to_string(version.minor) + "." + std::to_string(version.build) + ")";
  RegistryText release =
      readRegistryText(RegistryRoot::localMachine,
                       "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "DisplayVersion");
  if (release.value && !release.value->empty()) text += ", " + *release.value;
  using WineVersionCall = const char*(CDECL*)();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto wine = ntdll == nullptr ? nullptr
                               : reinterpret_cast<WineVersionCall>(reinterpret_cast<void*>(
                                     GetProcAddress(ntdll, "wine_get_version")));
  if (wine != nullptr) text += std::string(" under Wine ") + wine();
  return text;
}

UserIdentity userIdentity() {
  UserIdentity identity;
  identity.profileStandIn = "C:\\Users\\[username]";
  if (auto profile = environmentVariable(L"USERPROFILE")) {
    addOnce(identity.profileFolders, *profile);
    addOnce(identity.profileFolders, shortPathName(*profile));
  }
  wchar_t user[256 + 1];
  DWORD size = static_cast<DWORD>(std::size(user));
  if (GetUserNameW(user, &size)) addOnce(identity.userNames, user);
  if (auto name = environmentVariable(L"USERNAME")) addOnce(identity.userNames, *name);
  addOnce(identity.computerNames, computerName(ComputerNameNetBIOS));
  addOnce(identity.computerNames, computerName(ComputerNameDnsHostname));
  if (auto name = environmentVariable(L"COMPUTERNAME")) addOnce(identity.computerNames, *name);
  return identity;
}

}  // namespace posebridge::platform
