#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace posebridge {

const std::string_view kDefaultConfig =
    "host=localhost\n"
    "port=4242\n"
    "trackir_path=C:\\Program Files (x86)\\NaturalPoint\\TrackIR5\n"
    "opentrack_path=c:\\program files (x86)\\opentrack\\opentrack.exe";

namespace {

// Writes of the file within this process take turns, so that clearing the
// temporary files that an earlier run left never takes one in use.
std::mutex writeMutex;

}  // namespace

std::string CreateAndLoadConfig(const std::string& folder) {
  std::string path = GetConfigFilePath(folder);
  if (auto error = platform::createDirectories(
          platform::parentFolder(path, platform::kNativePathStyle), 0777))
    fatal("Unable to create config directory:" + *error);

  // Only a file that is surely missing gets the defaults; an existing file is
  // never merged with them, and one we can't look at is left alone.
  if (platform::pathKind(path) != platform::PathKind::missing) return path;

  std::lock_guard lock(writeMutex);
  platform::removeTempFiles(path);
  // Whole or not at all, and never over a file that another creator (or
  // the user) put there meanwhile.
  platform::FileWriteResult written = platform::createFile(path, kDefaultConfig, 0666);
  switch (written.stage) {
    case platform::FileWriteResult::Stage::done:
      consoleLine("[OK] Created default config file: " + path);
      break;
    case platform::FileWriteResult::Stage::exists:
      // A link to nowhere has the name, yet holds no file to read.
      if (platform::pathKind(path) == platform::PathKind::missing)
        fatal("Unable to create config file:" + written.error);
      break;
    case platform::FileWriteResult::Stage::create:
      fatal("Unable to create config file:" + written.error);
    case platform::FileWriteResult::Stage::write:
      fatal("Unable to write to config file:" + written.error);
  }
  return path;
}

std::optional<std::string> editConfig(const std::string& path, const ConfigMap& config,
                                      const std::vector<std::string>& order) {
  // A file that the player edits by hand keeps its order, and a map alone
  // gives the same file every time rather than the hash table's order.
  std::vector<const ConfigMap::value_type*> lines;
  lines.reserve(config.size());
  std::unordered_set<std::string_view> placed;
  for (const std::string& key : order) {
    auto found = config.find(key);
    if (found != config.end() && placed.insert(found->first).second) lines.push_back(&*found);
  }
  const std::size_t ordered = lines.size();
  for (const auto& entry : config)
    if (!placed.contains(entry.first)) lines.push_back(&entry);
  std::sort(lines.begin() + static_cast<std::ptrdiff_t>(ordered), lines.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });

  std::string text;
  for (const auto* line : lines) {
    // Every line holds at least its "=", so only the first finds no text.
    if (!text.empty()) text += '\n';
    text += line->first;
    text += '=';
    text += line->second;
  }
  std::lock_guard lock(writeMutex);
  platform::removeTempFiles(path);
  return platform::replaceFile(path, text, 0644);
}

ConfigUpdate updateConfig(const std::string& path, const ConfigMap& changes,
                          const std::vector<std::string>& removals) {
  // Guards the read, change and rewrite of the file, so that no caller's
  // change is lost to another's.
  static std::mutex rewriteMutex;
  std::lock_guard lock(rewriteMutex);
  ConfigUpdate update;
  update.read = readConfigFile(path);
  if (update.read.error) return update;
  update.config = std::move(update.read.config);
  update.read.config.clear();
  std::vector<std::string> order = std::move(update.read.order);
  update.read.order.clear();
  for (const std::string& key : removals) update.config.erase(key);
  for (const auto& [key, value] : changes) update.config[key] = value;
  update.error = editConfig(path, update.config, order);
  return update;
}

std::optional<std::string> storeConfigValue(const std::string& key, const std::string& value) {
  ConfigUpdate update = updateConfig(GetConfigFilePath(std::string(kConfigFolder)), {{key, value}});
  if (update.read.error) fatal(*update.read.error);
  return update.error;
}

}  // namespace posebridge
