#!/usr/bin/env bash
# Sets up, builds and starts Halvex Desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BIN="${HALVEX_BUILD_DIR:-build}/halvex-desktop"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Halvex Desktop under xvfb-run (a virtual X server; nothing is shown)."
  exec xvfb-run -a "$BIN" "$@"
fi
exec "$BIN" "$@"
