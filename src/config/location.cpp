#include "base/log.h"
#include "config/config.h"
#include "config/path_rules.h"
#include "platform/files.h"

namespace posebridge {

std::string GetConfigFilePath(const std::string& folder) {
  platform::UserConfigDir dir = platform::userConfigDir();
  if (dir.error) fatal("Unable to find user config dir:" + *dir.error);
  return joinPath(joinPath(dir.path, folder, kNativePathStyle), "config.cfg", kNativePathStyle);
}

std::string appDataConfigPath() {
  // Plain concatenation, no path rules: an unset directory gives a path at
  // the root.
  const char sep = kNativePathStyle == PathStyle::windows ? '\\' : '/';
  return platform::userConfigDir().path + sep + std::string(kConfigFolder) + sep + "config.cfg";
}

}  // namespace posebridge
