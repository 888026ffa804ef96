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

// NPResult of the SDK's headers.
constexpr std::array<std::string_view, 7> kResultNames = {
    "NP_OK",
    "NP_ERR_DEVICE_NOT_PRESENT",
    "NP_ERR_UNSUPPORTED_OS",
    "NP_ERR_INVALID_ARG",
    "NP_ERR_DLL_NOT_FOUND",
    "NP_ERR_NO_DATA",
    "NP_ERR_INTERNAL_DATA",
};

}  // namespace

std::string_view npResultName(std::uintptr_t code) {
  if (code < kResultNames.size()) return kResultNames[code];
  return "unknown code";
}

std::string refusalText(const TrackIRRefusal& refusal) {
  return "TrackIR answered error " + std::to_string(refusal.code) + " (" +
         std::string(npResultName(refusal.code)) + ") to " + refusal.call;
}

std::uintptr_t TrackIRDLL::NP_GetSignature(TrackIRSignatureData& signature) const {
  return call<EntryPointer>(NP_GetSignature_api, static_cast<void*>(signature.bytes));
}

std::uintptr_t TrackIRDLL::NP_RegisterWindowHandle() const {
  return call<EntryPointer>(NP_RegisterWindowHandle_api, reinterpret_cast<void*>(hWnd));
}

std::uintptr_t TrackIRDLL::NP_RequestData(std::uint16_t mask) const {
  return call<EntryNumber>(NP_RequestData_api, static_cast<unsigned short>(mask));
}

std::uintptr_t TrackIRDLL::NP_RegisterProgramProfileID() const {
  return call<EntryNumber>(NP_RegisterProgramProfileID_api,
                           static_cast<unsigned short>(trackirProfileID));
}

std::uintptr_t TrackIRDLL::NP_StopCursor() const {
  return call<EntryNoArguments>(NP_StopCursor_api);
}

std::uintptr_t TrackIRDLL::NP_StartDataTransmission() const {
  return call<EntryNoArguments>(NP_StartDataTransmission_api);
}

std::uintptr_t TrackIRDLL::NP_GetData(TrackIR6DOFData& record) const {
  alignas(8) unsigned char buffer[kGetDataBufferSize] = {};
  const std::uintptr_t code = call<EntryPointer>(NP_GetData_api, static_cast<void*>(buffer));
  std::memcpy(record.bytes, buffer, TrackIR6DOFData::kSize);
  return code;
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

std::optional<TrackIRRefusal> TrackIRDLL::Start() const {
  logprint("NP_GetSignature says:");
  TrackIRSignatureData signature;
  if (std::uintptr_t code = NP_GetSignature(signature))
    return TrackIRRefusal{"NP_GetSignature", code};
  logprint("------------------");
  logprint(signature.GetAppSignature());
  logprint(signature.GetDllSignature());
  logprint("------------------");
  logprint("");
  return registerClient();
}

std::optional<TrackIRRefusal> TrackIRDLL::registerClient() const {
  constexpr std::uint16_t kDataRequestMask = 119;
  // The two registrations' own codes are not examined, as the bridge has
  // never examined them: TrackIR's answer to them shows in the calls after.
  logprint("Calling NP_RegisterWindowHandle");
  NP_RegisterWindowHandle();
  logprint("Calling NP_RequestData");
  if (std::uintptr_t code = NP_RequestData(kDataRequestMask))
    return TrackIRRefusal{"NP_RequestData", code};
  logprint("Calling NP_RegisterProgramProfileID");
  NP_RegisterProgramProfileID();
  logprint("Calling NP_StopCursor");
  if (std::uintptr_t code = NP_StopCursor()) return TrackIRRefusal{"NP_StopCursor", code};
  logprint("Calling NP_StartDataTransmission");
  if (std::uintptr_t code = NP_StartDataTransmission())
    return TrackIRRefusal{"NP_StartDataTransmission", code};
  return std::nullopt;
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
