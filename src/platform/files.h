#pragma once

#include <optional>
#include <string>

namespace posebridge::platform {

// The value of an environment variable as UTF-8; empty when it is unset.
// Names are case-insensitive on Windows.
std::optional<std::string> getEnv(const std::string& name);

enum class FileStatus {
  exists,   // the status query succeeded
  missing,  // the system says nothing has that name
  unknown,  // the query failed for another reason (a denied access, say)
};

// Asks the file system for the status of `path` (UTF-8).
FileStatus fileStatus(const std::string& path);

}  // namespace posebridge::platform
