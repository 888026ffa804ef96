#include "base/log.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace posebridge {

std::string GetConfigFilePath(const std::string& folder) {
  platform::UserConfigDir dir = platform::userConfigDir();
  if (dir.error) fatal("Unable to find user config dir:" + *dir.error);
  using platform::joinPath, platform::kNativePathStyle;
  return joinPath(joinPath(dir.path, folder, kNativePathStyle), "config.cfg", kNativePathStyle);
}

std::string appDataConfigPath() {
  // Plain concatenation, no path rules: an unset directory gives a path at
  // the root.
  const char sep = platform::kPathSeparator;
  return platform::userConfigDir().path + sep + std::string(kConfigFolder) + sep + "config.cfg";
}

}  // namespace posebridge
