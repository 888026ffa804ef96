#pragma once

#include <unistd.h>

#include <string>

// Raw x, y, z, yaw, pitch, roll that the stand-in library returns here.
inline constexpr const char* kSimRaw = "327.55,100,-0,16383,100,-0";

// The stand-in's call log, one per test process.
inline std::string simLogPath() {
  return "/tmp/posebridge-bridge-unit-" + std::to_string(getpid()) + ".log";
}
