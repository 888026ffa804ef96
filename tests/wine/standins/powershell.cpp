// powershell.exe stand-in: appends the arguments it got, as Windows's own
// parser splits its command line, to powershell.log. Each argument is UTF-8
// followed by a NUL byte; each call ends with a record separator and a line
// feed. When powershell.starts lies beside it, it then plays Start-Process:
// after a pause as long as PowerShell's own start, it appends that file's
// lines to tasklist.txt, so that the started program shows as running.

// windows.h (through standin_files.h) comes first.
// clang-format off
#include "standin_files.h"
#include <shellapi.h>
// clang-format on

namespace {

std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string record;
  for (int i = 1; i < count; ++i) record.append(utf8(args[i])).push_back('\0');
  LocalFree(args);
  record.append("\x1e\n");

  HANDLE log = CreateFileW(besideSelf(L"powershell.log").c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(log, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(log);

  std::string started = readBesideSelf(L"powershell.starts");
  if (started.empty()) return 0;
  Sleep(500);
  HANDLE list = CreateFileW(besideSelf(L"tasklist.txt").c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (list == INVALID_HANDLE_VALUE) return 1;
  WriteFile(list, started.data(), static_cast<DWORD>(started.size()), &written, nullptr);
  CloseHandle(list);
  return 0;
}
