// cmd.exe stand-in for the browser's opening, copied as cmd.exe into a
// folder in front of PATH: the program opens its page with
// `cmd /c start URL`, and looks cmd up on PATH itself. Appends URL and a line
// feed to browser.log beside itself, so no browser comes up on a real
// Windows; anything other than `/c start URL` ends with 2, as nothing else
// may reach it.

#include "standin_files.h"

namespace {

std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 || lstrcmpiW(argv[1], L"/c") != 0 || lstrcmpiW(argv[2], L"start") != 0) return 2;
  HANDLE log = CreateFileW(besideSelf(L"browser.log").c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  std::string line = utf8(argv[3]) + "\n";
  DWORD written = 0;
  BOOL wrote = WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
  return wrote ? 0 : 1;
}
