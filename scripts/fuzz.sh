#!/usr/bin/env bash
# Coverage-guided fuzzing with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (Debian packages clang and libfuzzer-14-dev).
#
#   scripts/fuzz.sh [target] [seconds]
#
# Configures build/fuzz with clang, builds only the fuzz targets (all, or
# the one named: JSONReader, GitHubRecords, ... as in fuzz/CMakeLists.txt)
# and their libraries, and runs each for `seconds` (default 60) on its corpus
# in fuzz/corpus/<target>. New inputs that reach new code are written to
# build/fuzz/corpus/<target>, never into the repository's corpus; an input
# that fails is written to build/fuzz/crashes/. Keep a failing input by
# copying it into fuzz/corpus/<target>/ with the fix it led to.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-}"
seconds="${2:-60}"
build="$root/build/fuzz"
jobs="${FUZZ_BUILD_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS=-O1 -g1 -fsanitize=fuzzer-no-link" \
  -DOVELLIN_SANITIZE=ON -DOVELLIN_LIBFUZZER=ON -DOVELLIN_BUILD_FUZZERS=ON \
  -DOVELLIN_BUILD_TESTS=OFF -DOVELLIN_BUILD_BENCHMARKS=OFF >/dev/null

if [ -n "$target" ]; then
  targets=("$target")
else
  mapfile -t targets < <(sed -n 's/^ovellin_fuzzer(\([A-Za-z0-9]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]/%/Fuzzer}"

mkdir -p "$build/crashes"
status=0
for name in "${targets[@]}"; do
  mkdir -p "$build/corpus/$name"
  echo "== $name: $seconds s"
  ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz/${name}Fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=16384 \
      -dict="$root/fuzz/ovellin.dict" -artifact_prefix="$build/crashes/$name-" -print_final_stats=1 \
      "$build/corpus/$name" "$root/fuzz/corpus/$name" || status=$?
done
exit "$status"
