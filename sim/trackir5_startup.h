#pragma once

// TrackIR's software takes a while to come up after its process appears,
// and its client library answers "not running" meanwhile. With
// NPSIM_READY=FILE in its environment, the stand-in TrackIR 5 removes FILE
// as it starts and writes it NPSIM_STARTUP seconds later (at once without
// NPSIM_STARTUP): its software is up from then on. The stand-in library of
// a process with the same NPSIM_READY answers every call with 1 while FILE
// is not there. Returns once the software is up.
void comeUp();
