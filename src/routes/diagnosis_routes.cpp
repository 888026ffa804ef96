#include "routes/diagnosis_routes.h"

#include "base/recent_lines.h"
#include "diagnosis/report.h"
#include "server/json.h"

namespace posebridge {
namespace {

// The reading routes answer GET and HEAD alone, and never from a cache:
// each reading is of its moment.
bool acceptReading(ResponseWriter& writer, const Request& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    writer.setHeader("Allow", "GET, HEAD");
    replyError(writer, 405, "Invalid request method");
    return false;
  }
  writer.setHeader("Cache-Control", "no-store");
  return true;
}

std::string optionalString(const std::optional<std::string>& text) {
  return text ? jsonString(*text) : "null";
}

std::string listenersJson(const ListenersReading& reading) {
  std::string json = "\"destination\": " + jsonString(reading.destination);
  json += ", \"port\": " + (reading.port ? std::to_string(*reading.port) : "null");
  json += ", \"thisPC\": ";
  json += reading.place == DestinationPlace::thisPC    ? "true"
          : reading.place == DestinationPlace::otherPC ? "false"
                                                       : "null";
  json += ", \"listeners\": ";
  if (!reading.listeners) {
    json += "null";
  } else {
    json += '[';
    for (const platform::UdpListener& listener : *reading.listeners) {
      if (json.back() != '[') json += ", ";
      json += "{\"pid\": " + std::to_string(listener.pid) +
              ", \"name\": " + optionalString(listener.name) + "}";
    }
    json += ']';
  }
  json += ", \"listenersError\": " + optionalString(reading.error);
  return json;
}

std::string headTrackerJson(const HeadTrackerReading& reading) {
  std::string json = "{\"path\": " + optionalString(reading.folder);
  json += ", \"owner\": " + jsonString(ownerName(reading.owner));
  json += ", \"files\": ";
  if (reading.libraries.empty()) {
    json += "null";
  } else {
    json += '{';
    for (const auto& [library, there] : reading.libraries) {
      if (json.back() != '{') json += ", ";
      json += jsonString(library);
      json += there ? ": true" : ": false";
    }
    json += '}';
  }
  json += ", \"error\": " + optionalString(reading.error);
  json += '}';
  return json;
}

}  // namespace

std::string diagnosisJson(const Diagnosis& diagnosis) {
  std::string json = "{";
  json += listenersJson(diagnosis.listeners);
  json += ", \"games\": ";
  if (!diagnosis.games) {
    json += "null";
  } else {
    json += "{\"npclient\": " + headTrackerJson(diagnosis.games->npclient);
    json += ", \"freetrack\": " + headTrackerJson(diagnosis.games->freetrack);
    json += '}';
  }
  json += '}';
  return json;
}

void reportDiagnosis(ResponseWriter& writer, const Request& request) {
  if (!acceptReading(writer, request)) return;
  DiagnosedConfig read = configForDiagnosis();
  if (read.error) {
    replyError(writer, 500, "Failed to read config file: " + *read.error);
    return;
  }
  writer.setHeader("Content-Type", "application/json");
  writer.write(diagnosisJson(diagnose(read.config)));
}

void reportLog(ResponseWriter& writer, const Request& request) {
  if (!acceptReading(writer, request)) return;
  writer.setHeader("Content-Type", "text/plain; charset=utf-8");
  writer.write(formatLines(recentLines().last()));
}

void reportReport(ResponseWriter& writer, const Request& request) {
  if (!acceptReading(writer, request)) return;
  writer.setHeader("Content-Type", "text/plain; charset=utf-8");
  writer.write(formatReport(reportParts()));
}

}  // namespace posebridge
