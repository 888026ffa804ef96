#pragma once

// The plain-text report that a player pastes when asking for help:
// everything the page knows, in one place and one order, with the user's
// and the PC's names left out.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/recent_lines.h"
#include "bridge/bridge.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/health_minutes.h"
#include "diagnosis/redaction.h"

namespace posebridge {

struct ProgramsReading {
  bool trackirRunning = false;
  std::size_t opentrackCopies = 0;
  std::optional<std::string> error;  // the process list can't be had
};

struct ReportParts {
  std::string version;  // Posebridge's
  std::string system;   // platform::systemVersion()
  std::string configFile;
  DiagnosedConfig config;
  bool configFileMissing = false;  // the defaults stand in for it
  ProgramsReading programs;
  BridgeStatus bridge;
  Diagnosis diagnosis;
  std::vector<HealthMinute> minutes;
  RecentLines::Snapshot log;
  Redaction redaction;
};

inline constexpr std::size_t kReportLimit = 64 * 1024;
inline constexpr std::size_t kReportLogLines = 200;

// The report: Posebridge's version, the system's, the configuration, the
// programs, the bridge's state and health, the diagnosis, the health of
// the last minutes and the log, in that order, redacted. Under `limit`
// bytes: the oldest log lines go first, and only then is the end cut.
std::string formatReport(const ReportParts& parts, std::size_t limit = kReportLimit);

// The report of this moment: the parts read from the program and the
// system, the last kReportLogLines log lines.
ReportParts reportParts();

}  // namespace posebridge
