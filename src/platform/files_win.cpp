#include <windows.h>

#include <atomic>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/utf16.h"

namespace posebridge::platform {

namespace {

std::string pathError(std::string_view operation, const std::string& path, DWORD code) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += errorText(code);
  return text;
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

DWORD attributesOf(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

bool isDirectory(const std::wstring& path) {
  DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> createDirectoriesWide(const std::wstring& path) {
  DWORD attributes = attributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return pathError("mkdir", toUtf8(path), ERROR_DIRECTORY);
  }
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
    if (isDirectory(path)) return std::nullopt;
    return pathError("mkdir", toUtf8(path), code);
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

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wname = toUtf16(name);
  DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
  value.resize(got);
  return toUtf8(value);
}

UserConfigDir userConfigDir() {
  std::string appData = getEnv("APPDATA").value_or("");
  if (appData.empty()) return {"", "%AppData% is not defined"};
  return {appData, std::nullopt};
}

FileStatus fileStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(toUtf16(path).c_str(), GetFileExInfoStandard, &data))
    return FileStatus::exists;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH)
    return FileStatus::missing;
  return FileStatus::unknown;
}

std::optional<std::string> createDirectories(const std::string& path, unsigned) {
  return createDirectoriesWide(toUtf16(path));
}

FileWriteResult writeFile(const std::string& path, std::string_view bytes, unsigned) {
  HANDLE file = CreateFileW(toUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return {FileWriteResult::Stage::create, pathError("open", path, GetLastError())};
  FileWriteResult result;
  DWORD written = 0;
  if (bytes.size() > 0xFFFFFFFFu) {
    result = {FileWriteResult::Stage::write, "write " + path + ": too large"};
  } else if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    result = {FileWriteResult::Stage::write, pathError("write", path, GetLastError())};
  } else if (written != bytes.size()) {
    result = {FileWriteResult::Stage::write, "write " + path + ": short write"};
  }
  CloseHandle(file);
  return result;
}

std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes, unsigned) {
  static std::atomic<unsigned> counter{0};
  std::wstring target = toUtf16(path);
  size_t slash = target.find_last_of(L"\\/");
  std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);

  // A name of our own in the target's folder, so the final move stays on
  // one volume and never meets another writer's half-written file.
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder + L"." + name + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++);
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return pathError("open", toUtf8(temp), GetLastError());
  }
  if (file == INVALID_HANDLE_VALUE) return pathError("open", toUtf8(temp), ERROR_FILE_EXISTS);

  std::optional<std::string> error;
  if (DWORD code = writeAll(file, bytes)) {
    error = pathError("write", toUtf8(temp), code);
  } else if (!FlushFileBuffers(file)) {
    error = pathError("sync", toUtf8(temp), GetLastError());
  }
  if (!CloseHandle(file) && !error) error = pathError("close", toUtf8(temp), GetLastError());
  if (!error && !MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = "rename " + toUtf8(temp) + " " + path + ": " + errorText(GetLastError());
  }
  if (error) DeleteFileW(temp.c_str());
  return error;
}

FileReader::FileReader(const std::string& path) : path_(path) {
  HANDLE file = CreateFileW(toUtf16(path).c_str(), GENERIC_READ,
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

}  // namespace posebridge::platform
