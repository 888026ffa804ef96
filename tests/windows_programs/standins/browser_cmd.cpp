// cmd.exe stand-in for the browser's opening, copied as cmd.exe into a
// folder in front of PATH: the program opens its page with
// `cmd /c start URL`, and looks cmd up on PATH itself. Appends URL and a line
// feed to browser.log beside itself, so no browser comes up on a real
// Windows; anything other than `/c start URL` ends with 2, as nothing else
// may reach it.

#include "standin_files.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 || lstrcmpiW(argv[1], L"/c") != 0 || lstrcmpiW(argv[2], L"start") != 0) return 2;
  return appendBesideSelf(L"browser.log", utf8(argv[3]) + "\n") ? 0 : 1;
}
