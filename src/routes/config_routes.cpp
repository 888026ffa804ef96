#include "routes/config_routes.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/trackir_folder.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace posebridge {

namespace {

struct FileType {
  std::string_view type;
  std::string_view title;
  std::string_view key;
};

constexpr FileType kFileTypes[] = {
    {"trackir", "Select TrackIR Executable", "trackir_path"},
    {"opentrack", "Select Opentrack Executable", "opentrack_path"},
};

std::mutex dialogMutex;
FileDialog dialogOverride;

platform::FileDialogResult showDialog(const std::string& title, const std::string& pattern,
                                      const std::string& startFolder) {
  FileDialog dialog;
  {
    std::lock_guard lock(dialogMutex);
    dialog = dialogOverride;
  }
  platform::CurrentFolderHold keepFolder;
  return dialog ? dialog(title, pattern, startFolder)
                : platform::openFileDialog(title, pattern, startFolder);
}

bool isAbsolute(std::string_view path) {
  if (platform::kNativePathStyle == platform::PathStyle::posix) return path.starts_with('/');
  return path.starts_with("\\\\") || (path.size() >= 3 && path[1] == ':' && path[2] == '\\');
}

// The folder that a stored value names: trackir_path is a folder itself,
// opentrack_path a file in one. A relative value says nothing of where the
// file is: it would be read against whatever folder the program runs in.
std::string folderOf(const std::string& value, bool valueIsFolder) {
  using platform::kNativePathStyle;
  std::string path = platform::cleanPath(value, kNativePathStyle);
  if (!isAbsolute(path)) return {};
  return valueIsFolder ? path : platform::parentFolder(path, kNativePathStyle);
}

// Where the file most likely is: beside the current choice, else, for
// TrackIR, where its installer puts it. The file is only looked at here, so
// one that can't be read just gives the system's choice; the selection
// reads it again after the dialog.
std::string startFolderFor(const FileType& row) {
  ConfigFileRead read = readConfigFile(GetConfigFilePath(std::string(kConfigFolder)));
  bool trackir = row.key == "trackir_path";
  std::vector<std::string> candidates = {
      folderOf(configValue(read.config, std::string(row.key)), trackir)};
  if (trackir) candidates.push_back(usualTrackIRFolder());
  return platform::firstExistingFolder(candidates);
}

// What a setting's line cannot hold, named for the user. A line break
// would end the setting early and turn the rest of the name into lines of
// their own, settings included. A second "=" makes the readers skip the
// line, so the setting would read as empty and the next rewrite would drop
// it: C:\Games=old\opentrack is a folder name that Windows allows.
std::optional<std::string_view> unstorableIn(const std::string& path) {
  if (path.find_first_of("\r\n") != std::string::npos) return "a line break";
  if (path.find('=') != std::string::npos) return "\"=\"";
  return std::nullopt;
}

}  // namespace

void setFileDialog(FileDialog dialog) {
  std::lock_guard lock(dialogMutex);
  dialogOverride = std::move(dialog);
}

void createConfig(ResponseWriter& writer, const Request& request) {
  if (request.method != "POST") {
    replyError(writer, 405, "Only POST method is allowed");
    return;
  }
  std::string path = CreateAndLoadConfig(std::string(kConfigFolder));
  writer.write("Config file created: " + path);
}

void selectFileHandler(ResponseWriter& writer, const Request& request) {
  std::string type = request.queryValue("type");
  const FileType* row = nullptr;
  for (const FileType& candidate : kFileTypes)
    if (candidate.type == type) row = &candidate;
  if (row == nullptr) {
    writer.write("Invalid file type specified");
    return;
  }

  platform::FileDialogResult chosen =
      showDialog(std::string(row->title), "*.exe", startFolderFor(*row));
  if (chosen.error) {
    writer.write("File selection cancelled or failed: " + *chosen.error);
    return;
  }
  if (chosen.path.empty()) {
    writer.write("No file selected");
    return;
  }
  if (auto unstorable = unstorableIn(chosen.path)) {
    writer.write("File selection cancelled or failed: the path holds " + std::string(*unstorable) +
                 ", which the config file cannot store");
    return;
  }

  std::string value = row->key == "trackir_path"
                          ? trackirFolderFromPath(chosen.path, platform::kNativePathStyle)
                          : chosen.path;
  // The dialog may stay open for minutes; only the rewrite is serialised.
  if (auto error = storeConfigValue(std::string(row->key), value)) {
    writer.write("Failed to update config file: " + *error);
    return;
  }
  writer.write("Selected file: " + chosen.path);
}

// Only a definite "no such file" counts as missing; a query that fails for
// another reason leaves the page believing the file is there.
void checkConfigExists(ResponseWriter& writer, const Request&) {
  bool missing = platform::pathKind(appDataConfigPath()) == platform::PathKind::missing;
  writer.setStatus(missing ? 404 : 200);
}

}  // namespace posebridge
