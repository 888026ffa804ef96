#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time, starting from the seeds in
# fuzz/corpus. Inputs the fuzzers find go to the build folder, not the seeds.
#
#   fuzz/run.sh [seconds per target] [build folder]
#
# The test command runs each for 20 seconds; give more for a real hunt, e.g.
# `fuzz/run.sh 1800`. Needs the linux-asan preset built.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
build="${2:-build/linux-asan}"
targets=(request sniff config_readers pose)
work="$build/fuzz/work"
mkdir -p "$work"

status=0
for target in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$target"
  [[ -x "$bin" ]] || { echo "missing $bin: cmake --build --preset linux-asan" >&2; exit 1; }
  mkdir -p "$work/$target"
  log="$work/$target.log"
  # Findings land in the build folder; the seed folder is only read.
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$work/$target-" \
      "$work/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    corpus=$(ls "$work/$target" | wc -l)
    printf 'fuzz_%-16s %10s executions in %ss, no failure (%s inputs kept)\n' \
      "$target" "$runs" "$seconds" "$corpus"
  else
    echo "fuzz_$target FAILED; its log ($log) ends:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit "$status"
