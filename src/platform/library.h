#pragma once

// Dynamic libraries: load by path or by a system library's name, look up an
// entry point by name. A loaded library is an opaque handle.

#include <cstdint>
#include <string>
#include <string_view>

namespace posebridge::platform {

using LibraryHandle = void*;

// The separator between a folder and a file name in the paths that the
// bridge builds for the loader.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparator = "\\";
#else
inline constexpr std::string_view kPathSeparator = "/";
#endif

struct LibraryLoad {
  LibraryHandle handle = nullptr;  // null when loading failed
  std::string error;               // the system's reason when it failed
};

struct SymbolLookup {
  std::uintptr_t address = 0;  // 0 when the name is not exported
  std::string error;           // the system's reason when it is not
};

// Loads the library at `path` (UTF-8). Loading an already loaded library
// gives the same handle and counts one more reference.
LibraryLoad loadLibrary(const std::string& path);

// Looks up the exported name in a loaded library.
SymbolLookup findSymbol(LibraryHandle library, const std::string& name);

// Drops one reference to the library.
void freeLibrary(LibraryHandle library);

// The handle of the console window of this process as a machine word, 0 when
// it has none. On Windows, GetConsoleWindow is looked up in kernel32.dll at
// run time; std::runtime_error with the system's text when either can't be
// found. Elsewhere there is no console window: always 0.
std::uintptr_t consoleWindow();

}  // namespace posebridge::platform
