// What every check does with its findings: each failed expectation a line on
// standard output, then "ok" and 0, or 1, for test_checks.py to read.

#pragma once

#include <cstdio>
#include <string>

namespace check {

inline int failures = 0;

inline void expect(bool holds, const std::string& what) {
  if (holds) return;
  std::printf("FAILED: %s\n", what.c_str());
  ++failures;
}

inline int verdict() {
  if (failures == 0) std::printf("ok\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace check
