#!/usr/bin/env bash
# Vemo from its application directory, seen from outside, on the virtual
# desktop of with-desktop.sh: it starts the reference service, shows the web
# interface, sends foreign links to the desktop's opener (a recording
# stand-in for xdg-open here), opens its tray menu, follows status events,
# hands a second start over to the running one, stops the service it owns, leaves an external one alone, reaches a
# service bound to ::1 and one on a port written "+PORT".
# Usage: with-desktop.sh vemo-e2e.sh BUNDLE ARTIFACT_DIR
set -u
bundle=$1
artifacts=$2
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/vemo-e2e.XXXXXX)
pids=()
failures=0
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
wait_for() {  # seconds, command...
  local n=$(( $1 * 10 )); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The application directory to run: the built one when it is complete,
# otherwise a copy whose missing lumaric-helper is a stand-in file (the
# reference service never runs it).
app=$bundle
if [ ! -e "$bundle/Contents/MacOS/lumaric-helper" ]; then
  app=$work/Vemo.app
  mkdir -p "$app/Contents/MacOS"
  cp "$bundle/Contents/MacOS/Vemo" "$app/Contents/MacOS/Vemo"
  ln -s "$(readlink -f "$bundle/Contents/MacOS/node")" "$app/Contents/MacOS/node"
  ln -s "$bundle/Contents/MacOS/folioctl" "$app/Contents/MacOS/folioctl"
  : >"$app/Contents/MacOS/lumaric-helper"
  ln -s "$bundle/Contents/Resources" "$app/Contents/Resources"
  ln -s "$bundle/Contents/Info.json" "$app/Contents/Info.json"
  echo "note: the build has no lumaric-helper; using a stand-in file"
fi

# A recording opener in place of xdg-open.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened"
OPENER
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export LUMARIC_PORT=$port LUMARIC_HOME=$work/state
unset LUMARIC_BIND
log=$LUMARIC_HOME/daemon.log
healthy() { [ "$(curl -s -m 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/healthz")" = 200 ]; }
desktop_page_opened() { grep -q 'web interface opened (desktop shell: yes)' "$1" 2>/dev/null; }
main_window() {
  for w in $(xdotool search --onlyvisible --name '^Vemo$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -ge 900 ] && { echo "$w"; return 0; }
  done
  return 1
}

# 1. Nothing answers: Vemo starts the service and shows the interface.
"$app/Contents/MacOS/Vemo" >"$work/vemo.out" 2>&1 &
vemo=$!
pids+=($vemo)
if wait_for 60 desktop_page_opened "$log"; then
  pass "Vemo started the service and the window shows the web interface with the cookie"
else
  fail "the web interface did not open in the window"; tail -20 "$work/vemo.out" "$log" >&2
fi
healthy && pass "service answers on 127.0.0.1:$port" || fail "service does not answer"
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$LUMARIC_HOME/config.json" 2>/dev/null)
[ -n "$token" ] && [ "$(stat -c %a "$LUMARIC_HOME/config.json")" = 600 ] && pass "config.json has a token, mode 600" \
  || fail "config.json missing, without token or not private"
sleep 1
import -window root "$artifacts/main-window-desktop.png"

# The token never shows: not in the log, not in process arguments, not in window titles.
leaks=0
grep -qF -- "$token" "$log" && leaks=1
for p in $(pgrep -s 0 2>/dev/null) $vemo; do
  tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline" | grep -qF -- "$token" && leaks=1
done
for w in $(xdotool search --name '' 2>/dev/null); do
  xdotool getwindowname "$w" 2>/dev/null | grep -qF -- "$token" && leaks=1
done
[ $leaks = 0 ] && pass "the token appears in no log, argument list or window title" || fail "the token leaked"

# 2. A clicked link to another host goes to the desktop's opener.
if w=$(main_window); then
  eval "$(xdotool getwindowgeometry --shell "$w")"
  xdotool mousemove $((X + 120)) $((Y + 55)) click 1
  if wait_for 10 grep -qxF "http://localhost:$port/" "$work/opened"; then
    pass "link to localhost opened through xdg-open"
  else
    fail "the link did not reach the opener"; cat "$work/opened" 2>/dev/null >&2
  fi
else
  fail "no main window found"
fi

# 3. The tray menu opens from the tray host, and the icon follows events.
tray=$(xdotool search --classname panel 2>/dev/null | head -1)
tray_shot() {
  eval "$(xdotool getwindowgeometry --shell "$tray")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$1"
}
if [ -n "$tray" ]; then
  tray_shot "$work/tray-idle.png"
  "$app/Contents/MacOS/folioctl" project demo working >/dev/null || fail "folioctl could not set the project state"
  sleep 1.5
  tray_shot "$work/tray-working.png"
  diff=$(compare -metric AE "$work/tray-idle.png" "$work/tray-working.png" null: 2>&1 | cut -d' ' -f1)
  [ "${diff:-0}" != 0 ] && pass "tray icon changed after a working status ($diff pixels)" || fail "tray icon did not change"
  before=$(xdotool search --onlyvisible --pid "$vemo" 2>/dev/null | wc -l)
  eval "$(xdotool getwindowgeometry --shell "$tray")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 1
  after=$(xdotool search --onlyvisible --pid "$vemo" 2>/dev/null | wc -l)
  import -window root "$artifacts/tray-menu.png"
  [ "$after" -gt "$before" ] && pass "clicking the tray icon opened the menu" || fail "no menu opened ($before -> $after windows)"
  xdotool key Escape
else
  fail "no tray host window"
fi

# 3b. A closed main window comes back from a second start (the menu entry),
# which hands over to the running Vemo and ends at once.
if w=$(main_window); then
  xdotool windowactivate --sync "$w" 2>/dev/null
  xdotool key --window "$w" ctrl+w
  if wait_for 5 bash -c '! xdotool search --onlyvisible --name "^Vemo$" >/dev/null 2>&1'; then
    second=0
    timeout 20 "$app/Contents/MacOS/Vemo" >>"$work/vemo.out" 2>&1 || second=$?
    [ "$second" = 0 ] && pass "a second start ended at once with status 0" || fail "a second start ended with $second"
    wait_for 5 main_window >/dev/null && pass "the second start showed the running Vemo's window" \
      || fail "the closed window did not come back"
    kill -0 $vemo 2>/dev/null && pass "the first Vemo still runs" || fail "the first Vemo ended"
  else
    fail "Ctrl+W did not close the main window"
  fi
fi

# 4. Quitting stops the service Vemo owns.
kill -TERM $vemo
wait_for 10 bash -c "! kill -0 $vemo 2>/dev/null" || fail "Vemo did not quit on SIGTERM"
wait_for 10 bash -c "! curl -s -m 1 -o /dev/null http://127.0.0.1:$port/healthz" \
  && pass "the owned service stopped with Vemo" || fail "the owned service outlived Vemo"

# 5. An external service is used and left running.
(cd "$app/Contents/Resources/runtime" && exec "$app/Contents/MacOS/node" daemon/src/index.js >"$work/external.log" 2>&1) &
external=$!
pids+=($external)
wait_for 10 healthy || fail "external service did not start"
lines=$(grep -c 'listening on' "$log")
"$app/Contents/MacOS/Vemo" >>"$work/vemo.out" 2>&1 &
vemo=$!
pids+=($vemo)
wait_for 60 desktop_page_opened "$work/external.log" && pass "Vemo shows an external service" || fail "external service not shown"
[ "$(grep -c 'listening on' "$log")" = "$lines" ] && pass "no second service was launched" || fail "Vemo launched a service"
kill -TERM $vemo
wait_for 10 bash -c "! kill -0 $vemo 2>/dev/null"
sleep 0.5
healthy && pass "the external service is still running after Vemo quit" || fail "the external service was stopped"

# 6. A service bound to ::1 (LUMARIC_BIND) is reached there: health check,
# web interface with the cookie, event stream.
kill -TERM $external
wait_for 10 bash -c "! kill -0 $external 2>/dev/null"
v6port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::1",0)); print(s.getsockname()[1])')
v6log=$work/state-v6/daemon.log
LUMARIC_BIND=::1 LUMARIC_PORT=$v6port LUMARIC_HOME=$work/state-v6 "$app/Contents/MacOS/Vemo" >>"$work/vemo.out" 2>&1 &
vemo=$!
pids+=($vemo)
if wait_for 60 desktop_page_opened "$v6log"; then
  pass "with LUMARIC_BIND=::1 the window shows the interface from [::1]:$v6port"
else
  fail "the app did not reach a service bound to ::1"; tail -20 "$work/vemo.out" "$v6log" >&2
fi
[ "$(curl -gs -m 2 -o /dev/null -w '%{http_code}' "http://[::1]:$v6port/healthz")" = 200 ] \
  && pass "the service listens on [::1]:$v6port" || fail "no service on [::1]:$v6port"
kill -TERM $vemo
wait_for 10 bash -c "! kill -0 $vemo 2>/dev/null" || fail "Vemo did not quit on SIGTERM"

# 7. LUMARIC_PORT written with a plus sign: the app and the service it starts
# meet on that port (the service itself reads digits only).
pport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
LUMARIC_PORT=+$pport LUMARIC_HOME=$work/state-plus "$app/Contents/MacOS/Vemo" >>"$work/vemo.out" 2>&1 &
vemo=$!
pids+=($vemo)
if wait_for 60 desktop_page_opened "$work/state-plus/daemon.log" \
  && [ "$(curl -s -m 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$pport/healthz")" = 200 ]; then
  pass "with LUMARIC_PORT=+$pport app and service meet on $pport"
else
  fail "LUMARIC_PORT=+$pport: the window did not show the interface from port $pport"
  tail -20 "$work/vemo.out" "$work/state-plus/daemon.log" >&2
fi
kill -TERM $vemo
wait_for 10 bash -c "! kill -0 $vemo 2>/dev/null" || fail "Vemo did not quit on SIGTERM"

echo "screenshots: $artifacts"
[ $failures = 0 ]
