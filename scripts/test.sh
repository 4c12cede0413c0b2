#!/usr/bin/env bash
# Builds everything and runs every test through ctest: first the optimised
# build, then a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer
# (skip it with OVELLIN_SKIP_SANITIZE=1). The tests run inside a private D-Bus
# session with a keyring daemon of their own and on Qt's offscreen platform.
# First, cheaply, the formatting of the changed lines (scripts/check-format.sh):
# a finding is reported after the tests and fails the run (set
# OVELLIN_STRICT_FORMAT=0 to only report it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# The tests of what Orca speaks fail, rather than skip, without it.
export OVELLIN_REQUIRE_ORCA=1

format_status=0
"$root/scripts/check-format.sh" || format_status=$?

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
export CCACHE_DIR="${CCACHE_DIR:-$root/build/.ccache}"

# GraphQL documents are checked against GitHub's schema with graphql-js.
if [ ! -d "$root/tests/schema/node_modules/graphql" ]; then
  (cd "$root/tests/schema" && npm install --no-audit --no-fund --no-package-lock --silent)
fi

configure_and_build() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
}

# The tests reach nothing beyond the loopback: scripts/offline.sh cuts the network off.
# ctest runs each test program as shards, each a process with its share of
# the cases, rather than a process per case: under the sanitizers a process
# takes longer to start than most cases take. Twice as many shards as cores
# run at once, since many cases spend their time waiting on a peer.
shards=$((jobs * 2))
run_tests() {
  local dir="$1"
  "$root/scripts/offline.sh" dbus-run-session -- bash "$root/scripts/with-keyring.sh" \
    ctest --test-dir "$dir" --output-on-failure --parallel "$shards" --timeout 300
}

# Both builds are unity builds (eight sources a unit) with line tables only
# (-g1: file and line in every backtrace, no variable info); the optimised
# one compiles the code under test at -O1, faster than -O2, and the test
# programs' own code at -O0; the sanitizer build uses clang, which compiles
# instrumented code in little more than half the time g++ takes (and gives
# the code a second compiler): all to bring the whole command within its
# time on two cores (CONTRIBUTING.md, "Build time").
# A developer's own build directory compiles each source on its own, so a
# missing include still shows there.
fast_build=(-DCMAKE_UNITY_BUILD=ON "-DOVELLIN_TEST_SHARDS=$shards")
# Warnings fail the optimised build (OVELLIN_WERROR); the sanitizer build at
# -O0 sees different code paths and only reports them.
configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${fast_build[@]}" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DOVELLIN_WERROR=ON -DOVELLIN_UNOPTIMIZED_TESTS=ON
run_tests "$root/build/release"

if [ "${OVELLIN_SKIP_SANITIZE:-0}" != "1" ]; then
  configure_and_build "$root/build/sanitize" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DOVELLIN_SANITIZE=ON -DOVELLIN_BUILD_BENCHMARKS=OFF \
    "${fast_build[@]}" "-DCMAKE_CXX_FLAGS_DEBUG=-g1"
  # clang 14's runtime takes a block of dynamic thread-local storage that
  # malloc happens to place at a certain offset in its page for a header that
  # glibc stopped writing in 2.25, reads a bogus range from it, and the leak
  # check at exit then crashes ("Tracer caught signal 11") in a test that
  # passed. Not watching __tls_get_addr avoids that: such a block is itself
  # allocated, so what it points to is still found through it.
  ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 run_tests "$root/build/sanitize"
fi

if [ "$format_status" != 0 ]; then
  echo "Formatting of the changed lines differs from .clang-format (see check-format above)." >&2
  if [ "${OVELLIN_STRICT_FORMAT:-1}" = 1 ]; then exit "$format_status"; fi
fi
