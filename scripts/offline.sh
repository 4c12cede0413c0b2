#!/usr/bin/env bash
# Runs a command cut off from the machine's network: in a network namespace
# of its own where only the loopback interface is up, so anything a test
# tries to reach beyond 127.0.0.1 and ::1 fails at once instead of going
# out. Where no such namespace can be made (no unshare or ip, or not
# allowed), it says so and runs the command as it is.
#   scripts/offline.sh ctest --test-dir build/release
set -euo pipefail

if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    if unshare --net ip link set lo up 2>/dev/null; then
      exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' offline "$@"
    fi
  elif unshare --map-root-user --net ip link set lo up 2>/dev/null; then
    # The network namespace needs a user namespace in which this user is
    # root; a second one inside it runs the command as this user again.
    exec unshare --map-root-user --net -- bash -c \
      'ip link set lo up && exec unshare --map-user="$0" --map-group="$1" -- "${@:2}"' "$(id -u)" "$(id -g)" "$@"
  fi
fi
echo "offline.sh: no network namespace can be made here; the command runs with the machine's network." >&2
exec "$@"
