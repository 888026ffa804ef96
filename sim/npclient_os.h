#pragma once

// What the stand-in client library does differently on each system.

#include <cstddef>
#include <cstdint>

// The benchmark's stamp file mapped as `slots` 64-bit values shared with
// the benchmark, or null where that can't be had (on Windows, where the
// benchmark does not run).
std::uint64_t* mapStampFile(const char* path, std::size_t slots);
