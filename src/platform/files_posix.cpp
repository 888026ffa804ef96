#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace posebridge::platform {

namespace {

std::string pathError(std::string_view operation, const std::string& path, int code) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(code);
  return text;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes everything, continuing after short writes; gives errno or 0.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

UserConfigDir userConfigDir() {
  if (auto xdg = getEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return {*xdg, std::nullopt};
  if (auto home = getEnv("HOME"); home && !home->empty()) return {*home + "/.config", std::nullopt};
  return {"", "neither $XDG_CONFIG_HOME nor $HOME is defined"};
}

FileStatus fileStatus(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return FileStatus::exists;
  return (errno == ENOENT || errno == ENOTDIR) ? FileStatus::missing : FileStatus::unknown;
}

std::optional<std::string> createDirectories(const std::string& path, unsigned mode) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return pathError("mkdir", path, ENOTDIR);
  }
  size_t end = path.find_last_not_of('/');
  if (end != std::string::npos) {
    size_t slash = path.find_last_of('/', end);
    if (slash != std::string::npos) {
      size_t parentEnd = path.find_last_not_of('/', slash);
      if (parentEnd != std::string::npos) {
        if (auto error = createDirectories(path.substr(0, parentEnd + 1), mode)) return error;
      }
    }
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    int code = errno;
    // Someone else may have made it in the meantime.
    if (isDirectory(path)) return std::nullopt;
    return pathError("mkdir", path, code);
  }
  return std::nullopt;
}

FileWriteResult writeFile(const std::string& path, std::string_view bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return {FileWriteResult::Stage::create, pathError("open", path, errno)};
  FileWriteResult result;
  ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written < 0) {
    result = {FileWriteResult::Stage::write, pathError("write", path, errno)};
  } else if (static_cast<size_t>(written) != bytes.size()) {
    result = {FileWriteResult::Stage::write, "write " + path + ": short write"};
  }
  ::close(fd);
  return result;
}

std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes,
                                       unsigned mode) {
  static std::atomic<unsigned> counter{0};
  mode_t bits = static_cast<mode_t>(mode);
  struct stat old;
  bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing) bits = old.st_mode & 07777;

  // A name of our own in the target's folder, so the final rename stays on
  // one file system and never meets another writer's half-written file.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folderOf(path) + "/." + path.substr(path.find_last_of('/') + 1) + ".tmp" +
           std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (fd < 0 && errno != EEXIST) return pathError("open", temp, errno);
  }
  if (fd < 0) return pathError("open", temp, EEXIST);

  std::optional<std::string> error;
  if (int code = writeAll(fd, bytes)) {
    error = pathError("write", temp, code);
  } else if (replacing && ::fchmod(fd, bits) != 0) {  // the umask may have narrowed them
    error = pathError("chmod", temp, errno);
  } else if (::fsync(fd) != 0) {
    error = pathError("sync", temp, errno);
  }
  if (::close(fd) != 0 && !error) error = pathError("close", temp, errno);
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0)
    error = "rename " + temp + " " + path + ": " + std::strerror(errno);
  if (error) ::unlink(temp.c_str());
  return error;
}

FileReader::FileReader(const std::string& path) : path_(path) {
  handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle_ < 0) openError_ = pathError("open", path, errno);
}

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

ReadPiece FileReader::read(char* buffer, std::size_t size) {
  if (handle_ < 0) return {0, pathError("read", path_, EBADF)};
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    if (got >= 0) return {static_cast<std::size_t>(got), std::nullopt};
    if (errno != EINTR) return {0, pathError("read", path_, errno)};
  }
}

}  // namespace posebridge::platform
