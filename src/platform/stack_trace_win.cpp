#include <windows.h>

#include <cstdio>

#include "platform/stack_trace.h"
#include "platform/utf16.h"

namespace posebridge::platform {

std::vector<void*> captureStack() {
  void* frames[62];  // the most that RtlCaptureStackBackTrace takes before Vista's limit
  // Skips this function itself.
  USHORT count = RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  return std::vector<void*>(frames, frames + count);
}

std::string describeStack(const std::vector<void*>& frames) {
  std::string text;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    text += "  #" + std::to_string(i) + " ";
    // The module and the offset into it: without debug information there is
    // no name to give, and this survives the module's load address.
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    char where[64];
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(frames[i]), &module) &&
        GetModuleFileNameW(module, path, MAX_PATH) > 0) {
      std::wstring name(path);
      name = name.substr(name.find_last_of(L"\\/") + 1);
      std::snprintf(where, sizeof where, "+0x%llx",
                    static_cast<unsigned long long>(static_cast<const char*>(frames[i]) -
                                                    reinterpret_cast<const char*>(module)));
      text += toUtf8ForDisplay(name) + where;
    } else {
      std::snprintf(where, sizeof where, "%p", frames[i]);
      text += where;
    }
    text += '\n';
  }
  return text;
}

}  // namespace posebridge::platform
