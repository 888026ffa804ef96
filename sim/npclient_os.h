#pragma once

// What the stand-in client library does differently on each system.

#include <cstddef>
#include <cstdint>

// The benchmark's stamp file mapped as `slots` 64-bit values shared with
// the benchmark, or null where that can't be had (on Windows, where the
// benchmark does not run).
std::uint64_t* mapStampFile(const char* path, std::size_t slots);

// The process id that the stand-in TrackIR5.exe of this library's folder
// wrote down as it started (TrackIR5.pid there), 0 when there is none.
long writtenTrackIRId();

// Whether the process `id` runs, as a TrackIR5.exe.
bool trackIRProcessRuns(long id);
