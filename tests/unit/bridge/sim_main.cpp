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
  int status = RUN_ALL_TESTS();
  unlink(simLogPath().c_str());
  return status;
}
