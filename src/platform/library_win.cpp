#include <windows.h>

#include <stdexcept>

#include "platform/error.h"
#include "platform/library.h"
#include "platform/utf16.h"

namespace posebridge::platform {

LibraryLoad loadLibrary(const std::string& path) {
  HMODULE module = LoadLibraryW(toUtf16(path).c_str());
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

std::uintptr_t consoleWindow() {
  // Looked up at run time rather than linked, so a system without the entry
  // point fails this call only.
  LibraryLoad kernel = loadLibrary("kernel32.dll");
  if (kernel.handle == nullptr)
    throw std::runtime_error("Failed to load kernel32.dll: " + kernel.error);
  SymbolLookup lookup = findSymbol(kernel.handle, "GetConsoleWindow");
  if (lookup.address == 0) {
    freeLibrary(kernel.handle);
    throw std::runtime_error("Failed to find GetConsoleWindow procedure in kernel32.dll: " +
                             lookup.error);
  }
  using GetConsoleWindowFn = HWND(WINAPI*)();
  auto getConsoleWindow = reinterpret_cast<GetConsoleWindowFn>(lookup.address);
  HWND window = getConsoleWindow();
  freeLibrary(kernel.handle);
  return reinterpret_cast<std::uintptr_t>(window);
}

}  // namespace posebridge::platform
