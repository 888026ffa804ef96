// powershell.exe stand-in: appends the arguments it got, as Windows's own
// parser splits its command line, to powershell.log. Each argument is UTF-8
// followed by a NUL byte; each call ends with a record separator and a line
// feed. It appends its current folder, UTF-8 and a line feed, to
// powershell.cwd. Files beside it steer what it does next, in this order:
// - powershell.holds: it waits for as long as that file is there (two
//   minutes at most), as PowerShell does behind an elevation prompt;
// - powershell.fails: it writes that file's bytes on standard error and
//   ends with status 1, as the launch's command does when Start-Process
//   fails;
// - powershell.starts: it plays Start-Process: after a pause as long as
//   PowerShell's own start, it appends that file's lines to tasklist.txt,
//   so that the started program shows as running.

// windows.h (through standin_files.h) comes first.
// clang-format off
#include "standin_files.h"
#include <shellapi.h>
// clang-format on

namespace {

bool existsBesideSelf(const wchar_t* name) {
  return GetFileAttributesW(besideSelf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string record;
  for (int i = 1; i < count; ++i) record.append(utf8(args[i])).push_back('\0');
  LocalFree(args);
  record.append("\x1e\n");
  if (!appendBesideSelf(L"powershell.log", record)) return 1;

  wchar_t folder[MAX_PATH * 4];
  DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, folder);
  folder[length < MAX_PATH * 4 ? length : 0] = L'\0';
  appendBesideSelf(L"powershell.cwd", utf8(folder) + "\n");

  for (int i = 0; i < 2400 && existsBesideSelf(L"powershell.holds"); ++i) Sleep(50);

  std::string failure = readBesideSelf(L"powershell.fails");
  if (!failure.empty()) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), failure.data(), static_cast<DWORD>(failure.size()),
              &written, nullptr);
    return 1;
  }

  std::string started = readBesideSelf(L"powershell.starts");
  if (started.empty()) return 0;
  Sleep(500);
  return appendBesideSelf(L"tasklist.txt", started) ? 0 : 1;
}
