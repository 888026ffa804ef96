// console_host.exe TRIGGER EVENT REPORT PROGRAM [ARGS...]: runs PROGRAM in
// this console and reports how it ended. EVENT "c" or "break" sends Ctrl+C or
// Ctrl+Break to the whole console once the file TRIGGER exists; "none" sends
// nothing. When PROGRAM has ended, REPORT gets one line:
//   exit=<its exit code in hex> before=<input>/<output code page> after=<...>
// with the console's code pages before PROGRAM started and after it ended.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// This host stays to write its report; the event goes to PROGRAM.
BOOL WINAPI stayAlive(DWORD) {
  return TRUE;
}

std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (wchar_t c : arg) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  std::wstring trigger = argv[1], event = argv[2], report = argv[3];
  std::wstring commandLine;
  for (int i = 4; i < argc; ++i) commandLine += (i > 4 ? L" " : L"") + quoted(argv[i]);

  UINT inputBefore = GetConsoleCP(), outputBefore = GetConsoleOutputCP();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child))
    return 3;
  // Only now: the child inherits neither this handler nor an ignored Ctrl+C.
  SetConsoleCtrlHandler(stayAlive, TRUE);

  if (event != L"none") {
    while (GetFileAttributesW(trigger.c_str()) == INVALID_FILE_ATTRIBUTES &&
           WaitForSingleObject(child.hProcess, 50) == WAIT_TIMEOUT) {
    }
    GenerateConsoleCtrlEvent(event == L"break" ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0);
  }
  WaitForSingleObject(child.hProcess, 120000);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);

  char line[160];
  int length = std::snprintf(line, sizeof line, "exit=0x%08lX before=%u/%u after=%u/%u\n",
                             static_cast<unsigned long>(status), inputBefore, outputBefore,
                             GetConsoleCP(), GetConsoleOutputCP());
  HANDLE file = CreateFileW(report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
  return 0;
}
