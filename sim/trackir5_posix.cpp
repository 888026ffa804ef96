// A stand-in for the TrackIR 5 software: a process named TrackIR5.exe that
// does nothing until it is ended, so that the bridge's check finds it running.
// It writes its process id into TrackIR5.pid beside itself, by which the
// stand-in client library of the same folder tells whether it still runs.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "trackir5_startup.h"

int main() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    const std::string file = folder + "TrackIR5.pid";
    // Written aside and renamed, so that the library never reads half an id.
    const std::string aside = file + "." + std::to_string(getpid());
    if (std::FILE* out = std::fopen(aside.c_str(), "w")) {
      std::fprintf(out, "%ld\n", static_cast<long>(getpid()));
      std::fclose(out);
      std::rename(aside.c_str(), file.c_str());
    }
  }
  comeUp();
  for (;;) pause();
}
