#!/usr/bin/env bash
# Installs everything the build, the application and the test suites need on Debian 12.
# Idempotent: it checks first and only calls apt-get / npm when something is missing, so a run
# with nothing to do prints only its ready line.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-env.sh

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git bash dash
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev libfontconfig-dev
  libvterm-dev nlohmann-json3-dev libbrotli-dev brotli libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsecret-1-dev libicu-dev libsimdjson-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool xclip gnome-keyring libsecret-tools chromium openbox python3
  desktop-file-utils clang-format-14 clang-tidy-19 valgrind libsodium-dev libpng-dev minisign
  libasound2-dev alsa-utils libasound2-plugins pulseaudio pulseaudio-utils espeak-ng sox
  libzip-dev python3-numpy python3-onnx
)
# Debian's nodejs and npm only when the machine has no npm: a Node.js older than 20 is replaced
# below by Node.js 20 fetched with that npm, and a newer one is the machine's own and stays.
if ! command -v npm >/dev/null 2>&1; then APT_PACKAGES+=(nodejs npm); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  # Other installs may hold the package database: wait for them rather than fail.
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

# Installs a folder's locked npm packages unless the lock file is unchanged since the last install.
install_npm() {
  local dir="$1" message="$2"
  shift 2
  [ -f "$dir/package.json" ] || return 0
  local stamp="$dir/node_modules/.halvex-lock-stamp"
  if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then
    return 0
  fi
  echo "[setup] $message"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error "$@")
  mkdir -p "$dir/node_modules"
  cp "$dir/package-lock.json" "$stamp"
}

if [ "${HALVEX_OWN_NODE:-0}" = 1 ] || [ "$(halvex_node_major)" -lt "$HALVEX_NODE_MIN_MAJOR" ]; then
  # The lock file pins the Node.js and npm releases with their checksums; nothing runs at install.
  install_npm scripts/node "installing Node.js 20 into scripts/node (the machine's Node.js is older or missing)" \
    --ignore-scripts
  # Our own command folder: npm releases differ in whether they link a package's "node" command.
  mkdir -p "$HALVEX_NODE_BIN"
  for program in scripts/node/node_modules/node-linux-*/bin/node; do
    [ -x "$program" ] && ln -sfn "../${program#scripts/node/node_modules/}" "$HALVEX_NODE_BIN/node"
  done
  ln -sfn ../npm/bin/npm-cli.js "$HALVEX_NODE_BIN/npm"
  ln -sfn ../npm/bin/npx-cli.js "$HALVEX_NODE_BIN/npx"
  halvex_use_node
  if [ "$(halvex_node_major)" -lt "$HALVEX_NODE_MIN_MAJOR" ]; then
    # No stamp for a copy that does not run: the next set-up installs it again.
    rm -f scripts/node/node_modules/.halvex-lock-stamp
    echo "[setup] Node.js 20 could not be installed into scripts/node for this machine ($(uname -m)); the front-end build needs it." >&2
    exit 1
  fi
fi

install_npm frontend "npm ci in frontend"
install_npm e2e "npm ci in e2e"
# ONNX Runtime for the neural voice: only its shared library is used, so the package's install
# script (which fetches GPU libraries) never runs.
install_npm third_party/onnxruntime "npm ci in third_party/onnxruntime (ONNX Runtime)" --ignore-scripts
# whisper.cpp's source for the build of whisper-server: the package's install script (which
# downloads speech models) never runs.
install_npm third_party/whisper "npm ci in third_party/whisper (whisper.cpp source)" --ignore-scripts
echo "[setup] ready"
