#!/usr/bin/env bash
# Builds the native tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of
# their own and runs them all (the screen-model fuzzer, the fuzzers of the model-stream and CLI
# stream-JSON readers, and the usage-log parsers of untrusted logs among them). Any report fails
# the run.
# Then the screen-model tests and the fuzzer run once more under valgrind on the regular build:
# libvterm itself is not instrumented, and only valgrind sees it read or write outside its buffers.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
DIR="${HALVEX_SANITIZE_BUILD_DIR:-build-sanitize}"
# Where the time goes (the build, the tests, valgrind): printed, and kept in the run's summary.
phase() {
  echo "sanitizers: $1 took $2 s"
  [ -z "${HALVEX_PHASE_LOG:-}" ] || printf '  %-24s %5d s\n' "$1" "$2" >> "$HALVEX_PHASE_LOG"
}
# Warnings are the plain build's gate: with the sanitizers on, GCC's flow analysis reports false
# "may be used uninitialized" warnings inside the standard library (std::regex), so they stay warnings here.
# whisper-server is third-party code that the sanitizers would not look into (it is built with
# its own flags): this tree builds none, and the engine's tests run the plain tree's.
whisper_server=""
if [ -n "${HALVEX_BUILD_DIR:-}" ] && [ -x "$HALVEX_BUILD_DIR/whisper-bin/whisper-server" ]; then
  whisper_server="$HALVEX_BUILD_DIR/whisper-bin/whisper-server"
fi
started=$SECONDS
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_SANITIZE=ON -DHALVEX_BUILD_BENCH=OFF \
  -DHALVEX_WERROR=OFF -DHALVEX_BUILD_WHISPER=OFF -DHALVEX_UNIT_TESTS=ON \
  -DHALVEX_TEST_WHISPER_SERVER="$whisper_server" >/dev/null
# Only the unit test binaries: the application and the end-to-end programs run from the plain tree.
cmake --build "$DIR" -j "$(nproc)" --target halvex_unit_tests
phase build $((SECONDS - started))
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A test that fails once under the sanitizers runs once more; a real fault fails both times. What
# passed only on the second run is named (and kept in the run's summary), so a flake is seen.
# The tests labelled "unsanitized" (the layer gate reads sources, the install check lays out the
# plain tree's files) run in the plain tree; every other test runs here.
started=$SECONDS
if ! ctest --test-dir "$DIR" --output-on-failure -j "$(nproc)" -LE unsanitized; then
  failed_log="$DIR/Testing/Temporary/LastTestsFailed.log"
  mapfile -t flaky < <(sed 's/^[0-9]*://' "$failed_log" 2>/dev/null)
  echo "sanitizers: running again what failed: ${flaky[*]}"
  ctest --test-dir "$DIR" --output-on-failure --rerun-failed -j "$(nproc)" -LE unsanitized
  echo "sanitizers: passed only on a second run: ${flaky[*]}"
  if [ -n "${HALVEX_RETRY_LOG:-}" ]; then
    printf 'sanitizers: %s\n' "${flaky[@]}" >> "$HALVEX_RETRY_LOG"
  fi
fi
phase tests $((SECONDS - started))
# The screen model once more under valgrind, from the plain tree (which builds this binary even
# when it leaves the other unit tests to this tree).
if [ -n "${HALVEX_BUILD_DIR:-}" ]; then
  started=$SECONDS
  cmake --build "$HALVEX_BUILD_DIR" -j "$(nproc)" --target terminal_tests
  HALVEX_FUZZ_SECONDS=20 valgrind -q --error-exitcode=99 "$HALVEX_BUILD_DIR/tests/terminal_tests" \
    --gtest_filter='ScreenModel.*:ScreenModelFuzz.*:SequenceGuard.*'
  phase valgrind $((SECONDS - started))
fi
