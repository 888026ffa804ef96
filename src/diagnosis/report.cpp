#include "diagnosis/report.h"

#include <algorithm>
#include <map>

#include "platform/process.h"
#include "platform/system_info.h"
#include "programs/process_match.h"

#ifndef POSEBRIDGE_VERSION
#error "the build gives POSEBRIDGE_VERSION"
#endif

namespace posebridge {
namespace {

// A value that someone pasted a book into still leaves room for the rest.
constexpr std::size_t kValueLimit = 1024;

std::string shortened(const std::string& value) {
  if (value.size() <= kValueLimit) return value;
  std::size_t end = kValueLimit;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return value.substr(0, end) + "…";
}

void heading(std::string& text, const char* title) {
  text += "\n== ";
  text += title;
  text += " ==\n";
}

const char* receiverText(ReceiverState state) {
  switch (state) {
    case ReceiverState::listening:
      return "listening";
    case ReceiverState::notListening:
      return "nothing listens (the system said so)";
    case ReceiverState::unknown:
      break;
  }
  return "unknown";
}

void configSection(std::string& text, const ReportParts& parts) {
  heading(text, "Configuration");
  text += "File: " + parts.configFile;
  text += parts.configFileMissing ? " (none yet: a start writes the defaults below)\n" : "\n";
  if (parts.config.error) {
    text += "Cannot be read: " + *parts.config.error + "\n";
    return;
  }
  std::map<std::string, std::string> sorted(parts.config.config.begin(), parts.config.config.end());
  for (const auto& [key, value] : sorted) text += shortened(key) + "=" + shortened(value) + "\n";
}

void programsSection(std::string& text, const ProgramsReading& programs) {
  heading(text, "Programs");
  if (programs.error) {
    text += "Process list: " + *programs.error + "\n";
    return;
  }
  text += std::string("TrackIR 5: ") + (programs.trackirRunning ? "running" : "not running") + "\n";
  text += "opentrack: ";
  text += programs.opentrackCopies == 0 ? "not running"
          : programs.opentrackCopies == 1
              ? "running"
              : std::to_string(programs.opentrackCopies) + " copies running";
  text += "\n";
}

void bridgeSection(std::string& text, const BridgeStatus& bridge) {
  heading(text, "Bridge");
  if (!bridge.running) {
    text += "Stopped\n";
  } else {
    const RunHealthReading& health = bridge.health;
    text += "Running to " + bridge.destination + "\n";
    text += "Poses per second: " + std::to_string(health.posesPerSecond) + "\n";
    text += "TrackIR frames per second: " + std::to_string(health.trackirFramesPerSecond) + "\n";
    text += std::string("Receiver: ") + receiverText(health.receiver) + "\n";
    text += std::string("TrackIR: ") +
            (health.trackir == TrackIRState::stalled ? "renews no frame (stalled)" : "fresh") +
            "\n";
    text += "Sender: ";
    text += health.senderEnded ? "ended: " + health.senderError.value_or("") : "running";
    text += "\n";
  }
  if (bridge.startError) text += "Last start refused: " + *bridge.startError + "\n";
}

std::string listenerText(const platform::UdpListener& listener) {
  if (!listener.name) return "PID " + std::to_string(listener.pid);
  return *listener.name + " (PID " + std::to_string(listener.pid) + ")";
}

void headTrackerLine(std::string& text, const char* title, const HeadTrackerReading& key) {
  text += title;
  text += ": ";
  if (key.error) {
    text += "cannot be read: " + *key.error + "\n";
    return;
  }
  if (!key.folder) {
    text += "missing\n";
    return;
  }
  if (key.owner == HeadTrackerOwner::none) {
    text += "blank\n";
    return;
  }
  text += shortened(*key.folder);
  text += key.owner == HeadTrackerOwner::opentrack ? " (opentrack's)"
          : key.owner == HeadTrackerOwner::trackir ? " (TrackIR 5's)"
                                                   : " (another folder)";
  for (const auto& [library, there] : key.libraries)
    text += ", " + library + (there ? " present" : " missing");
  text += "\n";
}

void diagnosisSection(std::string& text, const Diagnosis& diagnosis) {
  heading(text, "Diagnosis");
  const ListenersReading& listeners = diagnosis.listeners;
  text += "Destination: " + listeners.destination;
  text += listeners.place == DestinationPlace::thisPC    ? " (this PC)\n"
          : listeners.place == DestinationPlace::otherPC ? " (another PC)\n"
                                                         : "\n";
  const std::string port = listeners.port ? std::to_string(*listeners.port) : "the port";
  if (listeners.listeners) {
    if (listeners.listeners->empty()) {
      text += "Listening at " + port + ": nothing\n";
    } else {
      text += "Listening at " + port + ": ";
      for (std::size_t i = 0; i < listeners.listeners->size(); ++i)
        text += (i ? ", " : "") + listenerText((*listeners.listeners)[i]);
      text += "\n";
    }
  } else if (listeners.place == DestinationPlace::otherPC) {
    text += "Listening at " + port + ": on another PC, which Posebridge can't see\n";
  } else {
    text += "Listening at " + port + ": unknown: " + listeners.error.value_or("") + "\n";
  }
  if (!diagnosis.games) {
    text += "Games' head tracker: not on this system (no registry)\n";
    return;
  }
  headTrackerLine(text, "Games' head tracker, NPClient Location", diagnosis.games->npclient);
  headTrackerLine(text, "FreeTrack games' head tracker, FreetrackClient",
                  diagnosis.games->freetrack);
}

void healthSection(std::string& text, const std::vector<HealthMinute>& minutes) {
  heading(text, "Health, the last 30 minutes, one line a minute");
  if (minutes.empty()) text += "No reading yet\n";
  for (const HealthMinute& minute : minutes) text += formatHealthMinute(minute) + "\n";
}

// `text` cut to `limit` bytes, never inside a character.
std::string cutTo(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string formatReport(const ReportParts& parts, std::size_t limit) {
  std::string head = "Posebridge report\n";
  head += "Posebridge " + parts.version + "\n";
  head += "System: " + parts.system + "\n";
  configSection(head, parts);
  programsSection(head, parts.programs);
  bridgeSection(head, parts.bridge);
  diagnosisSection(head, parts.diagnosis);
  healthSection(head, parts.minutes);
  head = redact(head, parts.redaction);

  const std::string logTitle =
      "\n== Log, the last " + std::to_string(kReportLogLines) + " lines ==\n";
  const std::string size =
      limit % 1024 == 0 ? std::to_string(limit / 1024) + " KB" : std::to_string(limit) + " bytes";
  const std::string cut = "\n[the report's end was cut to keep it under " + size + "]\n";
  // The newest log lines that fit, each redacted on its own: no name the
  // report hides spans two lines.
  std::vector<std::string> lines;
  std::size_t used = head.size() + logTitle.size();
  std::uint64_t dropped = parts.log.dropped;
  std::size_t kept = 0;
  for (auto line = parts.log.lines.rbegin(); line != parts.log.lines.rend(); ++line) {
    RecentLines::Snapshot one{{*line}, 0};
    std::string text = redact(formatLines(one), parts.redaction);
    // Room for the line that tells of the lines left out.
    const std::size_t note = 48;
    if (used + text.size() + note > limit) break;
    used += text.size();
    lines.push_back(std::move(text));
    ++kept;
  }
  dropped += parts.log.lines.size() - kept;
  std::string report = head + logTitle;
  if (dropped > 0) report += "… " + std::to_string(dropped) + " earlier lines dropped\n";
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) report += *line;
  if (report.size() > limit) report = cutTo(std::move(report), limit - cut.size()) + cut;
  return report;
}

ReportParts reportParts() {
  ReportParts parts;
  parts.version = POSEBRIDGE_VERSION;
  parts.system = platform::systemVersion();
  parts.configFile = GetConfigFilePath(std::string(kConfigFolder));
  parts.configFileMissing = readConfigFile(parts.configFile).missing;
  parts.config = configForDiagnosis();
  platform::CapturedRun list = platform::listProcesses();
  if (list.error) {
    parts.programs.error = *list.error;
  } else {
    parts.programs.trackirRunning = lineStartsWithImage(list.output, kTrackIRImage);
    parts.programs.opentrackCopies = countLinesStartingWithImage(list.output, kOpentrackImage);
  }
  parts.bridge = bridgeStatus();
  parts.diagnosis = diagnose(parts.config.config);
  parts.minutes = healthMinutes().minutes();
  parts.log = recentLines().last(kReportLogLines);
  parts.redaction =
      redactionFor(platform::userIdentity(), configValue(parts.config.config, "host"));
  return parts;
}

}  // namespace posebridge
