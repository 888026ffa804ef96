#pragma once

// config.cfg: the program's only persisted state. Every operation opens the
// file anew; nothing is cached between uses.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace posebridge {

// Keys to values, one value per key, no order. Each read makes a fresh map
// that belongs to its caller alone.
using ConfigMap = std::unordered_map<std::string, std::string>;

// The value of `key`, or empty text when the key is absent.
std::string configValue(const ConfigMap& config, const std::string& key);

// The switches of Settings, stored as "1" or absent: the default file holds
// none of them, and a file without one reads as off.
inline constexpr std::string_view kAutostartKey = "autostart";
inline constexpr std::string_view kKeepRunningKey = "keep_running";
// Whether the switch `key` is on: its value is exactly "1".
bool configSwitch(const ConfigMap& config, std::string_view key);

// The page's language, "ru" or "en". Russian, the page's own, is never
// stored: absent (or anything but "en") reads as "ru".
inline constexpr std::string_view kLanguageKey = "language";
std::string configLanguage(const ConfigMap& config);

// The four default lines, 144 bytes, no carriage returns, no final line feed.
extern const std::string_view kDefaultConfig;

// The folder every caller passes to GetConfigFilePath / CreateAndLoadConfig.
inline constexpr std::string_view kConfigFolder = "Posebridge";

// The user configuration directory joined with `folder` and "config.cfg"
// under the platform's path rules. Ends the program with the fatal log when
// there is no user configuration directory.
std::string GetConfigFilePath(const std::string& folder);

// GetConfigFilePath for what the program does of itself rather than at a
// request (autostart, the watchdog's question): nothing when there is no
// user configuration directory, which then reads as no file.
std::optional<std::string> findConfigFilePath(const std::string& folder);

// Makes sure the folder and the file exist, writing the defaults (and a
// console line) only when the file is missing. The defaults appear whole or
// not at all, and never replace a file that appeared meanwhile. Gives
// GetConfigFilePath's path. Does not read the file. Ends the program with
// the fatal log when the folder or the file can't be made.
std::string CreateAndLoadConfig(const std::string& folder);

// Parses the file: lines with exactly one "=", the last line of a key wins,
// every other line is skipped. Ends the program with the fatal log when the
// file can't be opened or read, or holds a line over 65,535 bytes.
ConfigMap ReadConfig(const std::string& path);

// The settings of `text` as ReadConfig reads them from a file (a config.cfg
// that is not there yet reads as kDefaultConfig, say), except that no line
// is too long: the text is already in memory.
ConfigMap parseConfigText(std::string_view text);

struct ConfigFileRead {
  ConfigMap config;
  // The system says there is no such file; `error` holds the open's text.
  bool missing = false;
  // Why the file could not be read; `config` is then empty.
  std::optional<std::string> error;
  // The keys of `config` in the order of their first line in the file.
  std::vector<std::string> order;
};
// ReadConfig for callers that answer a failure themselves rather than end
// the program.
ConfigFileRead readConfigFile(const std::string& path);

// The user configuration directory followed directly by
// "<sep>Posebridge<sep>config.cfg", with no path rules applied. This is the
// path getConfigPath reads and the launch routes check for existence.
std::string appDataConfigPath();

// The rest of the first line of appDataConfigPath() that starts with
// key + "="; empty when no line does. Ends the program with the fatal log
// when the file can't be opened, or can't be read before a match.
std::string getConfigPath(const std::string& key);

struct ConfigPathLookup {
  std::string value;
  // The open error's text when the system says that there is no such file.
  std::optional<std::string> missing;
};
// getConfigPath for the launch routes, whose buttons the page offers before
// it has created the file: a file that does not exist is the caller's to
// report. Every other failure ends the program as in getConfigPath.
ConfigPathLookup lookupConfigPath(const std::string& key);

// Rewrites the whole file from `config`: one "key=value" line per entry,
// joined by line feeds, no final line feed. The keys named in `order` come
// first, in that order, then the others in ascending order. The new text replaces the old
// file in one step, so a failure leaves the old file whole. Gives the
// error's text, or nothing on success.
//
// Both writers first remove the temporary files that a write cut short by
// the end of the process left beside the file.
std::optional<std::string> editConfig(const std::string& path, const ConfigMap& config,
                                      const std::vector<std::string>& order = {});

struct ConfigUpdate {
  ConfigMap config;                  // what the file holds afterwards
  ConfigFileRead read;               // the read's failure, if any: nothing was written
  std::optional<std::string> error;  // the rewrite's failure
};
// Reads the file at `path`, sets every key of `changes`, removes every key
// of `removals` and rewrites it. The lines keep the file's order and new
// keys go last, so a key set and removed again leaves the file as it was.
// Overlapping updates run one after another, so none loses another's
// change. A file that is missing or can't be read is not written, and so
// not created.
ConfigUpdate updateConfig(const std::string& path, const ConfigMap& changes,
                          const std::vector<std::string>& removals = {});

// updateConfig of GetConfigFilePath's file with one key. Gives the rewrite's
// error. Ends the program with the fatal log when the file can't be found or
// read.
std::optional<std::string> storeConfigValue(const std::string& key, const std::string& value);

}  // namespace posebridge
