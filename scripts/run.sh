#!/usr/bin/env bash
# Builds Posebridge and runs it with stand-ins for TrackIR and opentrack
# (scripts/demo.py): with a display the console page opens in your browser;
# without one it is driven in headless chromium and the result is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh demo
cmake --preset linux
cmake --build --preset linux
exec /usr/bin/python3 scripts/demo.py
