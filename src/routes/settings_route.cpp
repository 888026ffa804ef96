#include "routes/settings_route.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/config.h"
#include "config/network_values.h"
#include "server/json.h"
#include "server/url.h"

namespace posebridge {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// What the page shows, under the page's names: absent keys as empty text.
void replySettings(ResponseWriter& writer, const std::string& path, const ConfigMap& config) {
  std::string json = "{";
  auto member = [&](std::string_view name, const std::string& value) {
    if (json.size() > 1) json += ',';
    json += jsonString(name);
    json += ':';
    json += jsonString(value);
  };
  member("host", configValue(config, "host"));
  member("port", configValue(config, "port"));
  member("trackirPath", configValue(config, "trackir_path"));
  member("opentrackPath", configValue(config, "opentrack_path"));
  member("configFile", path);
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
  std::optional<std::string> host, port;
  std::optional<std::string> refusal;  // the whole reply text
};

// The form's host and port, each its first value; other fields are not
// settings the page may change and are passed over.
SettingsForm parseForm(std::string_view body) {
  SettingsForm form;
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
    std::optional<std::string>* slot = *name == "host"   ? &form.host
                                       : *name == "port" ? &form.port
                                                         : nullptr;
    if (slot != nullptr && !*slot) *slot = std::move(*value);
  }
  if (!form.host && !form.port) form.refusal = "Invalid form: give a host, a port or both";
  return form;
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
  ConfigMap changes;
  if (form.host) {
    // The host is stored as written: the start brackets a bare IPv6 address
    // itself.
    HostValue host = checkHost(*form.host);
    if (host.refusal) {
      replyError(writer, 400, "Invalid host: " + *host.refusal);
      return;
    }
    changes["host"] = *form.host;
  }
  if (form.port) {
    PortValue port = checkPort(*form.port);
    if (port.refusal) {
      replyError(writer, 400, "Invalid port: " + *port.refusal);
      return;
    }
    changes["port"] = port.text;
  }

  std::string path = GetConfigFilePath(std::string(kConfigFolder));
  ConfigUpdate update = updateConfig(path, changes);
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
