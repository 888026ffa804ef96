#include <windows.h>

#include "platform/error.h"
#include "platform/library.h"
#include "platform/utf16.h"

namespace posebridge::platform {

LibraryLoad loadLibrary(const std::string& path) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide) return {nullptr, errorText(ERROR_NO_UNICODE_TRANSLATION)};
  HMODULE module = LoadLibraryW(wide->c_str());
  if (module == nullptr) return {nullptr, lastErrorText()};
  return {module, {}};
}

SymbolLookup findSymbol(LibraryHandle library, const std::string& name) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name.c_str());
  if (address == nullptr) return {0, lastErrorText()};
  return {reinterpret_cast<std::uintptr_t>(address), {}};
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace posebridge::platform
