#include "trackir5_startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

void comeUp() {
  const char* ready = std::getenv("NPSIM_READY");
  if (ready == nullptr || *ready == '\0') return;
  // A file left by an earlier TrackIR says nothing of this one.
  std::remove(ready);
  if (const char* startup = std::getenv("NPSIM_STARTUP"))
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(startup)));
  // Written aside and renamed, so that the library sees it whole or not at all.
  const std::string aside = std::string(ready) + ".new";
  if (std::FILE* file = std::fopen(aside.c_str(), "wb")) {
    std::fclose(file);
    std::rename(aside.c_str(), ready);
  }
}
