#include "diagnosis/diagnosis.h"

#include <string_view>

#include "config/network_values.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace posebridge {
namespace {

// The one test of a file that this reading makes.
bool fileThere(const std::string& path) {
  return platform::pathKind(path) == platform::PathKind::file;
}

HeadTrackerReading readKey(const HeadTrackerKey& key, const ConfigMap& config,
                           const platform::RegistryText& text) {
  HeadTrackerReading reading;
  reading.folder = text.value;
  reading.error = text.error;
  reading.owner = headTrackerOwner(text.value, configValue(config, "opentrack_path"),
                                   configValue(config, "trackir_path"));
  if (reading.owner == HeadTrackerOwner::none) return reading;
  const std::string folder = comparableFolder(*text.value);
  for (std::string_view library : key.libraries)
    reading.libraries.emplace_back(library, fileThere(folder + "\\" + std::string(library)));
  return reading;
}

}  // namespace

DiagnosedConfig configForDiagnosis() {
  ConfigFileRead read = readConfigFile(GetConfigFilePath(std::string(kConfigFolder)));
  if (read.missing) return {parseConfigText(kDefaultConfig), std::nullopt};
  return {std::move(read.config), read.error};
}

ListenersReading readListeners(const std::string& host, const std::string& port) {
  ListenersReading reading;
  // The questions a start asks first, so that the reading is of the
  // destination a start would send to.
  Destination destination = checkDestination(host, port);
  reading.destination = destination.shown;
  if (destination.refusal) {
    reading.error = destination.refusal;
    return reading;
  }
  reading.port = static_cast<std::uint16_t>(std::stoul(destination.port));
  LocatedDestination located = locateDestination(destination.host);
  reading.place = located.place;
  if (located.place != DestinationPlace::thisPC) {
    reading.error = located.error;
    return reading;
  }
  platform::UdpListenersLookup lookup = platform::udpListeners(*located.address, *reading.port);
  if (lookup.error) {
    reading.error = lookup.error;
    return reading;
  }
  reading.listeners = std::move(lookup.listeners);
  return reading;
}

std::optional<GamesReading> readGames(const ConfigMap& config) {
  auto read = [](const HeadTrackerKey& key) {
    return platform::readRegistryText(platform::RegistryRoot::currentUser,
                                      std::string(key.registryKey), std::string(kHeadTrackerValue));
  };
  platform::RegistryText npclient = read(kNPClientKey);
  if (!npclient.available) return std::nullopt;
  return GamesReading{readKey(kNPClientKey, config, npclient),
                      readKey(kFreetrackKey, config, read(kFreetrackKey))};
}

Diagnosis diagnose(const ConfigMap& config) {
  Diagnosis diagnosis;
  diagnosis.listeners = readListeners(configValue(config, "host"), configValue(config, "port"));
  diagnosis.games = readGames(config);
  return diagnosis;
}

}  // namespace posebridge
