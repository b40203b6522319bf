#!/usr/bin/env bash
# Installs everything the build, the application and the test suites need on Debian 12.
# Idempotent: it checks first and only calls apt-get / npm when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git bash dash
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
  libvterm-dev nlohmann-json3-dev libbrotli-dev brotli libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsecret-1-dev libicu-dev libsimdjson-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool xclip gnome-keyring libsecret-tools chromium openbox python3
  nodejs npm
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # node/npm may come from elsewhere (the machine's own Node 20); accept a working binary.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "[setup] Node.js 20 or newer is required for the front-end build (found: $(node --version 2>/dev/null || echo none))." >&2
  exit 1
fi

install_npm() {
  local dir="$1"
  [ -f "$dir/package.json" ] || return 0
  local stamp="$dir/node_modules/.halvex-lock-stamp"
  if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then
    return 0
  fi
  echo "[setup] npm ci in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  mkdir -p "$dir/node_modules"
  cp "$dir/package-lock.json" "$stamp"
}

install_npm frontend
install_npm e2e
echo "[setup] ready"
