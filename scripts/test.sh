#!/usr/bin/env bash
# Installs what the tests need, builds both targets and runs every test; then
# the unit and integration suites again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, and each fuzzer for a
# short while. Prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
timings=()
started=$SECONDS
windows_unit_count=""

summary() {
  local status=$?
  echo
  echo "== stage durations"
  for line in "${timings[@]}"; do echo "$line"; done
  printf '%-34s %6ds\n' "total" $((SECONDS - started))
  [[ -n "$windows_unit_count" ]] && echo "$windows_unit_count"
  for figures in build/linux/stress/*.txt; do
    [[ -f "$figures" ]] && cat "$figures"
  done
  ((status == 0)) || echo "FAILED (status $status)"
}
trap summary EXIT

stage() {
  local name="$1"
  shift
  echo "== $name"
  local t0=$SECONDS status=0
  "$@" || status=$?
  timings+=("$(printf '%-34s %6ds' "$name" $((SECONDS - t0)))")
  return "$status"
}

# Runs a sanitizer preset's tests; any report a sanitizer wrote, in a test
# process or in a program a test started, fails the stage.
sanitized_tests() {
  local preset="$1"
  local reports="build/$preset/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  # Called behind `||`, where `set -e` does not act: a failed test must stop
  # the stage itself.
  ctest --preset "$preset" || return 1
  if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports in $reports:" >&2
    cat "$reports"/* >&2
    return 1
  fi
}

# The Windows build's unit tests, each under Wine; Wine's processes mostly
# wait on each other, so more run side by side than there are cores. Tells
# how many ran.
windows_unit_tests() {
  local log="build/windows/unit-tests.log"
  local status=0
  ctest --preset windows -j $(($(nproc) * 2)) 2>&1 | tee "$log" || status=$?
  local total skipped
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
  skipped=$(grep -c ' (Skipped)$' "$log" || true)
  windows_unit_count="unit tests under Wine: $((${total:-0} - skipped)) ran, $skipped skipped"
  echo "$windows_unit_count"
  return "$status"
}

stage "install dependencies" scripts/install-deps.sh test
stage "build linux" bash -c 'cmake --preset linux && cmake --build --preset linux'
stage "build windows" bash -c 'cmake --preset windows && cmake --build --preset windows'
stage "tests (windows build, under Wine)" windows_unit_tests
stage "tests (linux, wine, browser, stress)" ctest --preset linux
stage "build linux-asan" bash -c 'cmake --preset linux-asan && cmake --build --preset linux-asan'
stage "tests under ASan+UBSan" sanitized_tests linux-asan
stage "fuzzers, ${FUZZ_SECONDS}s each" fuzz/run.sh "$FUZZ_SECONDS"
stage "build linux-tsan" bash -c 'cmake --preset linux-tsan && cmake --build --preset linux-tsan'
stage "tests under TSan" sanitized_tests linux-tsan
