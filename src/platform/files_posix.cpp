#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

namespace posebridge::platform {

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

FileStatus fileStatus(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return FileStatus::exists;
  return (errno == ENOENT || errno == ENOTDIR) ? FileStatus::missing : FileStatus::unknown;
}

}  // namespace posebridge::platform
