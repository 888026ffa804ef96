#include <windows.h>

#include <cstdio>
#include <string>

#include "npclient_os.h"

std::uint64_t* mapStampFile(const char*, std::size_t) {
  return nullptr;
}

namespace {

bool endsWithNoCase(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() &&
         CompareStringOrdinal(text.data() + text.size() - end.size(), static_cast<int>(end.size()),
                              end.data(), static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

long writtenTrackIRId() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&writtenTrackIRId), &self))
    return 0;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return 0;
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  path.erase(slash == std::wstring::npos ? 0 : slash + 1);
  std::FILE* file = _wfopen((path + L"TrackIR5.pid").c_str(), L"rb");
  if (file == nullptr) return 0;
  long id = 0;
  if (std::fscanf(file, "%ld", &id) != 1) id = 0;
  std::fclose(file);
  return id;
}

bool trackIRProcessRuns(long id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return false;
  DWORD status = 0;
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  // An id used again by another program is not TrackIR5.exe.
  const bool runs = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE &&
                    QueryFullProcessImageNameW(process, 0, image, &size) &&
                    endsWithNoCase(std::wstring(image, size), L"\\TrackIR5.exe");
  CloseHandle(process);
  return runs;
}
