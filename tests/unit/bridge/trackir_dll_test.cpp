#include "bridge/trackir_dll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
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

TEST(CheckReturn, ZeroComesBackSilently) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(checkReturn(0), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CheckReturnDeathTest, NonZeroCodesEndTheProcessNamingTheCode) {
  EXPECT_EXIT(checkReturn(5), testing::ExitedWithCode(1),
              "DLL function returned an error value 5: NO_DATA\n");
  EXPECT_EXIT(checkReturn(1), testing::ExitedWithCode(1),
              "DLL function returned an error value 1: DEVICE_NOT_PRESENT\n");
  EXPECT_EXIT(checkReturn(7), testing::ExitedWithCode(1),
              "DLL function returned an error value 7: We didn't shutdown properly last time. "
              "Restart TrackIR gui\n");
  EXPECT_EXIT(checkReturn(8), testing::ExitedWithCode(1),
              "DLL function returned an error value 8: Unknown error\n");
  EXPECT_EXIT(checkReturn(4294967295u), testing::ExitedWithCode(1),
              "DLL function returned an error value 4294967295: Unknown error\n");
}

TEST(NpResultToString, NamesEveryCode) {
  const std::vector<std::string> names = {
      "OK",
      "DEVICE_NOT_PRESENT",
      "UNSUPPORTED_OS",
      "INVALID_ARG",
      "DLL_NOT_FOUND",
      "NO_DATA",
      "INTERNAL_DATA",
      "We didn't shutdown properly last time. Restart TrackIR gui"};
  for (std::uintptr_t code = 0; code < names.size(); ++code)
    EXPECT_EQ(npResultToString(code), names[code]);
  EXPECT_EQ(npResultToString(8), "Unknown error");
  EXPECT_EQ(npResultToString(1000), "Unknown error");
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
  result.dll->Start();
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

TEST(TrackIRDLL, GetDataGivesTheRecordAsTheLibraryFilledIt) {
  NewTrackIRDLLResult result = NewTrackIRDLL(0, 3750, kSimFolder);
  ASSERT_TRUE(result.dll) << result.error;
  TrackIR6DOFData first = result.dll->NP_GetData();
  TrackIR6DOFData second = result.dll->NP_GetData();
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
  TrackIRSignatureData signature = result.dll->NP_GetSignature();
  EXPECT_EQ(signature.GetDllSignature().size(), 200u);
  EXPECT_EQ(signature.GetAppSignature().size(), 200u);
  EXPECT_EQ(signature.GetDllSignature().rfind("Posebridge stand-in client library", 0), 0u);
  EXPECT_EQ(signature.GetAppSignature().rfind("Posebridge stand-in tracker", 0), 0u);
}

}  // namespace
}  // namespace posebridge
