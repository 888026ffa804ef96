// A stand-in for NaturalPoint's NPClient64.dll, built from this source for
// Linux (an ELF shared object under the same file name) and for Windows. It
// exports the ten functions the bridge looks up, with the vendor's call
// forms, and writes a 68-byte record through NP_GetData's address, as the
// real library does.
//
// By default the pose is a smooth, plausible head motion. Environment
// variables change that for tests:
//   NPSIM_RAW=x,y,z,yaw,pitch,roll   fixed raw values (floats, as strtof reads)
//   NPSIM_FAIL=NAME=CODE[@N]         NAME returns CODE, from its Nth call on
//                                    (first call when @N is left out)
//   NPSIM_LOG=FILE                   appends "NAME ARG" per call, in order
//   NPSIM_STAMPS=FILE                benchmark mode: raw x counts the calls
//                                    of NP_GetData, and the steady clock's
//                                    time of each return is stored in FILE
//                                    as a 64-bit value at offset 8 * count
//   NPSIM_FREEZE=FILE                while FILE exists, the record is not
//                                    renewed: its frame signature and pose
//                                    stay as they last were, as when
//                                    tracking is paused
//   NPSIM_RATE=N                     the record is renewed N times a second,
//                                    as TrackIR's camera does (about 120),
//                                    instead of at every call
//   NPSIM_READY=FILE                 every call answers 1 (not running)
//                                    while FILE is not there: the stand-in
//                                    TrackIR5.exe writes it once its
//                                    software is up (trackir5_startup.h)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "npclient_os.h"

// The library exports every function of its own (the build leaves them all
// visible), so the vendor's names need only C linkage.
#define NPSIM_EXPORT extern "C"
// HWND on Windows: a pointer, and only logged here.
using WindowHandle = void*;

namespace {

// The vendor's pose record: status, frame signature and I/O data, six pose
// floats, nine further floats; 68 bytes.
struct PoseRecord {
  std::uint16_t status;
  std::uint16_t frame;
  std::uint32_t cksum;
  float roll, pitch, yaw;
  float tx, ty, tz;
  float padding[9];
};
static_assert(sizeof(PoseRecord) == 68, "the vendor's record is 68 bytes");

struct SignatureRecord {
  char dllSignature[200];
  char appSignature[200];
};
static_assert(sizeof(SignatureRecord) == 400, "two 200-byte texts");

constexpr std::size_t kStampSlots = 1 << 20;

struct Settings {
  bool fixedRaw = false;
  float raw[6] = {};  // x, y, z, yaw, pitch, roll
  std::string failName;
  int failCode = 0;
  unsigned long failFrom = 1;
  std::FILE* log = nullptr;
  std::uint64_t* stamps = nullptr;
  std::string freezeFile;
  double rate = 0;  // renewals a second; 0 renews at every call
  std::string readyFile;
};

std::mutex gLogMutex;
std::atomic<unsigned long> gGetDataCalls{0};
std::atomic<unsigned long> gFailCalls{0};
const auto gLoadedAt = std::chrono::steady_clock::now();

void parseRaw(Settings& settings, const char* text) {
  char* end = nullptr;
  for (int i = 0; i < 6; ++i) {
    settings.raw[i] = std::strtof(text, &end);
    if (end == text) return;
    text = end;
    if (*text == ',') ++text;
  }
  settings.fixedRaw = true;
}

void parseFail(Settings& settings, const char* text) {
  std::string setting(text);
  std::size_t equals = setting.find('=');
  if (equals == std::string::npos) return;
  settings.failName = setting.substr(0, equals);
  std::string rest = setting.substr(equals + 1);
  std::size_t at = rest.find('@');
  settings.failCode = std::atoi(rest.substr(0, at).c_str());
  if (at != std::string::npos) settings.failFrom = std::strtoul(rest.c_str() + at + 1, nullptr, 10);
}

const Settings& settings() {
  static const Settings loaded = [] {
    Settings s;
    if (const char* raw = std::getenv("NPSIM_RAW")) parseRaw(s, raw);
    if (const char* fail = std::getenv("NPSIM_FAIL")) parseFail(s, fail);
    if (const char* log = std::getenv("NPSIM_LOG")) s.log = std::fopen(log, "a");
    if (const char* freeze = std::getenv("NPSIM_FREEZE")) s.freezeFile = freeze;
    if (const char* rate = std::getenv("NPSIM_RATE")) s.rate = std::max(0.0, std::atof(rate));
    if (const char* ready = std::getenv("NPSIM_READY")) s.readyFile = ready;
    if (const char* stamps = std::getenv("NPSIM_STAMPS"))
      s.stamps = mapStampFile(stamps, kStampSlots);
    return s;
  }();
  return loaded;
}

void logCall(const char* name, const std::string& argument) {
  const Settings& s = settings();
  if (s.log == nullptr) return;
  std::lock_guard lock(gLogMutex);
  std::fprintf(s.log, "%s %s\n", name, argument.c_str());
  std::fflush(s.log);
}

std::string word(std::uintptr_t value) {
  return std::to_string(value);
}

std::string pointer(const void* address) {
  return address == nullptr ? "null" : "address";
}

// Whether TrackIR's software is up, by NPSIM_READY's file.
bool softwareUp(const Settings& s) {
  if (s.readyFile.empty()) return true;
  std::FILE* file = std::fopen(s.readyFile.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

int result(const char* name) {
  const Settings& s = settings();
  // NP_ERR_DEVICE_NOT_PRESENT, as the client library answers before
  // TrackIR's software is up.
  if (!softwareUp(s)) return 1;
  if (s.failName != name) return 0;
  unsigned long call = ++gFailCalls;
  return call >= s.failFrom ? s.failCode : 0;
}

float rawRotation(double degrees) {
  return static_cast<float>(degrees * 16383.0 / 180.0);
}
float rawTranslation(double centimetres) {
  return static_cast<float>(centimetres * 327.55);
}

void fillMotion(PoseRecord& record) {
  // Slow sines of different periods: looking around, nodding a little,
  // leaning now and then.
  constexpr double kTau = 6.283185307179586;
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - gLoadedAt).count();
  record.yaw = rawRotation(30.0 * std::sin(kTau * 0.13 * t));
  record.pitch = rawRotation(12.0 * std::sin(kTau * 0.21 * t + 1.0));
  record.roll = rawRotation(6.0 * std::sin(kTau * 0.17 * t + 2.0));
  record.tx = rawTranslation(3.0 * std::sin(kTau * 0.11 * t));
  record.ty = rawTranslation(2.0 * std::sin(kTau * 0.19 * t + 0.5));
  record.tz = rawTranslation(4.0 * std::sin(kTau * 0.07 * t + 1.5));
}

bool frozen(const Settings& s) {
  if (s.freezeFile.empty()) return false;
  std::FILE* file = std::fopen(s.freezeFile.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The camera's frames since the library was loaded. They fall on a fixed
// grid, as a camera's do, so that a caller polling faster sees each of them
// once whatever the phase of its calls.
unsigned long cameraFrame(double rate) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - gLoadedAt).count();
  return static_cast<unsigned long>(seconds * rate);
}

std::uint64_t steadyNanoseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

// Records travel as untyped pointers, as in the vendor's C interface.
NPSIM_EXPORT int NP_GetSignature(void* record) {
  auto* signature = static_cast<SignatureRecord*>(record);
  logCall("NP_GetSignature", pointer(signature));
  if (signature != nullptr) {
    std::memset(signature, 0, sizeof *signature);
    std::snprintf(signature->dllSignature, sizeof signature->dllSignature,
                  "Posebridge stand-in client library");
    std::snprintf(signature->appSignature, sizeof signature->appSignature,
                  "Posebridge stand-in tracker");
  }
  return result("NP_GetSignature");
}

NPSIM_EXPORT int NP_RegisterWindowHandle(WindowHandle window) {
  logCall("NP_RegisterWindowHandle", word(reinterpret_cast<std::uintptr_t>(window)));
  return result("NP_RegisterWindowHandle");
}

NPSIM_EXPORT int NP_UnregisterWindowHandle() {
  logCall("NP_UnregisterWindowHandle", "");
  return result("NP_UnregisterWindowHandle");
}

NPSIM_EXPORT int NP_RegisterProgramProfileID(unsigned short profile) {
  logCall("NP_RegisterProgramProfileID", word(profile));
  return result("NP_RegisterProgramProfileID");
}

NPSIM_EXPORT int NP_RequestData(unsigned short mask) {
  logCall("NP_RequestData", word(mask));
  return result("NP_RequestData");
}

NPSIM_EXPORT int NP_StopCursor() {
  logCall("NP_StopCursor", "");
  return result("NP_StopCursor");
}

#ifndef NPSIM_OMIT_START_CURSOR
NPSIM_EXPORT int NP_StartCursor() {
  logCall("NP_StartCursor", "");
  return result("NP_StartCursor");
}
#endif

NPSIM_EXPORT int NP_StartDataTransmission() {
  logCall("NP_StartDataTransmission", "");
  return result("NP_StartDataTransmission");
}

NPSIM_EXPORT int NP_StopDataTransmission() {
  logCall("NP_StopDataTransmission", "");
  return result("NP_StopDataTransmission");
}

NPSIM_EXPORT int NP_GetData(void* record) {
  const Settings& s = settings();
  logCall("NP_GetData", pointer(record));
  unsigned long call = ++gGetDataCalls;
  if (record == nullptr) return 3;  // INVALID_ARG
  static std::mutex lastRecordMutex;
  static PoseRecord lastRecord{};
  static unsigned long lastFrame = 0;
  std::lock_guard lock(lastRecordMutex);
  PoseRecord filled{};
  // Frames count from 1, so that the first call always finds a new one.
  const unsigned long frame = s.rate > 0 ? cameraFrame(s.rate) + 1 : call;
  filled.frame = static_cast<std::uint16_t>(frame);
  if (frozen(s) || frame == lastFrame) {
    filled = lastRecord;
  } else if (s.fixedRaw) {
    filled.tx = s.raw[0];
    filled.ty = s.raw[1];
    filled.tz = s.raw[2];
    filled.yaw = s.raw[3];
    filled.pitch = s.raw[4];
    filled.roll = s.raw[5];
  } else {
    fillMotion(filled);
  }
  for (float& value : filled.padding) value = 1.0f;  // written, never read by clients
  if (s.stamps != nullptr) filled.tx = static_cast<float>(call % kStampSlots);
  lastRecord = filled;
  lastFrame = frame;
  std::memcpy(record, &filled, sizeof filled);
  int code = result("NP_GetData");
  if (s.stamps != nullptr) s.stamps[call % kStampSlots] = steadyNanoseconds();
  return code;
}
