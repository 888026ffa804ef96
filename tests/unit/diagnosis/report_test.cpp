#include "diagnosis/report.h"

#include <gtest/gtest.h>

#include <string>

#include "base/case_fold.h"

namespace posebridge {
namespace {

// Whether `needle` stands anywhere in `text`, without case.
bool holds(const std::string& text, const std::string& needle) {
  const std::u32string hay = foldCase(text).points, wanted = foldCase(needle).points;
  return hay.find(wanted) != std::u32string::npos;
}

ReportParts windowsParts() {
  ReportParts parts;
  parts.version = "1.1";
  parts.system = "Windows 11 (10.0.22631), 23H2";
  parts.configFile = "C:\\Users\\Иван Петров\\AppData\\Roaming\\Posebridge\\config.cfg";
  parts.config.config = {
      {"host", "game-pc"},
      {"port", "4242"},
      {"trackir_path", "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5"},
      {"opentrack_path", "c:\\users\\иван петров\\opentrack\\opentrack.exe"},
  };
  parts.programs = {true, 2, std::nullopt};
  parts.bridge.running = true;
  parts.bridge.destination = "game-pc:4242";
  parts.bridge.health.posesPerSecond = 163;
  parts.bridge.health.trackirFramesPerSecond = 120;
  parts.diagnosis.listeners.destination = "game-pc:4242";
  parts.diagnosis.listeners.port = 4242;
  parts.diagnosis.listeners.place = DestinationPlace::otherPC;
  GamesReading games;
  games.npclient = {"C:/Users/ИВАН ПЕТРОВ/opentrack/modules/",
                    HeadTrackerOwner::opentrack,
                    {{"NPClient64.dll", true}, {"NPClient.dll", true}},
                    std::nullopt};
  parts.diagnosis.games = games;
  HealthMinute minute;
  minute.readings = 12;
  parts.minutes = {minute};
  parts.log.lines = {
      {RecentLines::Clock::now(), "[OK] Opened connection on game-pc:4242 for OpenTrack"},
      {RecentLines::Clock::now(), "[FAIL] NPClient64.dll does not exist in: C:\\\\Users\\\\ИВАН~1"},
  };
  parts.redaction = {{"C:\\Users\\Иван Петров", "C:\\Users\\ИВАН~1"},
                     "C:\\Users\\[username]",
                     {"Иван Петров"},
                     {"DESKTOP-IVAN"},
                     "game-pc"};
  return parts;
}

TEST(Report, EveryPartInItsOrder) {
  const std::string report = formatReport(windowsParts());
  const char* parts[] = {
      "Posebridge 1.1\n",
      "System: Windows 11 (10.0.22631), 23H2\n",
      "== Configuration ==\n",
      "File: C:\\Users\\[username]\\AppData\\Roaming\\Posebridge\\config.cfg\n",
      "host=[host]\n",
      "opentrack_path=C:\\Users\\[username]\\opentrack\\opentrack.exe\n",
      "port=4242\n",
      "== Programs ==\n",
      "TrackIR 5: running\n",
      "opentrack: 2 copies running\n",
      "== Bridge ==\n",
      "Running to [host]:4242\n",
      "Poses per second: 163\n",
      "TrackIR frames per second: 120\n",
      "== Diagnosis ==\n",
      "Destination: [host]:4242 (another PC)\n",
      "Listening at 4242: on another PC, which Posebridge can't see\n",
      // One literal: two side by side in this list would read as a missing comma.
      "Games' head tracker, NPClient Location: C:\\Users\\[username]/opentrack/modules/ (opentrack's), NPClient64.dll present, NPClient.dll present\n",
      "FreeTrack games' head tracker, FreetrackClient: missing\n",
      "== Health, the last 30 minutes, one line a minute ==\n",
      " not running\n",
      "== Log, the last 200 lines ==\n",
      " [OK] Opened connection on [host]:4242 for OpenTrack\n",
      " [FAIL] NPClient64.dll does not exist in: C:\\Users\\[username]\n",
  };
  std::size_t from = 0;
  for (const char* part : parts) {
    std::size_t found = report.find(part, from);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << report;
    from = found + 1;
  }
  for (const char* hidden : {"Иван", "Петров", "ИВАН~1", "desktop-ivan", "game-pc"})
    EXPECT_FALSE(holds(report, hidden)) << hidden << "\n" << report;
}

TEST(Report, TheLogIsCutFirstAndTheOldestLinesFirst) {
  ReportParts parts = windowsParts();
  parts.log.lines.clear();
  parts.log.dropped = 7;
  for (int i = 0; i < 200; ++i)
    parts.log.lines.push_back(
        {RecentLines::Clock::now(), "line " + std::to_string(i) + " " + std::string(500, 'x')});
  const std::string report = formatReport(parts);
  EXPECT_LE(report.size(), kReportLimit);
  EXPECT_GT(report.size(), kReportLimit - 600) << "as many lines as fit";
  EXPECT_NE(report.find("== Health, the last 30 minutes"), std::string::npos);
  EXPECT_TRUE(report.ends_with(" line 199 " + std::string(500, 'x') + "\n"));
  const std::size_t firstKept = report.find(" line ", report.find("== Log"));
  const int first = std::stoi(report.substr(firstKept + 6));
  EXPECT_NE(report.find("… " + std::to_string(7 + first) + " earlier lines dropped\n"),
            std::string::npos);
  EXPECT_EQ(report.find(" line " + std::to_string(first - 1) + " "), std::string::npos);
}

// Only when the rest alone passes the limit is the end itself cut.
TEST(Report, TooLongEvenWithoutTheLogItsEndIsCut) {
  ReportParts parts = windowsParts();
  const std::string report = formatReport(parts, 600);
  EXPECT_LE(report.size(), 600u);
  EXPECT_TRUE(report.starts_with("Posebridge report\nPosebridge 1.1\n"));
  EXPECT_TRUE(report.ends_with("\n[the report's end was cut to keep it under 600 bytes]\n"))
      << report;
}

}  // namespace
}  // namespace posebridge
