#!/usr/bin/env bash
# Builds the terminal tests and the usage-log tests (block scans and in-place parsing of untrusted
# logs) with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their own and
# runs them, the screen-model fuzzer among them, through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
DIR="${HALVEX_SANITIZE_BUILD_DIR:-build-sanitize}"
if [ ! -f "$DIR/build.ninja" ]; then
  cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=ON -DHALVEX_BUILD_BENCH=OFF
fi
cmake --build "$DIR" --target terminal_tests usage_tests -j "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$DIR" --output-on-failure -j "$(nproc)" -R '^(ScreenModel|ScreenModelFuzz|SequenceGuard|UsageLogLine|UsageStateFile|UsageRows|UsageCollect|UsageFixture)\.'
