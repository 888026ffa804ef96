#!/usr/bin/env bash
# Builds Posebridge and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh demo
cmake --preset linux
cmake --build --preset linux
exec build/linux/posebridge
