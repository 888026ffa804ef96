#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/utf16.h"

namespace posebridge::platform {

namespace {

using platform::pathError;

// For a path that the system gave us: it may hold what has no UTF-8 form.
std::string pathError(std::string_view operation, const std::wstring& path, DWORD code) {
  return pathError(operation, toUtf8ForDisplay(path), code);
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// pathKind for a path in the system's own form.
PathKind kindOf(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // A name the system refuses (ERROR_INVALID_NAME, say a quoted path) is
    // not a missing file: whoever opens it next meets the real problem and
    // names it.
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathKind::missing;
    return PathKind::unknown;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
  return PathKind::file;
}

std::optional<std::string> createDirectoriesWide(const std::wstring& path) {
  const PathKind kind = kindOf(path);
  if (kind == PathKind::folder) return std::nullopt;
  if (kind == PathKind::file || kind == PathKind::other)
    return pathError("mkdir", path, ERROR_DIRECTORY);
  size_t end = path.size();
  while (end > 0 && isSeparator(path[end - 1])) --end;
  size_t slash = end;
  while (slash > 0 && !isSeparator(path[slash - 1])) --slash;
  if (slash > 0) {
    size_t parentEnd = slash;
    while (parentEnd > 0 && isSeparator(path[parentEnd - 1])) --parentEnd;
    // A drive root ("C:\") or a share exists or fails on its own below.
    if (parentEnd > 0 && !(parentEnd == 2 && path[1] == L':')) {
      if (auto error = createDirectoriesWide(path.substr(0, parentEnd))) return error;
    }
  }
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    DWORD code = GetLastError();
    // Someone else may have made it in the meantime.
    if (kindOf(path) == PathKind::folder) return std::nullopt;
    return pathError("mkdir", path, code);
  }
  return std::nullopt;
}

// Writes everything, continuing after short writes; gives the error or 0.
DWORD writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

// The folder of `target` with its separator, or empty, and its name.
std::wstring folderOf(const std::wstring& target) {
  size_t slash = target.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
}

std::wstring nameOf(const std::wstring& target) {
  size_t slash = target.find_last_of(L"\\/");
  return slash == std::wstring::npos ? target : target.substr(slash + 1);
}

// What every temporary file for `target` is named with: ".config.cfg.tmp".
std::wstring tempNamePrefix(const std::wstring& target) {
  return L"." + nameOf(target) + L".tmp";
}

struct TempFile {
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// A new file of our own in the target's folder, so that publishing it stays
// on one volume and never meets another writer's half-written file. Opened
// without sharing, so nobody removes it while it is being written. Gives
// the error, or 0.
DWORD openTemp(const std::wstring& target, TempFile& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp.path = folderOf(target) + tempNamePrefix(target) + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(counter++);
    temp.handle = CreateFileW(temp.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (temp.handle != INVALID_HANDLE_VALUE) return 0;
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return code;
  }
  return ERROR_FILE_EXISTS;
}

// Writes the bytes and makes them durable before the file is published.
// Closes the file.
std::optional<std::string> fillTemp(TempFile& temp, std::string_view bytes) {
  std::optional<std::string> error;
  if (DWORD code = writeAll(temp.handle, bytes)) {
    error = pathError("write", temp.path, code);
  } else if (!FlushFileBuffers(temp.handle)) {
    error = pathError("sync", temp.path, GetLastError());
  }
  if (!CloseHandle(temp.handle) && !error) error = pathError("close", temp.path, GetLastError());
  return error;
}

// mingw's header offers FileRenameInfoEx only for a _WIN32_WINNT that no
// build uses (it compares it with an NTDDI-style 0x0A000002); the value is the
// SDK's.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool isBusy(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

// Puts the file `source` in the place of `target` with POSIX semantics: the
// name changes hands even while other programs hold the old file open (they
// go on reading the old contents). Gives 0 or the error; ERROR_NOT_SUPPORTED
// when this Windows or this file system doesn't offer it (before Windows 10
// 1607, FAT, many network shares, Wine).
DWORD renameOverOpenTarget(const std::wstring& source, const std::wstring& target) {
  HANDLE file = CreateFileW(source.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  target.copy(info->FileName, target.size());
  DWORD code =
      SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()))
          ? 0
          : GetLastError();
  CloseHandle(file);
  if (code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION ||
      code == ERROR_NOT_SUPPORTED || code == ERROR_CALL_NOT_IMPLEMENTED)
    return ERROR_NOT_SUPPORTED;
  return code;
}

// Puts `source` in the place of `target`. A plain replacing move fails with
// "Access is denied" while anything holds the target open, even sharing
// delete: virus scanners and indexers open a freshly written file, and our
// own readers hold it for a moment. A POSIX-style rename doesn't mind such
// holds; where it isn't offered, a busy target is tried again for a while,
// the way mature build tools do. Gives 0 or the last error.
DWORD replaceWith(const std::wstring& source, const std::wstring& target) {
  bool posixRename = true;
  DWORD code = 0;
  retryWhileBusy(
      [&] {
        if (posixRename) {
          code = renameOverOpenTarget(source, target);
          if (code == ERROR_NOT_SUPPORTED) posixRename = false;
        }
        if (!posixRename)
          code = MoveFileExW(source.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                     ? 0
                     : GetLastError();
        if (code == 0) return RetryStep::done;
        return isBusy(code) ? RetryStep::busy : RetryStep::failed;
      },
      kReplaceRetryBudget,
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
  return code;
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  std::optional<std::wstring> value = environmentVariable(toUtf16(name).value_or(L"").c_str());
  if (!value) return std::nullopt;
  return toUtf8ForDisplay(*value);
}

UserConfigDir userConfigDir() {
  std::wstring value = environmentVariable(L"APPDATA").value_or(L"");
  if (value.empty()) return {"", "%AppData% is not defined"};
  std::optional<std::string> appData = toUtf8(value);
  // Replacing the bad part would put the file in another folder.
  if (!appData) return {"", "%AppData% is not valid Unicode: " + toUtf8ForDisplay(value)};
  return {*appData, std::nullopt};
}

PathKind pathKind(const std::string& path) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide) return PathKind::unknown;
  return kindOf(*wide);
}

std::optional<std::string> createDirectories(const std::string& path, unsigned) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide) return pathError("mkdir", path, ERROR_NO_UNICODE_TRANSLATION);
  return createDirectoriesWide(*wide);
}

FileWriteResult createFile(const std::string& path, std::string_view bytes, unsigned) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide)
    return {FileWriteResult::Stage::create, pathError("open", path, ERROR_NO_UNICODE_TRANSLATION)};
  const std::wstring& target = *wide;
  TempFile temp;
  if (DWORD code = openTemp(target, temp))
    return {FileWriteResult::Stage::create, pathError("open", temp.path, code)};
  FileWriteResult result;
  if (auto error = fillTemp(temp, bytes)) {
    result = {FileWriteResult::Stage::write, *error};
  } else if (!MoveFileExW(temp.path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces what has
    // the name already.
    DWORD code = GetLastError();
    const bool exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    result = {exists ? FileWriteResult::Stage::exists : FileWriteResult::Stage::create,
              "rename " + toUtf8ForDisplay(temp.path) + " " + path + ": " + errorText(code)};
  }
  if (result.stage != FileWriteResult::Stage::done) DeleteFileW(temp.path.c_str());
  return result;
}

std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes, unsigned) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide) return pathError("open", path, ERROR_NO_UNICODE_TRANSLATION);
  const std::wstring& target = *wide;
  TempFile temp;
  if (DWORD code = openTemp(target, temp)) return pathError("open", temp.path, code);
  std::optional<std::string> error = fillTemp(temp, bytes);
  if (!error) {
    if (DWORD code = replaceWith(temp.path, target))
      error = "rename " + toUtf8ForDisplay(temp.path) + " " + path + ": " + errorText(code);
  }
  if (error) DeleteFileW(temp.path.c_str());
  return error;
}

void removeTempFiles(const std::string& path) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide) return;
  const std::wstring& target = *wide;
  const std::wstring folder = folderOf(target);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + tempNamePrefix(target) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // A file still open for writing refuses to go, which is what we want.
    DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

FileReader::FileReader(const std::string& path) : path_(path) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide) {
    openError_ = pathError("open", path, ERROR_NO_UNICODE_TRANSLATION);
    return;
  }
  HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    openError_ = pathError("open", path, GetLastError());
  else
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileReader::~FileReader() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

ReadPiece FileReader::read(char* buffer, std::size_t size) {
  if (handle_ == -1) return {0, pathError("read", path_, ERROR_INVALID_HANDLE)};
  DWORD got = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, wanted, &got, nullptr))
    return {0, pathError("read", path_, GetLastError())};
  return {got, std::nullopt};
}

std::optional<NativeString> currentFolder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  for (;;) {
    if (size == 0) return std::nullopt;
    std::wstring folder(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, folder.data());
    if (length == 0) return std::nullopt;
    if (length < size) {
      folder.resize(length);
      return folder;
    }
    size = length;  // it grew in between
  }
}

bool setCurrentFolder(const NativeString& folder) {
  return SetCurrentDirectoryW(folder.c_str()) != 0;
}

std::string absolutePath(const std::string& path) {
  std::optional<std::wstring> wide = toUtf16(path);
  if (!wide || wide->empty()) return path;
  DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
    if (length == 0) return path;
    if (length < size) {
      full.resize(length);
      return toUtf8(full).value_or(path);
    }
    size = length;  // the current folder changed in between
  }
}

}  // namespace posebridge::platform
