#!/usr/bin/env bash
# Runs the end-to-end suite: the real binaries under Xvfb, a private session bus and an unlocked
# Secret Service (gnome-keyring) on that bus. The page reads its credentials from the Secret
# Service at start; a locked keyring would wait for a password prompt that nobody answers.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$script")"
. ../scripts/node-env.sh
if [ "${1:-}" != "--inside" ]; then
  # Everything the run puts under the temp folder (private homes, projects, repositories, the
  # keyring, the virtual display's files) goes into one folder that is removed afterwards, even
  # when a test fails or the run is interrupted.
  run_tmp=$(mktemp -d -t halvex-e2e-run.XXXXXX)
  trap 'rm -rf "$run_tmp"' EXIT
  trap 'exit 130' INT TERM
  status=0
  TMPDIR="$run_tmp" dbus-run-session -- bash "$script" --inside "$@" || status=$?
  exit $status
fi
shift

keyring_dir=$(mktemp -d)
keyring_pid=""
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo halvex-e2e > "$keyring_dir/password"
  XDG_DATA_HOME="$keyring_dir" gnome-keyring-daemon --foreground --unlock --components=secrets \
    < "$keyring_dir/password" > "$keyring_dir/env" 2>/dev/null &
  keyring_pid=$!
  for _ in $(seq 100); do
    grep -q '^GNOME_KEYRING_CONTROL=' "$keyring_dir/env" 2>/dev/null && break
    sleep 0.05
  done
  while IFS= read -r line; do export "$line"; done < "$keyring_dir/env"
fi

# The files of the tests that failed, read from the report's locations.
failed_files() {
  awk '/^ *not ok /{ want = 1; next } want && /location:/ {
         if (match($0, /[^ \x27]*\.test\.mjs/)) print substr($0, RSTART, RLENGTH); want = 0 }' "$1" | sort -u
}

# The locations (file:line:column) of the tests that failed, without the suites around them.
failed_tests() {
  awk '/^ *not ok /{ want = 1; loc = ""; next }
       want && /location:/ { if (match($0, /[^ \x27]*\.test\.mjs:[0-9]+:[0-9]+/)) loc = substr($0, RSTART, RLENGTH) }
       want && /failureType:/ { if ($0 !~ /subtestsFailed/ && loc != "") print loc; want = 0 }' "$1" | sort -u
}

status=0
report="$keyring_dir/report.tap"
if xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 "${@:-tests/}" 2>&1 | tee "$report"; then
  status=0
else
  status=$?
fi
if [ "$status" -ne 0 ]; then
  # A test driving real key events now and then loses one on a loaded machine: the files that
  # failed run once more, and the run fails only if a test fails in both runs (or the second run
  # fails without naming a test). Both reports stay in the log.
  mapfile -t again < <(failed_files "$report")
  if [ "${#again[@]}" -gt 0 ]; then
    echo "e2e: running again what failed: ${again[*]}"
    status=0
    rerun="$keyring_dir/rerun.tap"
    xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 "${again[@]}" 2>&1 | tee "$rerun" || status=$?
    if [ "$status" -ne 0 ]; then
      failed_again=$(failed_tests "$rerun")
      twice=$(comm -12 <(failed_tests "$report") <(printf '%s\n' "$failed_again" | sed '/^$/d'))
      if [ -n "$failed_again" ] && [ -z "$twice" ]; then
        echo "e2e: each test passed in one of the two runs; failed only in the second: $failed_again"
        status=0
      fi
    fi
  fi
fi

if [ -n "$keyring_pid" ]; then
  kill "$keyring_pid" 2>/dev/null || true
  wait "$keyring_pid" 2>/dev/null || true
fi
rm -rf "$keyring_dir"
exit $status
