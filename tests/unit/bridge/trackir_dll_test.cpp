#include "bridge/trackir_dll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/paths.h"
#include "sim_env.h"

namespace posebridge {
namespace {

const std::string kSimFolder = simFolder("trackir");
const std::string kMissingEntryFolder = simFolder("missing-entry");

std::vector<std::string> simLog() {
  std::vector<std::string> lines;
  std::ifstream in(simLogPath());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(NpResultName, NamesEveryCodeAsTheSDKDoes) {
  const std::vector<std::string> names = {"NP_OK",
                                          "NP_ERR_DEVICE_NOT_PRESENT",
                                          "NP_ERR_UNSUPPORTED_OS",
                                          "NP_ERR_INVALID_ARG",
                                          "NP_ERR_DLL_NOT_FOUND",
                                          "NP_ERR_NO_DATA",
                                          "NP_ERR_INTERNAL_DATA"};
  for (std::uintptr_t code = 0; code < names.size(); ++code)
    EXPECT_EQ(npResultName(code), names[code]);
  for (std::uintptr_t code : {7u, 8u, 4294967295u}) EXPECT_EQ(npResultName(code), "unknown code");
  EXPECT_EQ(refusalText({"NP_RequestData", 1}),
            "TrackIR answered error 1 (NP_ERR_DEVICE_NOT_PRESENT) to NP_RequestData");
  EXPECT_EQ(refusalText({"NP_StopCursor", 4294967295u}),
            "TrackIR answered error 4294967295 (unknown code) to NP_StopCursor");
}

TEST(Logprint, WritesNothingInTheBuiltProgram) {
  ASSERT_FALSE(kTrackIRDebug);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  logprint("NP_GetSignature says:", 42, std::string("x"));
  logprint();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(NewTrackIRDLL, FillsEveryEntryAndTheGivenIdentity) {
  NewTrackIRDLLResult result = NewTrackIRDLL(0x1234, 3750, kSimFolder);
  ASSERT_TRUE(result.dll) << result.error;
  EXPECT_EQ(result.error, "");
  const TrackIRDLL& dll = *result.dll;
  for (std::uintptr_t entry :
       {dll.NP_GetSignature_api, dll.NP_RegisterProgramProfileID_api, dll.NP_RequestData_api,
        dll.NP_StopCursor_api, dll.NP_StartCursor_api, dll.NP_StartDataTransmission_api,
        dll.NP_StopDataTransmission_api, dll.NP_GetData_api, dll.NP_UnregisterWindowHandle_api,
        dll.NP_RegisterWindowHandle_api})
    EXPECT_NE(entry, 0u);
  EXPECT_EQ(dll.trackirProfileID, 3750);
  EXPECT_EQ(dll.hWnd, 0x1234u);
}

TEST(NewTrackIRDLL, MissingEntryPointThrowsNamingItAndThePath) {
  try {
    NewTrackIRDLL(0, 3750, kMissingEntryFolder);
    FAIL() << "no fault";
  } catch (const std::runtime_error& error) {
    std::string expected = "Failed to find NP_StartCursor procedure in " + kMissingEntryFolder +
                           platform::kPathSeparator + "NPClient64.dll: ";
    EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected) << error.what();
  }
}

TEST(NewTrackIRDLL, LoadFailureIsReturnedNotThrown) {
  const std::string folder = simFolder("no-such-folder");
  NewTrackIRDLLResult result = NewTrackIRDLL(0, 3750, folder);
  EXPECT_FALSE(result.dll);
  std::string expected = "Failed to load " + folder + platform::kPathSeparator + "NPClient64.dll: ";
  EXPECT_EQ(result.error.substr(0, expected.size()), expected);
  EXPECT_GT(result.error.size(), expected.size()) << "the system's reason is missing";
}

TEST(TrackIRDLL, StartRegistersInOrderWithTheProfileAndMask) {
  NewTrackIRDLLResult result = NewTrackIRDLL(0, 3750, kSimFolder);
  ASSERT_TRUE(result.dll) << result.error;
  std::size_t before = simLog().size();
  EXPECT_FALSE(result.dll->Start());
  std::vector<std::string> calls = simLog();
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "NP_GetSignature address",
                       "NP_RegisterWindowHandle 0",
                       "NP_RequestData 119",
                       "NP_RegisterProgramProfileID 3750",
                       "NP_StopCursor ",
                       "NP_StartDataTransmission ",
                   }));
}

// Entry points that answer the code the test gives each call.
std::map<std::string, std::int32_t> gAnswers;
std::vector<std::string> gCalls;
std::int32_t answer(const char* call) {
  gCalls.emplace_back(call);
  return gAnswers[call];
}
std::int32_t signatureAnswer(void*) {
  return answer("NP_GetSignature");
}
std::int32_t windowAnswer(void*) {
  return answer("NP_RegisterWindowHandle");
}
std::int32_t requestAnswer(unsigned short) {
  return answer("NP_RequestData");
}
std::int32_t profileAnswer(unsigned short) {
  return answer("NP_RegisterProgramProfileID");
}
std::int32_t cursorAnswer() {
  return answer("NP_StopCursor");
}
std::int32_t transmissionAnswer() {
  return answer("NP_StartDataTransmission");
}

TEST(TrackIRDLL, StartStopsAtTheFirstCodeThatCounts) {
  TrackIRDLL dll;
  dll.NP_GetSignature_api = reinterpret_cast<std::uintptr_t>(&signatureAnswer);
  dll.NP_RegisterWindowHandle_api = reinterpret_cast<std::uintptr_t>(&windowAnswer);
  dll.NP_RequestData_api = reinterpret_cast<std::uintptr_t>(&requestAnswer);
  dll.NP_RegisterProgramProfileID_api = reinterpret_cast<std::uintptr_t>(&profileAnswer);
  dll.NP_StopCursor_api = reinterpret_cast<std::uintptr_t>(&cursorAnswer);
  dll.NP_StartDataTransmission_api = reinterpret_cast<std::uintptr_t>(&transmissionAnswer);
  struct Case {
    std::map<std::string, std::int32_t> answers;
    std::optional<std::string> refusal;
    std::size_t calls;
  };
  const Case cases[] = {
      {{}, std::nullopt, 6},
      // The two registrations' own codes are not examined.
      {{{"NP_RegisterWindowHandle", 7}, {"NP_RegisterProgramProfileID", 1}}, std::nullopt, 6},
      {{{"NP_GetSignature", 4}},
       "TrackIR answered error 4 (NP_ERR_DLL_NOT_FOUND) to NP_GetSignature",
       1},
      {{{"NP_RequestData", 1}},
       "TrackIR answered error 1 (NP_ERR_DEVICE_NOT_PRESENT) to NP_RequestData",
       3},
      {{{"NP_StopCursor", 6}},
       "TrackIR answered error 6 (NP_ERR_INTERNAL_DATA) to NP_StopCursor",
       5},
      {{{"NP_StartDataTransmission", 9}},
       "TrackIR answered error 9 (unknown code) to NP_StartDataTransmission",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal.value_or("none"));
    gAnswers = c.answers;
    gCalls.clear();
    std::optional<TrackIRRefusal> refusal = dll.Start();
    EXPECT_EQ(refusal ? std::optional(refusalText(*refusal)) : std::nullopt, c.refusal);
    EXPECT_EQ(gCalls.size(), c.calls) << "the sequence goes no further than a refusal";
  }
}

TEST(TrackIRDLL, GetDataGivesTheRecordAsTheLibraryFilledIt) {
  NewTrackIRDLLResult result = NewTrackIRDLL(0, 3750, kSimFolder);
  ASSERT_TRUE(result.dll) << result.error;
  TrackIR6DOFData first, second;
  ASSERT_EQ(result.dll->NP_GetData(first), 0u);
  ASSERT_EQ(result.dll->NP_GetData(second), 0u);
  // The fixed raw values of sim_env.h, not converted.
  EXPECT_EQ(first.GetX(), 327.55f);
  EXPECT_EQ(first.GetY(), 100.0f);
  EXPECT_TRUE(std::signbit(first.GetZ()));
  EXPECT_EQ(first.GetYaw(), 16383.0f);
  EXPECT_EQ(first.GetPitch(), 100.0f);
  EXPECT_TRUE(std::signbit(first.GetRoll()));
  // The header and the further floats come along unread: the stand-in counts
  // frames and sets the further floats to 1.
  std::uint16_t firstFrame, secondFrame;
  std::memcpy(&firstFrame, first.bytes + 2, 2);
  std::memcpy(&secondFrame, second.bytes + 2, 2);
  EXPECT_EQ(static_cast<std::uint16_t>(firstFrame + 1), secondFrame);
  float further;
  std::memcpy(&further, first.bytes + 52, 4);
  EXPECT_EQ(further, 1.0f);
}

TEST(TrackIRDLL, SignatureCarriesBothFieldsWhole) {
  NewTrackIRDLLResult result = NewTrackIRDLL(0, 3750, kSimFolder);
  ASSERT_TRUE(result.dll) << result.error;
  TrackIRSignatureData signature;
  ASSERT_EQ(result.dll->NP_GetSignature(signature), 0u);
  EXPECT_EQ(signature.GetDllSignature().size(), 200u);
  EXPECT_EQ(signature.GetAppSignature().size(), 200u);
  EXPECT_EQ(signature.GetDllSignature().rfind("Posebridge stand-in client library", 0), 0u);
  EXPECT_EQ(signature.GetAppSignature().rfind("Posebridge stand-in tracker", 0), 0u);
}

}  // namespace
}  // namespace posebridge
