#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks the application as it runs
# installed: the layout the program and a desktop's launcher rely on, and that the installed
# command starts the program, which finds the sidecar in the resource folder beside it and shows
# the window its desktop entry names.
# Usage: installed_layout_test.sh <build folder> <fake sidecar>
set -euo pipefail
build="$1"
fake_sidecar="$2"
stage=$(mktemp -d -t halvex-install.XXXXXX)
xvfb_pid=""
app_pid=""
sidecar_pid=""

cleanup() {
  for pid in "$app_pid" "$sidecar_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  # The program's web processes end shortly after it and may still be writing their shader
  # cache into the staging folder meanwhile.
  for _ in $(seq 50); do
    rm -rf "$stage" 2>/dev/null && break
    sleep 0.1
  done
  rm -rf "$stage"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"
app_dir="$root/lib/halvex-desktop"

[ -f "$app_dir/halvex-desktop" ] && [ -x "$app_dir/halvex-desktop" ] || fail "the program is not at lib/halvex-desktop/"
[ -L "$root/bin/halvex-desktop" ] || fail "bin/halvex-desktop is not a link"
[ "$(readlink -f "$root/bin/halvex-desktop")" = "$(readlink -f "$app_dir/halvex-desktop")" ] ||
  fail "bin/halvex-desktop points at $(readlink "$root/bin/halvex-desktop"), not the program"
for folder in halvexos-host voice whisper-bin espeak; do
  [ -d "$app_dir/resources/$folder" ] || fail "resources/$folder is missing beside the program"
done
# The neural voice's ONNX Runtime travels with the program once set-up has fetched it.
if [ -f "$(dirname "$0")/../../third_party/onnxruntime/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1" ]; then
  [ -f "$app_dir/resources/onnxruntime/libonnxruntime.so.1" ] || fail "resources/onnxruntime/libonnxruntime.so.1 is missing"
fi

# The speech-to-text engine the build made travels with the program, and runs where it lands.
if [ -f "$build/whisper-bin/whisper-server" ]; then
  engine="$app_dir/resources/whisper-bin/whisper-server"
  [ -x "$engine" ] || fail "resources/whisper-bin/whisper-server is missing"
  # The help text is read whole first: `grep -q` stops at its first match, and the engine's
  # write into the closed pipe would then fail the pipeline under pipefail.
  help_text=$("$engine" --help 2>&1 || true)
  grep -q -- "--port" <<<"$help_text" || fail "the installed whisper-server does not run"
fi

# Each icon is an RGBA PNG of the size its theme folder names (128x128@2 holds 256 pixels).
for spec in 32x32:32 128x128:128 128x128@2:256; do
  icon="$root/share/icons/hicolor/${spec%%:*}/apps/com.halvex.desktop.png"
  [ -f "$icon" ] || fail "icon ${spec%%:*} is missing"
  header=$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(33)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
print(f"{width}x{height} depth {depth} colour {colour}")' "$icon")
  [ "$header" = "${spec##*:}x${spec##*:} depth 8 colour 6" ] || fail "icon ${spec%%:*} is $header"
done

entry="$root/share/applications/com.halvex.desktop.desktop"
[ -f "$entry" ] || fail "the desktop entry is missing"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "/usr/bin/halvex-desktop" ] || fail "the desktop entry runs '$exec_line'"
grep -qx 'Icon=com.halvex.desktop' "$entry" || fail "the desktop entry names another icon"

# Start the installed command once, with the fake sidecar where a release ships the real one,
# on a virtual display of its own (-displayfd picks a free display number without racing).
install -m 0755 "$fake_sidecar" "$app_dir/resources/halvexos-host/halvexos-host"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$stage/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$stage/display" ] && break; sleep 0.05; done
[ -s "$stage/display" ] || fail "Xvfb did not start"
home="$stage/home"
mkdir -p "$home/.config"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sidecar_log="$stage/sidecar.log"
# No session bus (a developer's own bus could hand the start to a running copy) and no
# accessibility bus: the program says so at start and runs on.
DISPLAY=":$(cat "$stage/display")" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" DBUS_SESSION_BUS_ADDRESS="unix:path=$stage/no-bus" NO_AT_BRIDGE=1 \
  HALVEXOS_LOCAL_URL="http://127.0.0.1:$port" FAKE_SIDECAR_LOG="$sidecar_log" \
  "$root/bin/halvex-desktop" >"$stage/app.log" 2>&1 &
app_pid=$!
export DISPLAY=":$(cat "$stage/display")"
# The window of the installed program, found by the class its desktop entry names.
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --classname '^halvex-desktop$' getwindowname 2>/dev/null) && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.2
done
for _ in $(seq 100); do [ -s "$sidecar_log" ] && break; sleep 0.1; done
if [ -s "$sidecar_log" ]; then
  sidecar_pid=$(python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).readline())["pid"])' "$sidecar_log")
fi

[ "$window" = "Halvex Desktop" ] ||
  fail "the installed program showed no \"Halvex Desktop\" window of class halvex-desktop; its output:
$(cat "$stage/app.log")"
[ -n "$sidecar_pid" ] || fail "the installed program did not start the sidecar beside it; its output:
$(cat "$stage/app.log" 2>/dev/null)"
kill -TERM "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "installed layout ok"
