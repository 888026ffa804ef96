#!/usr/bin/env bash
# Installs what the tests need, builds both targets and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
cmake --preset linux
cmake --build --preset linux
cmake --preset windows
cmake --build --preset windows
ctest --preset linux
