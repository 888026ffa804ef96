// A stand-in for the TrackIR 5 software: a process named TrackIR5.exe that
// does nothing until it is ended, so that the bridge's check finds it running.
#include <windows.h>

#include "trackir5_startup.h"

int main() {
  comeUp();
  for (;;) Sleep(INFINITE);
}
