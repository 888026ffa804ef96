#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/library.h"

namespace posebridge::platform {
namespace {

void writeLine(DWORD which, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  // With the console set to UTF-8, WriteFile of UTF-8 bytes shows the text
  // correctly, and a redirected stream receives the bytes unchanged.
  DWORD written = 0;
  WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

void initConsole() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void writeStdoutLine(std::string_view text) {
  writeLine(STD_OUTPUT_HANDLE, text);
}
void writeStderrLine(std::string_view text) {
  writeLine(STD_ERROR_HANDLE, text);
}

std::optional<char> readStdinByte() {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::nullopt;
  char c;
  DWORD got = 0;
  if (!ReadFile(handle, &c, 1, &got, nullptr) || got != 1) return std::nullopt;
  return c;
}

void exitProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // TerminateProcess skips the C runtime's exit handlers and the static
  // destructors that ExitProcess would run while other threads still live.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

std::uintptr_t consoleWindow() {
  // Looked up at run time rather than linked, so a system without the entry
  // point fails this call only.
  LibraryLoad kernel = loadLibrary("kernel32.dll");
  if (kernel.handle == nullptr)
    throw std::runtime_error("Failed to load kernel32.dll: " + kernel.error);
  SymbolLookup lookup = findSymbol(kernel.handle, "GetConsoleWindow");
  if (lookup.address == 0) {
    freeLibrary(kernel.handle);
    throw std::runtime_error("Failed to find GetConsoleWindow procedure in kernel32.dll: " +
                             lookup.error);
  }
  using GetConsoleWindowFn = HWND(WINAPI*)();
  auto getConsoleWindow = reinterpret_cast<GetConsoleWindowFn>(lookup.address);
  HWND window = getConsoleWindow();
  freeLibrary(kernel.handle);
  return reinterpret_cast<std::uintptr_t>(window);
}

}  // namespace posebridge::platform
