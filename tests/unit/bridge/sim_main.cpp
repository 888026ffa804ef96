#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sim_env.h"

// The stand-in library reads its settings once, when it is first used, so
// they are fixed here for the whole test program.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("NPSIM_RAW", kSimRaw, 1);
  setenv("NPSIM_LOG", simLogPath().c_str(), 1);
  unsetenv("NPSIM_FAIL");
  unsetenv("NPSIM_STAMPS");
  unsetenv("NPSIM_RATE");
  unsetenv("NPSIM_CONTROL");
  // A stand-in TrackIR5.exe that an integration test runs meanwhile, and
  // ends, must not make this process's library answer as if TrackIR closed.
  setenv("NPSIM_WATCH", "0", 1);
  int status = RUN_ALL_TESTS();
  unlink(simLogPath().c_str());
  return status;
}
