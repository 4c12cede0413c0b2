#!/usr/bin/env bash
# Runs a command with a fresh, unlocked keyring daemon on the current
# (private) D-Bus session; the daemon ends with that session.
set -euo pipefail
export XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_DATA_HOME="$XDG_RUNTIME_DIR/data"
mkdir -p "$XDG_DATA_HOME"
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
status=0
"$@" || status=$?
rm -rf "$XDG_RUNTIME_DIR"
exit $status
