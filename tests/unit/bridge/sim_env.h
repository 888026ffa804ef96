#pragma once

#include <filesystem>
#include <string>

#include "support/test_system.h"

// Raw x, y, z, yaw, pitch, roll that the stand-in library returns here.
inline constexpr const char* kSimRaw = "327.55,100,-0,16383,100,-0";

// The build's folder of stand-ins. The Windows build names it from the test
// program's own folder, so that the programs still find it once copied
// elsewhere with the build (to a Windows machine).
inline std::string simFolder() {
  const std::filesystem::path folder = posebridge::test_support::fsPath(POSEBRIDGE_SIM_DIR);
  if (folder.is_absolute()) return posebridge::test_support::utf8Path(folder);
  return posebridge::test_support::utf8Path(
      posebridge::test_support::fsPath(posebridge::test_support::programFolder()) / folder);
}

// A folder of the stand-ins by its name, with the system's separator.
inline std::string simFolder(const std::string& name) {
  return posebridge::test_support::utf8Path(posebridge::test_support::fsPath(simFolder()) /
                                            posebridge::test_support::fsPath(name));
}

// The stand-in's call log, one per test process.
inline std::string simLogPath() {
  return posebridge::test_support::utf8Path(
      std::filesystem::temp_directory_path() /
      posebridge::test_support::fsPath("posebridge-bridge-unit-" +
                                       std::to_string(posebridge::test_support::processId()) +
                                       ".log"));
}
