#!/usr/bin/env bash
# Builds the test configuration (clang, AddressSanitizer + UndefinedBehaviorSanitizer, libFuzzer
# targets) once and runs every test: unit tests, bounded fuzz runs, and the Node suite that drives
# the real binary against the stand-in relay and checks our wire output with nostr-tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="$root/build/test"
# Compiler cache entries keyed by paths relative to the checkout, so a fresh clone reuses them.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
jobs=${SORN_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSORN_TESTS=ON -DSORN_SANITIZE=ON -DSORN_FUZZ=ON -DSORN_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
