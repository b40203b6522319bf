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
  # The files run in shards side by side, each with a session bus, a keyring and a virtual
  # display of its own (the single-instance name lives on the session bus, so two applications
  # on one bus would meet). HALVEX_E2E_SHARDS sets how many; by default one per two cores (the
  # application and its web process). Files are dealt out largest first to the shard with the
  # least so far.
  if [ "$#" -gt 0 ]; then files=("$@"); else files=(tests/*.test.mjs); fi
  shards="${HALVEX_E2E_SHARDS:-$(( $(nproc) / 2 ))}"
  [ "$shards" -ge 1 ] || shards=1
  [ "$shards" -le "${#files[@]}" ] || shards=${#files[@]}
  mapfile -t dealt < <(for f in "${files[@]}"; do
                         [ -d "$f" ] && for g in "$f"/*.test.mjs; do echo "$(stat -c %s "$g") $g"; done
                         [ -f "$f" ] && echo "$(stat -c %s "$f") $f"
                       done | sort -rn | awk -v n="$shards" '{
                         best = 0; for (i = 1; i < n; i++) if (load[i] < load[best]) best = i
                         load[best] += $1; print best, $2 }')
  status=0
  pids=()
  for ((i = 0; i < shards; i++)); do
    mine=()
    for row in "${dealt[@]}"; do [ "${row%% *}" = "$i" ] && mine+=("${row#* }"); done
    [ "${#mine[@]}" -gt 0 ] || continue
    mkdir -p "$run_tmp/shard$i"
    TMPDIR="$run_tmp/shard$i" dbus-run-session -- bash "$script" --inside "${mine[@]}" \
      > "$run_tmp/shard$i.log" 2>&1 &
    pids+=("$i:$!")
  done
  for entry in "${pids[@]}"; do
    i="${entry%%:*}"
    shard_status=0
    wait "${entry#*:}" || shard_status=$?
    echo "=== e2e shard $((i + 1)) of $shards (exit $shard_status) ==="
    cat "$run_tmp/shard$i.log"
    [ "$shard_status" -eq 0 ] || status=$shard_status
  done
  exit $status
fi
shift

keyring_dir=$(mktemp -d)
keyring_pid=""
keyring_runs=0
# Starts an empty, unlocked keyring in place of the one running. The Secret Service belongs to
# the session, not to a test's private home, so a credential that one run stored would otherwise
# be read back by the application in the next run: each run of the files begins with none.
fresh_keyring() {
  command -v gnome-keyring-daemon >/dev/null 2>&1 || return 0
  stop_keyring
  keyring_runs=$((keyring_runs + 1))
  local data="$keyring_dir/keyring$keyring_runs"
  mkdir -p "$data"
  echo halvex-e2e > "$data/password"
  # Unset, so the new daemon starts on its own instead of looking for the one just stopped.
  unset GNOME_KEYRING_CONTROL
  XDG_DATA_HOME="$data" gnome-keyring-daemon --foreground --unlock --components=secrets \
    < "$data/password" > "$data/env" 2>/dev/null &
  keyring_pid=$!
  for _ in $(seq 100); do
    grep -q '^GNOME_KEYRING_CONTROL=' "$data/env" 2>/dev/null && break
    sleep 0.05
  done
  while IFS= read -r line; do export "$line"; done < "$data/env"
}
stop_keyring() {
  [ -n "$keyring_pid" ] || return 0
  kill "$keyring_pid" 2>/dev/null || true
  wait "$keyring_pid" 2>/dev/null || true
  keyring_pid=""
}
fresh_keyring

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

# Runs node's test runner on a virtual display of its own. Xvfb names a free display itself
# (-displayfd), so shards starting together never race for one as `xvfb-run -a` would.
on_own_display() {
  local fifo="$keyring_dir/displayfd" display xvfb code=0
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r display < "$fifo" || true
  if [ -z "$display" ]; then
    echo "e2e: Xvfb did not start"
    return 1
  fi
  DISPLAY=":$display" node --test --test-concurrency=1 "$@" || code=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  return $code
}

# Tests that passed only when run again are named in the run's summary, so a flake is seen.
note_retried() {
  [ -n "${HALVEX_RETRY_LOG:-}" ] || return 0
  printf 'e2e: %s\n' "$@" >> "$HALVEX_RETRY_LOG"
}

status=0
report="$keyring_dir/report.tap"
if on_own_display "${@:-tests/}" 2>&1 | tee "$report"; then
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
    fresh_keyring
    on_own_display "${again[@]}" 2>&1 | tee "$rerun" || status=$?
    if [ "$status" -eq 0 ]; then
      mapfile -t flaky < <(failed_tests "$report")
      note_retried "${flaky[@]}"
    else
      failed_again=$(failed_tests "$rerun")
      twice=$(comm -12 <(failed_tests "$report") <(printf '%s\n' "$failed_again" | sed '/^$/d'))
      if [ -n "$failed_again" ] && [ -z "$twice" ]; then
        echo "e2e: each test passed in one of the two runs; failed only in the second: $failed_again"
        mapfile -t flaky < <( (failed_tests "$report"; printf '%s\n' "$failed_again") | sed '/^$/d' | sort -u)
        note_retried "${flaky[@]}"
        status=0
      fi
    fi
  fi
fi

stop_keyring
rm -rf "$keyring_dir"
exit $status
