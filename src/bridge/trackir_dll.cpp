#include "bridge/trackir_dll.h"

#include <array>
#include <stdexcept>

#include "config/trackir_folder.h"
#include "platform/console.h"
#include "platform/library.h"
#include "platform/stack_trace.h"

namespace posebridge {
namespace {

// The library's functions return a 32-bit result code. Each is called
// through the prototype of the library's public interface: records by
// pointer, the window handle as a pointer, profile and mask as 16-bit
// numbers, the rest without arguments. With one calling convention on x86-64
// the argument words are the same as with any other form, and calling through
// a function type other than the callee's would be undefined behaviour.
using NpResult = std::int32_t;
using EntryNoArguments = NpResult (*)();
using EntryPointer = NpResult (*)(void*);
using EntryNumber = NpResult (*)(unsigned short);

// The library fills a 68-byte record through the address given to NP_GetData
// (the 56 bytes the bridge reads, then three more floats), so the buffer has
// room to spare.
constexpr std::size_t kGetDataBufferSize = 128;

std::uintptr_t resultWord(NpResult result) {
  // The code as the machine word holds it: unsigned, upper half clear.
  return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(result));
}

template <typename Entry, typename... Arguments>
std::uintptr_t call(std::uintptr_t entry, Arguments... arguments) {
  return resultWord(reinterpret_cast<Entry>(entry)(arguments...));
}

constexpr std::array<const char*, 8> kResultNames = {
    "OK",
    "DEVICE_NOT_PRESENT",
    "UNSUPPORTED_OS",
    "INVALID_ARG",
    "DLL_NOT_FOUND",
    "NO_DATA",
    "INTERNAL_DATA",
    "We didn't shutdown properly last time. Restart TrackIR gui",
};

}  // namespace

std::string npResultToString(std::uintptr_t code) {
  if (code < kResultNames.size()) return kResultNames[code];
  return "Unknown error";
}

std::uintptr_t checkReturn(std::uintptr_t code) {
  if (code == 0) return code;
  fatal("DLL function returned an error value " + std::to_string(code) + ": " +
        npResultToString(code));
}

TrackIRSignatureData TrackIRDLL::NP_GetSignature() const {
  TrackIRSignatureData signature;
  checkReturn(call<EntryPointer>(NP_GetSignature_api, static_cast<void*>(signature.bytes)));
  return signature;
}

std::uintptr_t TrackIRDLL::NP_RegisterWindowHandle() const {
  return call<EntryPointer>(NP_RegisterWindowHandle_api, reinterpret_cast<void*>(hWnd));
}

std::uintptr_t TrackIRDLL::NP_RequestData(std::uint16_t mask) const {
  return checkReturn(call<EntryNumber>(NP_RequestData_api, static_cast<unsigned short>(mask)));
}

std::uintptr_t TrackIRDLL::NP_RegisterProgramProfileID() const {
  return call<EntryNumber>(NP_RegisterProgramProfileID_api,
                           static_cast<unsigned short>(trackirProfileID));
}

std::uintptr_t TrackIRDLL::NP_StopCursor() const {
  return checkReturn(call<EntryNoArguments>(NP_StopCursor_api));
}

std::uintptr_t TrackIRDLL::NP_StartDataTransmission() const {
  return checkReturn(call<EntryNoArguments>(NP_StartDataTransmission_api));
}

TrackIR6DOFData TrackIRDLL::NP_GetData() const {
  alignas(8) unsigned char buffer[kGetDataBufferSize] = {};
  checkReturn(call<EntryPointer>(NP_GetData_api, static_cast<void*>(buffer)));
  TrackIR6DOFData data;
  std::memcpy(data.bytes, buffer, TrackIR6DOFData::kSize);
  return data;
}

std::uintptr_t TrackIRDLL::NP_StartCursor() const {
  return call<EntryNoArguments>(NP_StartCursor_api);
}

std::uintptr_t TrackIRDLL::NP_StopDataTransmission() const {
  return call<EntryNoArguments>(NP_StopDataTransmission_api);
}

std::uintptr_t TrackIRDLL::NP_UnregisterWindowHandle() const {
  return call<EntryNoArguments>(NP_UnregisterWindowHandle_api);
}

void TrackIRDLL::Stop() const {
  NP_StopDataTransmission();
  NP_UnregisterWindowHandle();
}

void TrackIRDLL::Start() const {
  constexpr std::uint16_t kDataRequestMask = 119;
  logprint("NP_GetSignature says:");
  TrackIRSignatureData signature = NP_GetSignature();
  logprint("------------------");
  logprint(signature.GetAppSignature());
  logprint(signature.GetDllSignature());
  logprint("------------------");
  logprint("");
  logprint("Calling NP_RegisterWindowHandle");
  NP_RegisterWindowHandle();
  logprint("Calling NP_RequestData");
  NP_RequestData(kDataRequestMask);
  logprint("Calling NP_RegisterProgramProfileID");
  NP_RegisterProgramProfileID();
  logprint("Calling NP_StopCursor");
  NP_StopCursor();
  logprint("Calling NP_StartDataTransmission");
  NP_StartDataTransmission();
}

NewTrackIRDLLResult NewTrackIRDLL(std::uintptr_t windowHandle, std::int64_t profileID,
                                  const std::string& folder) {
  const std::string path = trackIRLibraryPath(folder);
  platform::LibraryLoad library = platform::loadLibrary(path);
  if (library.handle == nullptr)
    return {std::nullopt, "Failed to load " + path + ": " + library.error};

  // The library stays loaded for the rest of the process, found or not.
  auto entry = [&](const char* name) {
    platform::SymbolLookup lookup = platform::findSymbol(library.handle, name);
    if (lookup.address == 0)
      throw platform::RunTimeFault(std::string("Failed to find ") + name + " procedure in " + path +
                                   ": " + lookup.error);
    return lookup.address;
  };
  TrackIRDLL dll;
  dll.NP_GetSignature_api = entry("NP_GetSignature");
  dll.NP_RegisterProgramProfileID_api = entry("NP_RegisterProgramProfileID");
  dll.NP_RequestData_api = entry("NP_RequestData");
  dll.NP_StopCursor_api = entry("NP_StopCursor");
  dll.NP_StartCursor_api = entry("NP_StartCursor");
  dll.NP_StartDataTransmission_api = entry("NP_StartDataTransmission");
  dll.NP_StopDataTransmission_api = entry("NP_StopDataTransmission");
  dll.NP_GetData_api = entry("NP_GetData");
  dll.NP_UnregisterWindowHandle_api = entry("NP_UnregisterWindowHandle");
  dll.NP_RegisterWindowHandle_api = entry("NP_RegisterWindowHandle");
  dll.trackirProfileID = profileID;
  dll.hWnd = windowHandle;
  return {dll, {}};
}

std::uintptr_t initTrackIRConnection() {
  return platform::consoleWindow();
}

}  // namespace posebridge
