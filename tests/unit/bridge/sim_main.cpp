#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim_env.h"

// The stand-in library reads its settings once, when it is first used, so
// they are fixed here for the whole test program.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  using namespace posebridge::test_support;
  setEnv("NPSIM_RAW", kSimRaw);
  setEnv("NPSIM_LOG", simLogPath());
  unsetEnv("NPSIM_FAIL");
  unsetEnv("NPSIM_STAMPS");
  unsetEnv("NPSIM_RATE");
  unsetEnv("NPSIM_CONTROL");
  // A stand-in TrackIR5.exe that an integration test runs meanwhile, and
  // ends, must not make this process's library answer as if TrackIR closed.
  setEnv("NPSIM_WATCH", "0");
  int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove(fsPath(simLogPath()), ignored);
  return status;
}
