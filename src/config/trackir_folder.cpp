#include "config/trackir_folder.h"

#include "platform/files.h"

namespace posebridge {

std::string trackirFolderFromPath(std::string_view path, platform::PathStyle style) {
  if (path.ends_with(kTrackIRExecutable)) path.remove_suffix(kTrackIRExecutable.size());
  while (!path.empty() &&
         (path.back() == '\\' || (style == platform::PathStyle::posix && path.back() == '/')))
    path.remove_suffix(1);
  return std::string(path);
}

std::string trackIRExecutable(std::string_view folder, char separator) {
  std::string path(folder);
  path.push_back(separator);
  return path.append(kTrackIRExecutable);
}

std::string usualTrackIRFolder() {
  std::optional<std::string> programs = platform::getEnv("ProgramFiles(x86)");
  if (!programs || programs->empty()) return {};
  using platform::joinPath, platform::kNativePathStyle;
  return joinPath(joinPath(*programs, "NaturalPoint", kNativePathStyle), "TrackIR5",
                  kNativePathStyle);
}

std::string trackIRLibraryPath(const std::string& folder) {
  std::string path = folder;
  path += platform::kPathSeparator;
  path += "NPClient64.dll";
  return path;
}

}  // namespace posebridge
