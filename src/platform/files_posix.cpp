#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"

namespace posebridge::platform {

namespace {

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

std::string nameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What every temporary file for `path` is named with: ".config.cfg.tmp".
std::string tempNamePrefix(const std::string& path) {
  return "." + nameOf(path) + ".tmp";
}

struct TempFile {
  std::string path;
  int fd = -1;
};

// A new file of our own in the target's folder, so that publishing it stays
// on one file system and never meets another writer's half-written file.
// Gives the error's text when there is none.
std::optional<std::string> openTemp(const std::string& path, mode_t bits, TempFile& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp.path = folderOf(path) + "/" + tempNamePrefix(path) + std::to_string(::getpid()) + "-" +
                std::to_string(counter++);
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (temp.fd >= 0) return std::nullopt;
    if (errno != EEXIST) return pathError("open", temp.path, errno);
  }
  return pathError("open", temp.path, EEXIST);
}

// Writes the bytes to the temporary file, gives it `bits` when set (the
// umask may have narrowed them), and makes it durable before it is
// published. Closes the file.
std::optional<std::string> fillTemp(TempFile& temp, std::string_view bytes,
                                    std::optional<mode_t> bits) {
  std::optional<std::string> error;
  if (int code = writeAll(temp.fd, bytes)) {
    error = pathError("write", temp.path, code);
  } else if (bits && ::fchmod(temp.fd, *bits) != 0) {
    error = pathError("chmod", temp.path, errno);
  } else if (::fsync(temp.fd) != 0) {
    error = pathError("sync", temp.path, errno);
  }
  if (::close(temp.fd) != 0 && !error) error = pathError("close", temp.path, errno);
  return error;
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

PathKind pathKind(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR (a file where a folder should be) is not a missing file: whoever
    // opens it next meets the real problem and reports it.
    return errno == ENOENT ? PathKind::missing : PathKind::unknown;
  }
  if (S_ISREG(info.st_mode)) return PathKind::file;
  if (S_ISDIR(info.st_mode)) return PathKind::folder;
  return PathKind::other;
}

std::optional<std::string> createDirectories(const std::string& path, unsigned mode) {
  const PathKind kind = pathKind(path);
  if (kind == PathKind::folder) return std::nullopt;
  if (kind == PathKind::file || kind == PathKind::other) return pathError("mkdir", path, ENOTDIR);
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
    if (pathKind(path) == PathKind::folder) return std::nullopt;
    return pathError("mkdir", path, code);
  }
  return std::nullopt;
}

FileWriteResult createFile(const std::string& path, std::string_view bytes, unsigned mode) {
  TempFile temp;
  if (auto error = openTemp(path, static_cast<mode_t>(mode), temp))
    return {FileWriteResult::Stage::create, *error};
  FileWriteResult result;
  if (auto error = fillTemp(temp, bytes, std::nullopt)) {
    result = {FileWriteResult::Stage::write, *error};
  } else if (::link(temp.path.c_str(), path.c_str()) != 0) {
    // A link, unlike a rename, never replaces what has the name already.
    int code = errno;
    result = {code == EEXIST ? FileWriteResult::Stage::exists : FileWriteResult::Stage::create,
              "link " + temp.path + " " + path + ": " + std::strerror(code)};
  }
  ::unlink(temp.path.c_str());
  return result;
}

std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes,
                                       unsigned mode) {
  mode_t bits = static_cast<mode_t>(mode);
  struct stat old;
  bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing) bits = old.st_mode & 07777;

  TempFile temp;
  if (auto error = openTemp(path, bits, temp)) return error;
  std::optional<std::string> error =
      fillTemp(temp, bytes, replacing ? std::optional(bits) : std::nullopt);
  if (!error && ::rename(temp.path.c_str(), path.c_str()) != 0)
    error = "rename " + temp.path + " " + path + ": " + std::strerror(errno);
  if (error) ::unlink(temp.path.c_str());
  return error;
}

void removeTempFiles(const std::string& path) {
  const std::string folder = folderOf(path);
  const std::string prefix = tempNamePrefix(path);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(prefix))
      ::unlink((folder + "/" + entry->d_name).c_str());
  }
  ::closedir(dir);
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

std::optional<NativeString> currentFolder() {
  std::string folder(256, '\0');
  for (;;) {
    if (::getcwd(folder.data(), folder.size()) != nullptr) {
      folder.resize(std::strlen(folder.c_str()));
      return folder;
    }
    if (errno != ERANGE) return std::nullopt;
    folder.resize(folder.size() * 2);
  }
}

bool setCurrentFolder(const NativeString& folder) {
  return ::chdir(folder.c_str()) == 0;
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::optional<NativeString> here = currentFolder();
  return here ? *here + "/" + path : path;
}

}  // namespace posebridge::platform
