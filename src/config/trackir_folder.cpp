#include "config/trackir_folder.h"

namespace posebridge {

std::string trackirFolderFromPath(std::string_view path, PathStyle style) {
  if (path.ends_with(kTrackIRExecutable)) path.remove_suffix(kTrackIRExecutable.size());
  while (!path.empty() &&
         (path.back() == '\\' || (style == PathStyle::posix && path.back() == '/')))
    path.remove_suffix(1);
  return std::string(path);
}

}  // namespace posebridge
