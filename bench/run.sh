#!/usr/bin/env bash
# Builds what the benchmark needs and runs it; see bench.py for the options.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 bench/bench.py "$@"
