#pragma once

// The binding to NaturalPoint's TrackIR client library, NPClient64.dll: its
// two records, its ten entry points and the calls the bridge makes.

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include "base/log.h"

#ifndef POSEBRIDGE_TRACKIR_DEBUG
#define POSEBRIDGE_TRACKIR_DEBUG 0
#endif

namespace posebridge {

// Traces the library calls when the program is built with
// POSEBRIDGE_TRACKIR_DEBUG=1. Nothing sets it at run time.
inline constexpr bool kTrackIRDebug = POSEBRIDGE_TRACKIR_DEBUG != 0;

// One pose as NP_GetData fills it: 56 little-endian bytes. The rotations count
// 16383 for 180 degrees.
struct TrackIR6DOFData {
  static constexpr std::size_t kSize = 56;
  unsigned char bytes[kSize] = {};

  // TrackIR renews it with every new pose; it stays put while tracking is
  // paused, the clip is out of view or the software stops updating.
  std::uint16_t GetFrameSignature() const {
    std::uint16_t signature;
    std::memcpy(&signature, bytes + 2, sizeof signature);
    return signature;
  }

  float GetRoll() const { return floatAt(8); }
  float GetPitch() const { return floatAt(12); }
  float GetYaw() const { return floatAt(16); }
  float GetX() const { return floatAt(20); }
  float GetY() const { return floatAt(24); }
  float GetZ() const { return floatAt(28); }

 private:
  float floatAt(std::size_t offset) const {
    float value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  }
};

// The two signature texts that NP_GetSignature fills, 200 bytes each.
struct TrackIRSignatureData {
  static constexpr std::size_t kFieldSize = 200;
  char bytes[2 * kFieldSize] = {};

  // The whole field, zero bytes included.
  std::string GetDllSignature() const { return std::string(bytes, kFieldSize); }
  std::string GetAppSignature() const { return std::string(bytes + kFieldSize, kFieldSize); }
};

// The entry points of a loaded NPClient64.dll and what the client registers
// with TrackIR. Complete before anybody else sees it; read-only afterwards.
struct TrackIRDLL {
  std::uintptr_t NP_GetSignature_api = 0;
  std::uintptr_t NP_RegisterProgramProfileID_api = 0;
  std::uintptr_t NP_RequestData_api = 0;
  std::uintptr_t NP_StopCursor_api = 0;
  std::uintptr_t NP_StartCursor_api = 0;
  std::uintptr_t NP_StartDataTransmission_api = 0;
  std::uintptr_t NP_StopDataTransmission_api = 0;
  std::uintptr_t NP_GetData_api = 0;
  std::uintptr_t NP_UnregisterWindowHandle_api = 0;
  std::uintptr_t NP_RegisterWindowHandle_api = 0;
  std::int64_t trackirProfileID = 0;
  std::uintptr_t hWnd = 0;

  // Results that go through checkReturn end the process when they are not 0.
  TrackIRSignatureData NP_GetSignature() const;
  std::uintptr_t NP_RegisterWindowHandle() const;  // result not examined
  std::uintptr_t NP_RequestData(std::uint16_t mask) const;
  std::uintptr_t NP_RegisterProgramProfileID() const;  // result not examined
  std::uintptr_t NP_StopCursor() const;
  std::uintptr_t NP_StartDataTransmission() const;
  TrackIR6DOFData NP_GetData() const;

  // Declared for completeness; nothing in the program calls them.
  std::uintptr_t NP_StartCursor() const;
  std::uintptr_t NP_StopDataTransmission() const;
  std::uintptr_t NP_UnregisterWindowHandle() const;
  void Stop() const;

  // Registers this client with the running TrackIR software and starts the
  // data transmission.
  void Start() const;
};

struct NewTrackIRDLLResult {
  std::optional<TrackIRDLL> dll;  // absent when the library could not be loaded
  std::string error;              // "Failed to load <path>: <reason>" then
};

// Loads NPClient64.dll from `folder` and looks up its ten entry points. A
// missing entry point throws std::runtime_error naming it and the path. The
// library is never released.
NewTrackIRDLLResult NewTrackIRDLL(std::uintptr_t windowHandle, std::int64_t profileID,
                                  const std::string& folder);

// Gives `code` back when it is 0; otherwise the fatal log names it.
std::uintptr_t checkReturn(std::uintptr_t code);

// The library's name for a result code.
std::string npResultToString(std::uintptr_t code);

// The console window of this process, the handle registered with TrackIR.
std::uintptr_t initTrackIRConnection();

// One log line of the values separated by spaces, only in a debug build.
template <typename... Values>
void logprint([[maybe_unused]] const Values&... values) {
  if constexpr (kTrackIRDebug) {
    std::ostringstream message;
    const char* separator = "";
    ((message << separator << values, separator = " "), ...);
    logLine(message.str());
  }
}

}  // namespace posebridge
