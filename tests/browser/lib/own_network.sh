#!/bin/sh
# Runs a command in a network of its own, with only a loopback interface,
# whose routes the test may change; POSEBRIDGE_OWN_NETWORK=1 tells it so.
# Where no such network can be made (not root), the command runs as it is
# and skips what needs one.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && POSEBRIDGE_OWN_NETWORK=1 exec "$@"' sh "$@"
fi
exec "$@"
