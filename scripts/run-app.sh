#!/usr/bin/env bash
# Builds the application and the widget host beside it (build/app/Ovellin/
# ovellin-widgets, its plug-in in build/app/lib/ovellin), then starts the
# application. Sample-data mode needs no account:
#   scripts/run-app.sh --sample-data
# The build is the test command's fast one (unity build, precompiled
# headers, -O1 with line tables only, ccache), without the test programs,
# so a first build from a fresh clone takes minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$root/build/.ccache}"
build="$root/build/app"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DOVELLIN_BUILD_TESTS=OFF -DOVELLIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target ovellin ovellin-widgets OvellinWidgets --parallel "$(nproc)"
exec "$build/Ovellin/ovellin" "$@"
