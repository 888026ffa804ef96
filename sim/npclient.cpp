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
//   NPSIM_CONTROL=FILE               switches read from FILE while the
//                                    library runs (see Control below)
//   NPSIM_WATCH=0                    never minds the stand-in TrackIR5.exe
//
// Once it has seen the stand-in TrackIR5.exe of its folder run, the library
// answers every call with 1 (NP_ERR_DEVICE_NOT_PRESENT) while that process
// is gone, as a client library whose TrackIR has closed; and after TrackIR
// came back it renews no record until NP_StartDataTransmission is called
// again, since the new TrackIR knows nothing of the client.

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

using Clock = std::chrono::steady_clock;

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
  std::string controlFile;
  bool watch = true;  // mind the stand-in TrackIR5.exe
  std::string readyFile;
};

// NPSIM_CONTROL's file, one switch a line:
//   status N                  the record's status word is N (1: TrackIR's
//                             mouse emulation has the device)
//   freeze SECONDS            the record is not renewed for SECONDS
//   getdata CODE SECONDS      NP_GetData returns CODE for SECONDS and fills
//                             nothing
//   raw x,y,z,yaw,pitch,roll  fixed raw values, as NPSIM_RAW
// The file is read at most every 100 ms, and its switches take effect each
// time its content changes: the times count from then.
struct Control {
  std::uint16_t status = 0;
  Clock::time_point frozenUntil{};
  Clock::time_point failingUntil{};
  int failCode = 0;
  bool fixedRaw = false;
  float raw[6] = {};
};

// The stand-in TrackIR5.exe as the library last saw it.
struct Presence {
  long seen = 0;  // its process id, once it was seen running
  bool gone = false;
  bool transmitting = true;  // false from TrackIR's loss to the next transmission start
};

constexpr auto kLookEvery = std::chrono::milliseconds(100);

std::mutex gLogMutex;
std::mutex gStateMutex;  // the control and the presence, and their look times
Control gControl;
std::string gControlContent;  // the file as last read
Presence gPresence;
Clock::time_point gLookedAt{};
std::atomic<unsigned long> gGetDataCalls{0};
std::atomic<unsigned long> gFailCalls{0};
const auto gLoadedAt = std::chrono::steady_clock::now();

bool parseRaw(float (&raw)[6], const char* text) {
  char* end = nullptr;
  for (int i = 0; i < 6; ++i) {
    raw[i] = std::strtof(text, &end);
    if (end == text) return false;
    text = end;
    if (*text == ',') ++text;
  }
  return true;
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
    if (const char* raw = std::getenv("NPSIM_RAW")) s.fixedRaw = parseRaw(s.raw, raw);
    if (const char* fail = std::getenv("NPSIM_FAIL")) parseFail(s, fail);
    if (const char* log = std::getenv("NPSIM_LOG")) s.log = std::fopen(log, "a");
    if (const char* freeze = std::getenv("NPSIM_FREEZE")) s.freezeFile = freeze;
    if (const char* rate = std::getenv("NPSIM_RATE")) s.rate = std::max(0.0, std::atof(rate));
    if (const char* ready = std::getenv("NPSIM_READY")) s.readyFile = ready;
    if (const char* stamps = std::getenv("NPSIM_STAMPS"))
      s.stamps = mapStampFile(stamps, kStampSlots);
    if (const char* control = std::getenv("NPSIM_CONTROL")) s.controlFile = control;
    if (const char* watch = std::getenv("NPSIM_WATCH")) s.watch = std::strcmp(watch, "0") != 0;
    return s;
  }();
  return loaded;
}

std::string fileContent(const std::string& path) {
  std::string content;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return content;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    content.append(buffer, got);
  std::fclose(file);
  return content;
}

void applyControl(const std::string& content, Clock::time_point now) {
  gControl = Control{};
  gControlContent = content;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    start = end + 1;
    unsigned status = 0;
    double seconds = 0;
    int code = 0;
    char raw[256];
    auto after = [&](double s) {
      return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    if (std::sscanf(line.c_str(), "status %u", &status) == 1) {
      gControl.status = static_cast<std::uint16_t>(status);
    } else if (std::sscanf(line.c_str(), "freeze %lf", &seconds) == 1) {
      gControl.frozenUntil = after(seconds);
    } else if (std::sscanf(line.c_str(), "getdata %d %lf", &code, &seconds) == 2) {
      gControl.failCode = code;
      gControl.failingUntil = after(seconds);
    } else if (std::sscanf(line.c_str(), "raw %255s", raw) == 1) {
      gControl.fixedRaw = parseRaw(gControl.raw, raw);
    }
  }
}

void lookAtStandInTrackIR() {
  const long id = writtenTrackIRId();
  if (id > 0 && trackIRProcessRuns(id)) {
    // A TrackIR other than the one seen before knows nothing of this client.
    if (gPresence.seen != 0 && (gPresence.gone || id != gPresence.seen))
      gPresence.transmitting = false;
    gPresence.seen = id;
    gPresence.gone = false;
  } else if (gPresence.seen != 0) {
    gPresence.gone = true;
    gPresence.transmitting = false;
  }
}

// Looks at the control file and the stand-in TrackIR5.exe when it is time;
// the caller holds gStateMutex.
void lookAround(Clock::time_point now) {
  const Settings& s = settings();
  if (s.controlFile.empty() && !s.watch) return;
  if (gLookedAt != Clock::time_point{} && now - gLookedAt < kLookEvery) return;
  gLookedAt = now;
  if (!s.controlFile.empty()) {
    std::string content = fileContent(s.controlFile);
    if (content != gControlContent) applyControl(content, now);
  }
  if (s.watch) lookAtStandInTrackIR();
}

// Whether TrackIR is gone, as the client library would find it.
bool trackIRGone() {
  std::lock_guard lock(gStateMutex);
  lookAround(Clock::now());
  return gPresence.gone;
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

// What `name` answers: 1 (NP_ERR_DEVICE_NOT_PRESENT) while TrackIR is gone,
// unless the caller has asked that already, then NPSIM_FAIL's code.
int result(const char* name, bool askedIfGone = false) {
  const Settings& s = settings();
  if (!askedIfGone && trackIRGone()) return 1;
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
  const int code = result("NP_StartDataTransmission");
  if (code == 0) {
    std::lock_guard lock(gStateMutex);
    gPresence.transmitting = true;
  }
  return code;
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
  // Without switches or a TrackIR5.exe to mind, as in the benchmark, the
  // call costs no lock and no clock read of its own.
  Control control;
  bool transmitting = true;
  bool frozenByControl = false;
  if (!s.controlFile.empty() || s.watch) {
    const auto now = Clock::now();
    std::lock_guard lock(gStateMutex);
    lookAround(now);
    if (gPresence.gone) return 1;  // NP_ERR_DEVICE_NOT_PRESENT
    if (now < gControl.failingUntil) return gControl.failCode;
    control = gControl;
    transmitting = gPresence.transmitting;
    frozenByControl = now < control.frozenUntil;
  }
  static std::mutex lastRecordMutex;
  static PoseRecord lastRecord{};
  static unsigned long lastFrame = 0;
  std::lock_guard lock(lastRecordMutex);
  PoseRecord filled{};
  // Frames count from 1, so that the first call always finds a new one.
  const unsigned long frame = s.rate > 0 ? cameraFrame(s.rate) + 1 : call;
  filled.frame = static_cast<std::uint16_t>(frame);
  if (frozen(s) || frozenByControl || !transmitting || frame == lastFrame) {
    filled = lastRecord;
  } else if (control.fixedRaw || s.fixedRaw) {
    const float* raw = control.fixedRaw ? control.raw : s.raw;
    filled.tx = raw[0];
    filled.ty = raw[1];
    filled.tz = raw[2];
    filled.yaw = raw[3];
    filled.pitch = raw[4];
    filled.roll = raw[5];
  } else {
    fillMotion(filled);
  }
  filled.status = control.status;
  for (float& value : filled.padding) value = 1.0f;  // written, never read by clients
  if (s.stamps != nullptr) filled.tx = static_cast<float>(call % kStampSlots);
  lastRecord = filled;
  lastFrame = frame;
  std::memcpy(record, &filled, sizeof filled);
  int code = result("NP_GetData", true);
  if (s.stamps != nullptr) s.stamps[call % kStampSlots] = steadyNanoseconds();
  return code;
}
