#!/bin/sh
# Run inside the chroot the package was installed into, as root with an
# empty environment: the installed programs start and do their jobs.
set -eu
fail() { echo "in-chroot: $*" >&2; exit 1; }

out=$(lumaric-helper --sim displays) || fail "lumaric-helper --sim displays failed"
[ "$out" = "[]" ] || fail "lumaric-helper --sim displays printed: $out"
printf '%s' '{"displays": [{"id": 3, "bounds": [0, 0, 1280, 800], "main": true}]}' > /tmp/world.json
out=$(lumaric-helper --world /tmp/world.json displays)
case "$out" in *'"id":3'*1280*) ;; *) fail "the helper on a world of one display printed: $out" ;; esac

out=$(vemo --version) || fail "vemo --version failed"
case "$out" in "Vemo "[0-9]*) ;; *) fail "vemo --version printed: $out" ;; esac
echo "in-chroot: $out"

# The service from the application directory, on Debian's Node.js, answers.
app=/usr/lib/lumaric/Vemo.app/Contents
[ "$(readlink -f "$app/MacOS/node")" = "$(readlink -f /usr/bin/node)" ] || fail "the app's node is not the system's"
[ "$(readlink -f "$app/MacOS/lumaric-helper")" = /usr/bin/lumaric-helper ] || fail "the app's helper is not /usr/bin's"
mkdir -p /tmp/state
# The chroot shares this machine's network: a free loopback port.
port=$("$app/MacOS/node" -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
LUMARIC_HOME=/tmp/state LUMARIC_PORT=$port "$app/MacOS/node" "$app/Resources/runtime/daemon/src/index.js" \
  > /tmp/service.log 2>&1 &
service=$!
ok=
for _ in $(seq 100); do
  if "$app/MacOS/node" -e 'fetch("http://127.0.0.1:" + process.argv[1] + "/healthz").then(r => r.json()).then(j => process.exit(j.ok ? 0 : 1), () => process.exit(1))' "$port"; then
    ok=1; break
  fi
  sleep 0.1
done
kill "$service"; wait "$service" || true
[ -n "$ok" ] || { cat /tmp/service.log >&2; fail "the service did not answer /healthz"; }
echo "in-chroot: the service answered on Node.js $("$app/MacOS/node" --version)"
