#include <dlfcn.h>

#include "platform/library.h"

namespace posebridge::platform {
namespace {

std::string dlErrorText() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

}  // namespace

LibraryLoad loadLibrary(const std::string& path) {
  // The library's own symbols stay private to it; everything is bound now,
  // so that a broken library fails here and not in the middle of a call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {nullptr, dlErrorText()};
  return {handle, {}};
}

SymbolLookup findSymbol(LibraryHandle library, const std::string& name) {
  dlerror();
  void* address = dlsym(library, name.c_str());
  if (address == nullptr) return {0, dlErrorText()};
  return {reinterpret_cast<std::uintptr_t>(address), {}};
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace posebridge::platform
