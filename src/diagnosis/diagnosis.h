#pragma once

// What stands between the poses and the game, beyond the bridge's own
// link: who listens at the configured destination, and which head tracker
// a game started now will load. Each reading asks the system anew, only
// when asked, never on the pose path.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "diagnosis/destination.h"
#include "platform/udp_listeners.h"
#include "programs/head_tracker.h"

namespace posebridge {

struct ListenersReading {
  std::string destination;            // "host:port" as configured
  std::optional<std::uint16_t> port;  // the port looked at; none when it is no port
  DestinationPlace place = DestinationPlace::unknown;
  // Who listens at the port, while the destination is this PC and the
  // system's table could be read.
  std::optional<std::vector<platform::UdpListener>> listeners;
  std::optional<std::string> error;  // why there is no list, other than another PC
};

// One of the keys through which games find their head tracker.
struct HeadTrackerReading {
  std::optional<std::string> folder;  // the key's folder as written; none when it is missing
  HeadTrackerOwner owner = HeadTrackerOwner::none;
  // Each of the key's libraries and whether it is in the folder; empty
  // without a folder.
  std::vector<std::pair<std::string, bool>> libraries;
  std::optional<std::string> error;  // the key is there but can't be read
};

struct GamesReading {
  HeadTrackerReading npclient, freetrack;
};

struct Diagnosis {
  ListenersReading listeners;
  std::optional<GamesReading> games;  // none where there is no registry (Linux)
};

// The configuration that the next start would use: the file's, or the
// defaults that a start writes when there is none.
struct DiagnosedConfig {
  ConfigMap config;
  std::optional<std::string> error;  // the file is there but can't be read
};
DiagnosedConfig configForDiagnosis();

ListenersReading readListeners(const std::string& host, const std::string& port);

// Both keys, read only, held against `opentrack_path` and `trackir_path`.
std::optional<GamesReading> readGames(const ConfigMap& config);

// Everything above, for the configured destination.
Diagnosis diagnose(const ConfigMap& config);

}  // namespace posebridge
