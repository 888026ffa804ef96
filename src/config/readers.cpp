#include <string_view>
#include <utility>

#include "base/log.h"
#include "config/config.h"
#include "config/line_reader.h"
#include "platform/files.h"

namespace posebridge {
namespace {

ByteSource fileSource(platform::FileReader& file) {
  return [&file](char* buffer, std::size_t size) { return file.read(buffer, size); };
}

// Exactly one "=": anything else (no "=", or a value holding one) is not a
// setting. The last line of a key wins; the order is that of first lines.
void addSetting(ConfigFileRead& read, std::string_view line) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos || line.find('=', equals + 1) != std::string_view::npos) return;
  std::string key(line.substr(0, equals));
  auto [entry, added] = read.config.insert_or_assign(key, std::string(line.substr(equals + 1)));
  if (added) read.order.push_back(std::move(key));
}

}  // namespace

std::string configValue(const ConfigMap& config, const std::string& key) {
  auto found = config.find(key);
  return found == config.end() ? std::string() : found->second;
}

bool configSwitch(const ConfigMap& config, std::string_view key) {
  auto found = config.find(std::string(key));
  return found != config.end() && found->second == "1";
}

std::string configLanguage(const ConfigMap& config) {
  return configValue(config, std::string(kLanguageKey)) == "en" ? "en" : "ru";
}

ConfigFileRead readConfigFile(const std::string& path) {
  ConfigFileRead read;
  platform::FileReader file(path);
  if (file.openError()) {
    read.missing = platform::pathKind(path) == platform::PathKind::missing;
    read.error = file.openError();
    return read;
  }
  LineReader lines(fileSource(file), path);
  while (auto line = lines.next()) addSetting(read, *line);
  if (lines.error()) {
    // The pairs read before the fault are not used.
    read.config.clear();
    read.order.clear();
    read.error = lines.error();
  }
  return read;
}

ConfigMap parseConfigText(std::string_view text) {
  ConfigFileRead read;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    addSetting(read, line);
  }
  return std::move(read.config);
}

ConfigMap ReadConfig(const std::string& path) {
  ConfigFileRead read = readConfigFile(path);
  if (read.error) fatal(*read.error);
  return std::move(read.config);
}

ConfigPathLookup lookupConfigPath(const std::string& key) {
  std::string path = appDataConfigPath();
  platform::FileReader file(path);
  if (file.openError()) {
    // Asked after the failed open, so a file that appears in between ends
    // the program with the open's error rather than passing for missing.
    if (platform::pathKind(path) == platform::PathKind::missing) return {{}, file.openError()};
    fatal("Error opening config file: " + *file.openError());
  }

  std::string prefix = key + "=";
  LineReader lines(fileSource(file), path);
  while (auto line = lines.next()) {
    if (line->starts_with(prefix)) return {std::string(line->substr(prefix.size())), {}};
  }
  if (lines.error()) fatal("Error reading config file: " + *lines.error());
  return {};
}

std::string getConfigPath(const std::string& key) {
  ConfigPathLookup lookup = lookupConfigPath(key);
  if (lookup.missing) fatal("Error opening config file: " + *lookup.missing);
  return lookup.value;
}

}  // namespace posebridge
