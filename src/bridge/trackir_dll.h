#pragma once

// The binding to NaturalPoint's TrackIR client library, NPClient64.dll: its
// two records, its ten entry points and the calls the bridge makes.

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/log.h"

#ifndef POSEBRIDGE_TRACKIR_DEBUG
#define POSEBRIDGE_TRACKIR_DEBUG 0
#endif

namespace posebridge {

// Traces the library calls when the program is built with
// POSEBRIDGE_TRACKIR_DEBUG=1. Nothing sets it at run time.
inline constexpr bool kTrackIRDebug = POSEBRIDGE_TRACKIR_DEBUG != 0;

// The record's status word while TrackIR's mouse emulation uses the device
// and no head pose comes: NPSTATUS_REMOTEDISABLED in the SDK.
inline constexpr std::uint16_t kStatusMouseEmulation = 1;

// One pose as NP_GetData fills it: 56 little-endian bytes. The rotations count
// 16383 for 180 degrees.
struct TrackIR6DOFData {
  static constexpr std::size_t kSize = 56;
  unsigned char bytes[kSize] = {};

  // 0 while TrackIR sends head poses (NPSTATUS_REMOTEACTIVE);
  // kStatusMouseEmulation while its mouse emulation has the device.
  std::uint16_t GetStatus() const {
    std::uint16_t status;
    std::memcpy(&status, bytes, sizeof status);
    return status;
  }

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

// A call of the library that TrackIR answered with a non-zero code.
struct TrackIRRefusal {
  const char* call;  // "NP_RequestData"
  std::uintptr_t code;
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

  // Each gives the library's result code: 0 when it went well.
  std::uintptr_t NP_GetSignature(TrackIRSignatureData& signature) const;
  std::uintptr_t NP_RegisterWindowHandle() const;
  std::uintptr_t NP_RequestData(std::uint16_t mask) const;
  std::uintptr_t NP_RegisterProgramProfileID() const;
  std::uintptr_t NP_StopCursor() const;
  std::uintptr_t NP_StartDataTransmission() const;
  // `record` as the library filled it; read it only when the code is 0.
  std::uintptr_t NP_GetData(TrackIR6DOFData& record) const;
  std::uintptr_t NP_UnregisterWindowHandle() const;

  // Declared for completeness; nothing in the program calls them.
  std::uintptr_t NP_StartCursor() const;
  std::uintptr_t NP_StopDataTransmission() const;
  void Stop() const;

  // Registers this client with the running TrackIR software and starts the
  // data transmission. Gives the first call that TrackIR answered with a
  // code other than 0, and stops there.
  std::optional<TrackIRRefusal> Start() const;
  // Start without asking for the signature: what a run repeats once TrackIR
  // runs again.
  std::optional<TrackIRRefusal> registerClient() const;
};

// "TrackIR answered error 1 (NP_ERR_DEVICE_NOT_PRESENT) to NP_RequestData".
std::string refusalText(const TrackIRRefusal& refusal);

struct NewTrackIRDLLResult {
  std::optional<TrackIRDLL> dll;  // absent when the library could not be loaded
  std::string error;              // "Failed to load <path>: <reason>" then
};

// Loads NPClient64.dll from `folder` and looks up its ten entry points. A
// missing entry point throws std::runtime_error naming it and the path. The
// library is never released.
NewTrackIRDLLResult NewTrackIRDLL(std::uintptr_t windowHandle, std::int64_t profileID,
                                  const std::string& folder);

// The SDK's name for a result code ("NP_ERR_NO_DATA"), "unknown code" for a
// code the SDK doesn't name.
std::string_view npResultName(std::uintptr_t code);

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
