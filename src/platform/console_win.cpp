#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/library.h"
#include "platform/stack_trace.h"

namespace posebridge::platform {
namespace {

// The console's code pages as they were before initConsole; 0 when there was
// no console to ask.
std::atomic<UINT> gInputCodePage{0};
std::atomic<UINT> gOutputCodePage{0};
std::atomic<bool> gInterrupted{false};

void restoreCodePages() {
  // The console outlives us (the cmd window we were started from); leaving
  // it at UTF-8 would change how the programs run after us read and write.
  if (UINT page = gInputCodePage.load()) SetConsoleCP(page);
  if (UINT page = gOutputCodePage.load()) SetConsoleOutputCP(page);
}

// Called on a thread of its own for Ctrl+C, Ctrl+Break, the console's closing,
// logoff and shutdown. It handles nothing: FALSE passes the event on to the
// system's default handler, which ends the process with STATUS_CONTROL_C_EXIT.
BOOL WINAPI onConsoleEvent(DWORD) {
  gInterrupted.store(true);
  restoreCodePages();
  return FALSE;
}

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
  gInputCodePage.store(GetConsoleCP());
  gOutputCodePage.store(GetConsoleOutputCP());
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void writeStdoutLine(std::string_view text) {
  writeLine(STD_OUTPUT_HANDLE, text);
}
void writeStderrLine(std::string_view text) {
  writeLine(STD_ERROR_HANDLE, text);
}

StdinRead readStdinByte() {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  char c;
  DWORD got = 0;
  SetLastError(ERROR_SUCCESS);
  if (ReadFile(handle, &c, 1, &got, nullptr) && got == 1) return {c};
  // Ctrl+C and Ctrl+Break end a console read early with
  // ERROR_OPERATION_ABORTED (with or without a failed ReadFile), while the
  // default handler ends the process on another thread. Once an event has
  // come, a failing read is part of the same ending (a closing console).
  if (GetLastError() == ERROR_OPERATION_ABORTED || gInterrupted.load()) {
    // Gives the ending a moment rather than spinning on reads that fail.
    Sleep(10);
    return {std::nullopt, true};
  }
  return {};
}

void endProcessNow(int status) {
  restoreCodePages();
  // TerminateProcess skips the C runtime's exit handlers and the static
  // destructors that ExitProcess would run while other threads still live.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

unsigned consoleProcessCount() {
  // The list itself isn't wanted: the count comes back even when it doesn't
  // fit, and it is 0 when the process has no console.
  DWORD processes[4];
  return static_cast<unsigned>(GetConsoleProcessList(processes, 4));
}

std::uintptr_t consoleWindow() {
  // Looked up at run time rather than linked, so a system without the entry
  // point fails this call only.
  LibraryLoad kernel = loadLibrary("kernel32.dll");
  if (kernel.handle == nullptr) throw RunTimeFault("Failed to load kernel32.dll: " + kernel.error);
  SymbolLookup lookup = findSymbol(kernel.handle, "GetConsoleWindow");
  if (lookup.address == 0) {
    freeLibrary(kernel.handle);
    throw RunTimeFault("Failed to find GetConsoleWindow procedure in kernel32.dll: " +
                       lookup.error);
  }
  using GetConsoleWindowFn = HWND(WINAPI*)();
  auto getConsoleWindow = reinterpret_cast<GetConsoleWindowFn>(lookup.address);
  HWND window = getConsoleWindow();
  freeLibrary(kernel.handle);
  return reinterpret_cast<std::uintptr_t>(window);
}

}  // namespace posebridge::platform
