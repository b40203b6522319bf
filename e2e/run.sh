#!/usr/bin/env bash
# Runs the end-to-end suite: the real binaries under Xvfb and a private session bus.
set -euo pipefail
cd "$(dirname "$0")"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 "${@:-tests/}"
