#include "config/config.h"
#include "config/line_reader.h"
#include "lifetime/log.h"
#include "platform/files.h"

namespace posebridge {

std::string configValue(const ConfigMap& config, const std::string& key) {
  auto found = config.find(key);
  return found == config.end() ? std::string() : found->second;
}

ConfigMap ReadConfig(const std::string& path) {
  platform::FileContents contents = platform::readFile(path);
  if (contents.openError) fatal(*contents.openError);

  ConfigMap config;
  LineReader lines(contents, path);
  while (auto line = lines.next()) {
    size_t equals = line->find('=');
    // Exactly one "=": anything else (no "=", or a value holding one) is
    // not a setting.
    if (equals == std::string_view::npos || line->find('=', equals + 1) != std::string_view::npos)
      continue;
    config[std::string(line->substr(0, equals))] = std::string(line->substr(equals + 1));
  }
  if (lines.error()) fatal(*lines.error());
  return config;
}

std::string getConfigPath(const std::string& key) {
  std::string path = appDataConfigPath();
  platform::FileContents contents = platform::readFile(path);
  if (contents.openError) fatal("Error opening config file: " + *contents.openError);

  std::string prefix = key + "=";
  LineReader lines(contents, path);
  while (auto line = lines.next()) {
    if (line->starts_with(prefix)) return std::string(line->substr(prefix.size()));
  }
  if (lines.error()) fatal("Error reading config file: " + *lines.error());
  return {};
}

}  // namespace posebridge
