#pragma once

// Dynamic libraries: load by path or by a system library's name, look up an
// entry point by name. A loaded library is an opaque handle.

#include <cstdint>
#include <string>

namespace posebridge::platform {

using LibraryHandle = void*;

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

}  // namespace posebridge::platform
