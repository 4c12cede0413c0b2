#!/usr/bin/env bash
# Builds the application and starts it. Sample-data mode needs no account:
#   scripts/run-app.sh --sample-data
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/app"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVELLIN_BUILD_TESTS=OFF -DOVELLIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target ovellin --parallel "$(nproc)"
exec "$build/Ovellin/ovellin" "$@"
