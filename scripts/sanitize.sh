#!/usr/bin/env bash
# Builds the terminal tests and the usage-log tests (block scans and in-place parsing of untrusted
# logs) with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their own and
# runs them, the screen-model fuzzer among them, through ctest. Then the screen-model tests and
# the fuzzer run once more under valgrind on the regular build: libvterm itself is not
# instrumented, and only valgrind sees it read or write outside its buffers.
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
if [ -n "${HALVEX_BUILD_DIR:-}" ] && [ -x "$HALVEX_BUILD_DIR/tests/terminal_tests" ]; then
  HALVEX_FUZZ_SECONDS=20 valgrind -q --error-exitcode=99 "$HALVEX_BUILD_DIR/tests/terminal_tests" \
    --gtest_filter='ScreenModel.*:ScreenModelFuzz.*:SequenceGuard.*'
fi
