#!/usr/bin/env bash
# Runs the end-to-end suite: the real binaries under Xvfb and a private session bus. The page
# reads its credentials from the Secret Service at start, so the session gets an unlocked keyring:
# a locked one would wait for a password prompt that nobody answers.
set -euo pipefail
cd "$(dirname "$0")"
exec dbus-run-session -- sh -c '
  if command -v gnome-keyring-daemon >/dev/null 2>&1; then
    export $(echo halvex-e2e | gnome-keyring-daemon --unlock --components=secrets | head -1)
  fi
  exec xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 "$@"
' run-e2e "${@:-tests/}"
