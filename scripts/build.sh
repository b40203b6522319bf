#!/usr/bin/env bash
# Configures and builds everything (native code, the embedded front end, tests and benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
BUILD_DIR="${HALVEX_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
