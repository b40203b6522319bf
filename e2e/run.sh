#!/usr/bin/env bash
# Runs the end-to-end suite: the real binaries under Xvfb, a private session bus and an unlocked
# Secret Service (gnome-keyring) on that bus.
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" != "--inside" ]; then
  exec dbus-run-session -- bash "$0" --inside "$@"
fi
shift
keyring_home=$(mktemp -d)
# The keyring keeps its files under XDG_DATA_HOME; the tests' own HOMEs are separate.
eval "$(echo halvex-test | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null | sed 's/^/export /')" || true
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 "${@:-tests/}" || status=$?
pkill -u "$(id -u)" -f "gnome-keyring-daemon.*--components=secrets" 2>/dev/null || true
rm -rf "$keyring_home"
exit $status
