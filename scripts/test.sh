#!/usr/bin/env bash
# Sets up, builds and runs every test suite: native (ctest, with the include layer gate), native
# lint (clang-format and clang-tidy on the change), the native tests again under ASan+UBSan (the
# screen-model fuzzer among them), front end (vitest), browser smoke test and end to end (the real
# application under Xvfb, driven through WebKitWebDriver).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
. scripts/node-env.sh
bash scripts/build.sh || exit 1
build_seconds=$SECONDS
BUILD_DIR="${HALVEX_BUILD_DIR:-build}"
export HALVEX_BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"

passed=0
failed=0
summary=()
# Tests that passed only when run a second time (sanitizers, e2e) are listed at the end.
export HALVEX_RETRY_LOG
HALVEX_RETRY_LOG=$(mktemp -t halvex-retried.XXXXXX)
trap 'rm -f "$HALVEX_RETRY_LOG"' EXIT
run_suite() {
  local name="$1" started=$SECONDS verdict=passed
  shift
  echo
  echo "=== $name ==="
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "*** $name failed"
    failed=$((failed + 1))
    verdict=FAILED
  fi
  summary+=("$(printf '%-18s %-7s %5d s' "$name" "$verdict" $((SECONDS - started)))")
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
run_suite native ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
run_suite native-lint bash scripts/lint.sh
run_suite sanitizers bash scripts/sanitize.sh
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
echo "=== summary ==="
echo "set-up and build    $build_seconds s"
printf '%s\n' "${summary[@]}"
if [ -s "$HALVEX_RETRY_LOG" ]; then
  echo "passed only on a retry:"
  sed 's/^/  /' "$HALVEX_RETRY_LOG"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
