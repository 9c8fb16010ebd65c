#!/usr/bin/env bash
# Runs a command on a virtual desktop of its own: Xvfb on a free display,
# openbox, trayer as tray host, and a D-Bus session with a throw-away HOME
# and XDG_RUNTIME_DIR. Everything started here is stopped by its pid.
set -u
tmp=$(mktemp -d /tmp/vemo-desktop.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

display=
for _ in $(seq 40); do
  n=$((100 + RANDOM % 800))
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  Xvfb :$n -screen 0 1600x1000x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; kill -0 $xpid 2>/dev/null || break; sleep 0.05; done
  if kill -0 $xpid 2>/dev/null && [ -e /tmp/.X11-unix/X$n ]; then display=:$n; pids+=($xpid); break; fi
done
[ -n "$display" ] || { echo "with-desktop: no free X display" >&2; exit 1; }
export DISPLAY=$display
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

mapfile -t bus < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=${bus[0]}
pids+=(${bus[1]})

openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 28 --transparent false --tint 0xdddddd >"$tmp/trayer.log" 2>&1 &
pids+=($!)
sleep 0.5

if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
else
  export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
fi
export VEMO_DESKTOP_TMP=$tmp
"$@"
