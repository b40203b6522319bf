#!/usr/bin/env bash
# Sets up, builds and runs every test suite: native (ctest, and the terminal tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer), front end (vitest), browser smoke
# test and end to end (the real application under Xvfb, driven through WebKitWebDriver).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
bash scripts/build.sh || exit 1
BUILD_DIR="${HALVEX_BUILD_DIR:-build}"
export HALVEX_BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"

passed=0
failed=0
run_suite() {
  local name="$1"
  shift
  echo
  echo "=== $name ==="
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "*** $name failed"
    failed=$((failed + 1))
  fi
}

run_suite native ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
run_suite sanitizers bash scripts/sanitize.sh
run_suite frontend bash -c 'cd frontend && npx vitest run'
if [ -f frontend/package.json ] && grep -q '"test:browser"' frontend/package.json; then
  run_suite browser bash -c 'cd frontend && npm run --silent test:browser'
fi
run_suite e2e bash e2e/run.sh

echo
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
