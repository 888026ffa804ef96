#!/bin/sh
# Runs one Windows test program under Wine, for ctest:
#   wine_emulator.sh PREFIX PROGRAM [ARGUMENT...]
# WINEPREFIX, when it is set, wins over PREFIX, as in the Wine program tests,
# whose conventions this follows: no Wine noise on the streams, no Mono or
# Gecko installer, no menu entries, and one lock for the prefix's first start.
set -eu
prefix="${WINEPREFIX:-$1}"
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$prefix"
# Wine makes a prefix on its first start there, which takes a while; test
# programs started side by side wait for the first one to finish it.
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
) 9>"$prefix/.posebridge-init.lock"
# Without address-space randomization: with it, now and then a new Wine
# process dies while it starts, and its parent's CreateProcess fails with
# ERROR_INTERNAL_ERROR; a death test's parent then aborts with its message
# in the stream it captures, so the test ends without a word. The setting
# passes to every process that Wine starts.
exec setarch "$(uname -m)" -R wine "$@"
