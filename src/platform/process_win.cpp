#include <windows.h>

#include <vector>

#include "platform/error.h"
#include "platform/process.h"
#include "platform/utf16.h"

namespace posebridge::platform {
namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// SearchPathW in one folder, or on its own search order when `folder` is
// null. Gives the full path, or nothing with GetLastError() set.
std::optional<std::wstring> searchIn(const wchar_t* folder, const std::wstring& name) {
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = SearchPathW(folder, name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                               found.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < found.size()) {
      found.resize(length);
      return found;
    }
    found.resize(length);
  }
}

// CreateProcessW, handed a bare name, looks in our own folder, the current
// folder and the system folders before PATH. The program is meant to be the
// one on PATH, so we look it up there ourselves, one folder at a time: given
// PATH whole, SearchPathW would take an empty entry (a trailing ";") for the
// current folder, and a quoted entry for a name with quotes in it.
std::optional<std::wstring> findProgram(const std::string& program, std::string& error) {
  std::optional<std::wstring> name = toUtf16(program);
  if (!name) {
    error = "exec: \"" + program + "\": " + errorText(ERROR_NO_UNICODE_TRANSLATION);
    return std::nullopt;
  }
  if (program.find_first_of("\\/:") != std::string::npos) {
    if (auto found = searchIn(nullptr, *name)) return found;
    error = "exec: \"" + program + "\": " + lastErrorText();
    return std::nullopt;
  }
  std::wstring path = environmentVariable(L"PATH").value_or(L"");
  for (const std::wstring& folder : searchPathFolders(std::wstring_view(path))) {
    if (auto found = searchIn(folder.c_str(), *name)) return found;
  }
  error = "exec: \"" + program + "\": executable file not found in %PATH%";
  return std::nullopt;
}

// The null device, inheritable, for reading and writing.
Handle openNullDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr));
}

struct Streams {
  HANDLE input, output, error;
};

// Starts the program with the given standard streams, in `folder` (ours
// when null). Only those handles are inherited (not the server's sockets,
// nor another child's pipe), and the child gets no console window of its own
// to show. On success the caller owns the process handle.
std::optional<std::string> createProcess(const std::string& program,
                                         const std::vector<std::string>& args, Streams streams,
                                         Handle& process, const wchar_t* folder = nullptr) {
  std::string error;
  auto path = findProgram(program, error);
  if (!path) return error;
  // An argument that isn't valid UTF-8 is refused: a replacement character
  // would hand the program another path than the one configured.
  std::optional<std::string> pathText = toUtf8(*path);
  std::optional<std::wstring> commandLine =
      pathText ? toUtf16(windowsCommandLine(*pathText, args)) : std::nullopt;
  if (!commandLine) return "exec: \"" + program + "\": " + errorText(ERROR_NO_UNICODE_TRANSLATION);

  HANDLE inherited[3];
  DWORD count = 0;
  for (HANDLE handle : {streams.input, streams.output, streams.error}) {
    bool seen = false;
    for (DWORD i = 0; i < count; ++i) seen = seen || inherited[i] == handle;
    if (!seen) inherited[count++] = handle;
  }
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> listBuffer(listSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &listSize))
    return "exec: \"" + program + "\": " + lastErrorText();
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    std::string text = lastErrorText();
    DeleteProcThreadAttributeList(attributes);
    return "exec: \"" + program + "\": " + text;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams.input;
  startup.StartupInfo.hStdOutput = streams.output;
  startup.StartupInfo.hStdError = streams.error;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  BOOL created = CreateProcessW(path->c_str(), commandLine->data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, folder,
                                &startup.StartupInfo, &info);
  DWORD code = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!created) return "fork/exec " + *pathText + ": " + errorText(code);
  CloseHandle(info.hThread);
  *process.out() = info.hProcess;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> startDetached(const std::string& program,
                                         const std::vector<std::string>& args) {
  Handle nul = openNullDevice();
  if (!nul) return "open NUL: " + lastErrorText();
  // Closing our handle afterwards is all it takes: Windows keeps no zombies.
  Handle process;
  return createProcess(program, args, {nul.get(), nul.get(), nul.get()}, process);
}

struct WatchedProcess::State {
  Handle process;
  Handle errorPipe;  // our read end
  size_t errorLimit = 0;
  std::string errorOutput;

  // Takes what the pipe holds now, without waiting for more. The end of the
  // pipe can't be waited for: the program that the go-between starts may
  // have inherited its write end and keep it open for hours.
  void drain() {
    char buffer[4096];
    DWORD available = 0;
    while (errorPipe && PeekNamedPipe(errorPipe.get(), nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
      DWORD got = 0;
      DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
      if (!ReadFile(errorPipe.get(), buffer, want, &got, nullptr) || got == 0) break;
      size_t room = errorLimit - errorOutput.size();
      errorOutput.append(buffer, got < room ? got : room);
    }
  }
};

WatchedProcess::WatchedProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
WatchedProcess::~WatchedProcess() = default;

std::optional<WatchedProcess::Ended> WatchedProcess::waitFor(std::chrono::milliseconds patience) {
  if (ended_) return ended_;
  // A pipe can't be waited on together with the process, so it is emptied
  // every little while: a go-between that has much to say is not held up.
  constexpr DWORD kSlice = 50;
  auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    state_->drain();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    DWORD wait = left.count() <= 0       ? 0
                 : left.count() < kSlice ? static_cast<DWORD>(left.count())
                                         : kSlice;
    if (WaitForSingleObject(state_->process.get(), wait) == WAIT_OBJECT_0) break;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
  }
  // What it wrote before it ended is in the pipe by now.
  state_->drain();
  state_->errorPipe.reset();
  DWORD status = 0;
  if (!GetExitCodeProcess(state_->process.get(), &status)) status = static_cast<DWORD>(-1);
  ended_ = Ended{static_cast<int>(status), std::move(state_->errorOutput)};
  state_->process.reset();
  return ended_;
}

WatchedStart startWatched(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, size_t errorLimit) {
  WatchedStart start;
  std::optional<std::wstring> wideFolder = toUtf16(folder);
  if (!wideFolder) {
    start.error = "chdir " + folder + ": " + errorText(ERROR_NO_UNICODE_TRANSLATION);
    return start;
  }
  Handle nul = openNullDevice();
  if (!nul) {
    start.error = "open NUL: " + lastErrorText();
    return start;
  }
  auto state = std::make_unique<WatchedProcess::State>();
  state->errorLimit = errorLimit;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle writeEnd;
  if (!CreatePipe(state->errorPipe.out(), writeEnd.out(), &inherit, 64 * 1024) ||
      !SetHandleInformation(state->errorPipe.get(), HANDLE_FLAG_INHERIT, 0)) {
    start.error = "pipe: " + lastErrorText();
    return start;
  }
  if (auto error = createProcess(program, args, {nul.get(), nul.get(), writeEnd.get()},
                                 state->process, wideFolder->c_str())) {
    start.error = *error;
    return start;
  }
  start.process = std::make_unique<WatchedProcess>(std::move(state));
  return start;
}

std::string systemFolder() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "C:\\Windows\\System32";
  return toUtf8ForDisplay(std::wstring_view(folder, length));
}

CapturedRun runAndCapture(const std::string& program, const std::vector<std::string>& args) {
  CapturedRun run;
  Handle nul = openNullDevice();
  if (!nul) {
    run.error = "open NUL: " + lastErrorText();
    return run;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) ||
      !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
    run.error = "pipe: " + lastErrorText();
    return run;
  }
  Handle process;
  run.error = createProcess(program, args, {nul.get(), writeEnd.get(), nul.get()}, process);
  // Our copy of the write end must go, or the read below never sees the end.
  writeEnd.reset();
  if (run.error) return run;

  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    run.output.append(buffer, got);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process.get(), &status)) status = static_cast<DWORD>(-1);
  run.exitStatus = static_cast<int>(status);
  return run;
}

CapturedRun listProcesses() {
  CapturedRun run = runAndCapture("tasklist", {});
  if (!run.error && run.exitStatus != 0)
    run.error = "tasklist: exit status " + std::to_string(run.exitStatus);
  return run;
}

}  // namespace posebridge::platform
