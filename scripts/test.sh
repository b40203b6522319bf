#!/usr/bin/env bash
# Sets up, builds and runs every test suite: native (the tests that run without the sanitizers:
# the include layer gate and the install check), the native unit tests under ASan+UBSan (built
# once, in the sanitizer tree; the screen-model fuzzer among them, and the screen model again
# under valgrind), native lint (clang-format and clang-tidy on the change), front end (vitest),
# browser smoke test and end to end (the real application under Xvfb, driven through
# WebKitWebDriver). Each suite's wall-clock and CPU time is in the summary at the end.
set -uo pipefail
cd "$(dirname "$0")/.."

# Sets `cpu` to the CPU seconds (user and system) of this shell's finished children so far.
# `times` must run in this shell: in a pipe or $(...) it would run in a fork without children.
cpu_file=$(mktemp -t halvex-cpu.XXXXXX)
cpu=0
read_cpu() {
  times > "$cpu_file"
  cpu=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } printf "%d", s }' "$cpu_file")
}

bash scripts/setup.sh || exit 1
. scripts/node-env.sh
# A new plain tree leaves the unit test binaries out: the sanitizer suite builds and runs them.
HALVEX_UNIT_TESTS="${HALVEX_UNIT_TESTS:-OFF}" bash scripts/build.sh || exit 1
build_seconds=$SECONDS
read_cpu
build_cpu=$cpu
BUILD_DIR="${HALVEX_BUILD_DIR:-build}"
export HALVEX_BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"

passed=0
failed=0
summary=()
# Tests that passed only when run a second time (sanitizers, e2e) are listed at the end.
export HALVEX_RETRY_LOG
HALVEX_RETRY_LOG=$(mktemp -t halvex-retried.XXXXXX)
# A suite may name its phases and their times (the sanitizer suite: build, tests, valgrind).
export HALVEX_PHASE_LOG
HALVEX_PHASE_LOG=$(mktemp -t halvex-phases.XXXXXX)
trap 'rm -f "$HALVEX_RETRY_LOG" "$HALVEX_PHASE_LOG" "$cpu_file"' EXIT
run_suite() {
  local name="$1" started=$SECONDS cpu_before verdict=passed
  read_cpu
  cpu_before=$cpu
  shift
  : > "$HALVEX_PHASE_LOG"
  echo
  echo "=== $name ==="
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "*** $name failed"
    failed=$((failed + 1))
    verdict=FAILED
  fi
  read_cpu
  summary+=("$(printf '%-18s %-7s %5d s  cpu %6d s' "$name" "$verdict" $((SECONDS - started)) $((cpu - cpu_before)))")
  while IFS= read -r line; do summary+=("$line"); done < "$HALVEX_PHASE_LOG"
}

# The set-up above left everything in place, so running it again installs nothing and prints
# only its ready line.
setup_again() {
  local out
  out=$(bash scripts/setup.sh 2>&1) || true
  [ "$out" = "[setup] ready" ] && return 0
  echo "a second run of scripts/setup.sh did more than report ready:"
  echo "$out"
  return 1
}
run_suite "setup (second run)" setup_again
# The unit tests run once, with the sanitizers; the plain tree runs what must run without them.
run_suite native ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" -L unsanitized
run_suite sanitizers bash scripts/sanitize.sh
# After the sanitizer suite: clang-tidy reads the unit tests' compile commands from its tree.
run_suite native-lint bash scripts/lint.sh
run_suite frontend bash -c 'cd frontend && npx vitest run'
# The front end's gates: import floors and house rules (eslint), formatting (prettier), and the
# size budget of the front end this build embedded.
run_suite "frontend gates" bash -c 'cd frontend && npx eslint . --max-warnings=0 && npx prettier --check . && node lint/size-budget.mjs "$HALVEX_BUILD_DIR/frontend-dist"'
# The browser tests load the front end this build embedded, from the build tree.
if [ -d frontend/browser-tests ]; then
  run_suite browser env HALVEX_FRONTEND_OUT_DIR="$HALVEX_BUILD_DIR/frontend-dist" \
    bash -c 'cd frontend && node --test browser-tests/'
fi
run_suite e2e bash e2e/run.sh

echo
echo "=== summary ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end) ==="
printf '%-26s %5d s  cpu %6d s\n' "set-up and build" "$build_seconds" "$build_cpu"
printf '%s\n' "${summary[@]}"
if [ -s "$HALVEX_RETRY_LOG" ]; then
  echo "passed only on a retry:"
  sed 's/^/  /' "$HALVEX_RETRY_LOG"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
