#!/bin/sh
# A light stand-in for lumaric-helper in bench/service/attacks.js, for the
# attacks that start many helpers: sessions read their input to its end and
# then take 3 s to go; appicon takes 1 s and finds nothing.
case "$1" in
  stream|display) cat >/dev/null; sleep 3 ;;
  appicon) sleep 1; echo '{"error":"no icon"}' ;;
  windows|displays) echo '[]' ;;
  *) echo '{}' ;;
esac
