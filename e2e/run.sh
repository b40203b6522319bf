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

status=0
xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 "${@:-tests/}" || status=$?

if [ -n "$keyring_pid" ]; then
  kill "$keyring_pid" 2>/dev/null || true
  wait "$keyring_pid" 2>/dev/null || true
fi
rm -rf "$keyring_dir"
exit $status
