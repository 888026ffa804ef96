#include "routes/settings_route.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/network_values.h"
#include "server/json.h"
#include "server/url.h"

namespace posebridge {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// What the page shows, under the page's names: absent keys as empty text,
// absent switches as off, an absent language as Russian.
void replySettings(ResponseWriter& writer, const std::string& path, const ConfigMap& config) {
  std::string json = "{";
  auto member = [&](std::string_view name, std::string_view jsonValue) {
    if (json.size() > 1) json += ',';
    json += jsonString(name);
    json += ':';
    json += jsonValue;
  };
  auto text = [&](std::string_view name, const std::string& value) {
    member(name, jsonString(value));
  };
  auto flag = [&](std::string_view name, std::string_view key) {
    member(name, configSwitch(config, key) ? "true" : "false");
  };
  text("host", configValue(config, "host"));
  text("port", configValue(config, "port"));
  text("trackirPath", configValue(config, "trackir_path"));
  text("opentrackPath", configValue(config, "opentrack_path"));
  flag("autostart", kAutostartKey);
  flag("keepRunning", kKeepRunningKey);
  text("language", configLanguage(config));
  text("configFile", path);
  json += '}';
  writer.setHeader("Content-Type", "application/json");
  writer.setHeader("Cache-Control", "no-store");
  writer.write(json);
}

// A file that can't be read is the page's to show, not a reason to end the
// program: the player may be looking at the settings to mend it.
void replyReadFailure(ResponseWriter& writer, const ConfigFileRead& read) {
  if (read.missing) {
    writer.setStatus(404);
    return;
  }
  replyError(writer, 500, "Failed to read config file: " + *read.error);
}

bool isFormType(std::optional<std::string_view> contentType) {
  if (!contentType) return false;
  std::string_view type = contentType->substr(0, contentType->find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return equalsIgnoringCase(type, kFormType);
}

struct SettingsForm {
  std::optional<std::string> host, port, autostart, keepRunning, language;
  std::optional<std::string> refusal;  // the whole reply text
};

// The form's settings, each its first value; other fields are not settings
// the page may change and are passed over.
SettingsForm parseForm(std::string_view body) {
  SettingsForm form;
  const std::pair<std::string_view, std::optional<std::string> SettingsForm::*> fields[] = {
      {"host", &SettingsForm::host},
      {"port", &SettingsForm::port},
      {kAutostartKey, &SettingsForm::autostart},
      {kKeepRunningKey, &SettingsForm::keepRunning},
      {kLanguageKey, &SettingsForm::language},
  };
  bool any = false;
  while (!body.empty()) {
    std::string_view pair = body.substr(0, body.find('&'));
    body.remove_prefix(std::min(body.size(), pair.size() + 1));
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    std::optional<std::string> name = unescapeQueryComponent(pair.substr(0, equals));
    std::optional<std::string> value = unescapeQueryComponent(
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!name || !value) {
      form.refusal = "Invalid form: a field holds a broken percent escape";
      return form;
    }
    for (const auto& [field, member] : fields) {
      std::optional<std::string>& slot = form.*member;
      if (*name != field || slot) continue;
      slot = std::move(*value);
      any = true;
    }
  }
  if (!any) form.refusal = "Invalid form: give a setting to change";
  return form;
}

// What a form's value does to the file: a key to set, or one to remove.
struct ConfigChanges {
  ConfigMap set;
  std::vector<std::string> remove;
};

// A switch is "1" in the file or not there at all, so that the default file
// stays as it is; "0" removes it. Gives the refusal's text, if any.
std::optional<std::string> switchChange(std::string_view key, const std::string& value,
                                        ConfigChanges& changes) {
  if (value == "1") {
    changes.set[std::string(key)] = "1";
  } else if (value == "0") {
    changes.remove.emplace_back(key);
  } else {
    return "Invalid " + std::string(key) + ": it must be 1 or 0";
  }
  return std::nullopt;
}

void changeSettings(ResponseWriter& writer, const Request& request) {
  if (!isFormType(request.header("Content-Type"))) {
    replyError(writer, 415, "Send the settings as " + std::string(kFormType));
    return;
  }
  if (request.body.size() > kMaxSettingsForm) {
    replyError(writer, 413,
               "The form is longer than " + std::to_string(kMaxSettingsForm) + " bytes");
    return;
  }
  SettingsForm form = parseForm(request.body);
  if (form.refusal) {
    replyError(writer, 400, *form.refusal);
    return;
  }

  // Every value is checked before the file is touched.
  ConfigChanges changes;
  if (form.host) {
    // The host is stored as written: the start brackets a bare IPv6 address
    // itself.
    HostValue host = checkHost(*form.host);
    if (host.refusal) {
      replyError(writer, 400, "Invalid host: " + *host.refusal);
      return;
    }
    changes.set["host"] = *form.host;
  }
  if (form.port) {
    PortValue port = checkPort(*form.port);
    if (port.refusal) {
      replyError(writer, 400, "Invalid port: " + *port.refusal);
      return;
    }
    changes.set["port"] = port.text;
  }
  for (const auto& [key, value] :
       {std::pair{kAutostartKey, &form.autostart}, std::pair{kKeepRunningKey, &form.keepRunning}}) {
    if (!*value) continue;
    if (auto refusal = switchChange(key, **value, changes)) {
      replyError(writer, 400, *refusal);
      return;
    }
  }
  if (form.language) {
    // Russian is what a file without the key reads as: choosing it removes
    // the key rather than write the default down.
    if (*form.language == "en") {
      changes.set[std::string(kLanguageKey)] = "en";
    } else if (*form.language == "ru") {
      changes.remove.emplace_back(kLanguageKey);
    } else {
      replyError(writer, 400, "Invalid language: it must be ru or en");
      return;
    }
  }

  std::string path = GetConfigFilePath(std::string(kConfigFolder));
  ConfigUpdate update = updateConfig(path, changes.set, changes.remove);
  if (update.read.error) {
    replyReadFailure(writer, update.read);
    return;
  }
  if (update.error) {
    replyError(writer, 500, "Failed to update config file: " + *update.error);
    return;
  }
  replySettings(writer, path, update.config);
}

}  // namespace

void settingsHandler(ResponseWriter& writer, const Request& request) {
  if (request.method == "POST") {
    changeSettings(writer, request);
    return;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    writer.setHeader("Allow", "GET, HEAD, POST");
    replyError(writer, 405, "Invalid request method");
    return;
  }
  std::string path = GetConfigFilePath(std::string(kConfigFolder));
  ConfigFileRead read = readConfigFile(path);
  if (read.error) {
    replyReadFailure(writer, read);
    return;
  }
  replySettings(writer, path, read.config);
}

}  // namespace posebridge
