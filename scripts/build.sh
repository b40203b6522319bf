#!/usr/bin/env bash
# Configures and builds everything (native code, the embedded front end, tests and benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh
BUILD_DIR="${HALVEX_BUILD_DIR:-build}"
# HALVEX_WERROR=ON (set by CI) turns warnings into errors, in a new or an existing build folder.
# HALVEX_UNIT_TESTS=OFF (set by scripts/test.sh) leaves the unit test binaries out of a new build
# folder: a full test run builds and runs them in the sanitizer tree.
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_WERROR="${HALVEX_WERROR:-OFF}" \
    -DHALVEX_UNIT_TESTS="${HALVEX_UNIT_TESTS:-ON}"
elif [ -n "${HALVEX_WERROR:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -DHALVEX_WERROR="$HALVEX_WERROR" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
