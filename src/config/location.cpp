#include <optional>
#include <string>

#include "base/log.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace posebridge {

namespace {

std::string configFileIn(const std::string& dir, const std::string& folder) {
  using platform::joinPath, platform::kNativePathStyle;
  return joinPath(joinPath(dir, folder, kNativePathStyle), "config.cfg", kNativePathStyle);
}

}  // namespace

std::string GetConfigFilePath(const std::string& folder) {
  platform::UserConfigDir dir = platform::userConfigDir();
  if (dir.error) fatal("Unable to find user config dir:" + *dir.error);
  return configFileIn(dir.path, folder);
}

std::optional<std::string> findConfigFilePath(const std::string& folder) {
  platform::UserConfigDir dir = platform::userConfigDir();
  if (dir.error) return std::nullopt;
  return configFileIn(dir.path, folder);
}

std::string appDataConfigPath() {
  // Plain concatenation, no path rules: an unset directory gives a path at
  // the root.
  const char sep = platform::kPathSeparator;
  return platform::userConfigDir().path + sep + std::string(kConfigFolder) + sep + "config.cfg";
}

}  // namespace posebridge
