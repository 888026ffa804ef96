// A stand-in for the TrackIR 5 software: a process named TrackIR5.exe that
// does nothing until it is ended, so that the bridge's check finds it running.
// It writes its process id into TrackIR5.pid beside itself, by which the
// stand-in client library of the same folder tells whether it still runs.
#include <windows.h>

#include <cstdio>
#include <string>

#include "trackir5_startup.h"

int main() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD got = 0;
  while ((got = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
         self.size())
    self.resize(self.size() * 2);
  if (got > 0) {
    self.resize(got);
    self.erase(self.find_last_of(L"\\/") + 1);
    const std::wstring file = self + L"TrackIR5.pid";
    // Written aside and renamed, so that the library never reads half an id.
    const std::wstring aside = file + L"." + std::to_wstring(GetCurrentProcessId());
    if (std::FILE* out = _wfopen(aside.c_str(), L"w")) {
      std::fprintf(out, "%lu\n", GetCurrentProcessId());
      std::fclose(out);
      MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }
  comeUp();
  for (;;) Sleep(INFINITE);
}
