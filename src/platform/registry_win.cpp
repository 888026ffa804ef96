#include <windows.h>

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/utf16.h"

namespace posebridge::platform {

RegistryText readRegistryText(RegistryRoot root, const std::string& key, const std::string& name) {
  RegistryText read;
  std::optional<std::wstring> wideKey = toUtf16(key), wideName = toUtf16(name);
  if (!wideKey || !wideName) {
    read.error = errorText(ERROR_NO_UNICODE_TRANSLATION);
    return read;
  }
  HKEY base = root == RegistryRoot::currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  // The value may grow between the call that sizes it and the one that
  // reads it.
  std::wstring text(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    LSTATUS status = RegGetValueW(base, wideKey->c_str(), wideName->c_str(), flags, nullptr,
                                  text.data(), &bytes);
    if (status == ERROR_MORE_DATA) {
      text.resize(bytes / sizeof(wchar_t) + 1);
      continue;
    }
    if (status == ERROR_FILE_NOT_FOUND) return read;
    if (status != ERROR_SUCCESS) {
      read.error = errorText(static_cast<unsigned long>(status));
      return read;
    }
    // The count includes the terminating zero that RegGetValueW ensures.
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    read.value = toUtf8ForDisplay(text);
    return read;
  }
  read.error = "the value kept growing";
  return read;
}

}  // namespace posebridge::platform
