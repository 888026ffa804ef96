// tasklist.exe stand-in: prints the bytes of tasklist.txt and ends with the
// number in tasklist.status (0 when that file is absent).

#include <cstdlib>

#include "standin_files.h"

int main() {
  std::string text = readBesideSelf(L"tasklist.txt");
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (!text.empty())
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return std::atoi(readBesideSelf(L"tasklist.status").c_str());
}
