#!/usr/bin/env bash
# Makes the Debian package from a build (cpack, as scripts/package does),
# checks it with lintian and desktop-file-validate, then installs it with apt
# into a throw-away Debian 12 chroot (mmdebstrap, the same Debian sources as
# this machine, no recommended packages) and runs the installed programs
# there (in-chroot.sh). The machine's apt cache is offered to the chroot
# read-only, so what this machine has already downloaded is not fetched
# again; the chroot is removed at the end.
#   install-test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "package test: needs root (mmdebstrap, chroot)"; exit 77; }
work=$(mktemp -d /tmp/lumaric-package.XXXXXX)
root=$work/root
cleanup() {
  mountpoint -q "$root/var/cache/apt/host" 2>/dev/null && umount "$root/var/cache/apt/host"
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
step() { echo "$(date +%T) package: $*"; }

step "cpack"
cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(echo "$work"/out/lumaric_*.deb)
[ -f "$deb" ] || { cat "$work/cpack.log"; echo "package test: no package"; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

step "lintian"
lint=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lint=$?
grep -v 'root privileges' "$work/lintian.log" || true
[ "$lint" -eq 0 ] || { echo "package test: lintian reports errors"; exit 1; }

step "contents"
dpkg-deb -x "$deb" "$work/files"
desktop-file-validate "$work/files/usr/share/applications/vemo.desktop" "$work/files/etc/xdg/autostart/vemo.desktop"
for f in usr/bin/lumaric-helper usr/bin/vemo usr/lib/lumaric/Vemo.app/Contents/MacOS/Vemo \
         usr/lib/lumaric/Vemo.app/Contents/Resources/runtime/node_modules/ws/package.json \
         usr/share/icons/hicolor/scalable/apps/vemo.svg usr/share/icons/hicolor/48x48/apps/vemo.png \
         usr/share/doc/lumaric/copyright usr/share/doc/lumaric/changelog.gz usr/share/man/man1/vemo.1.gz; do
  [ -e "$work/files/$f" ] || { echo "package test: the package lacks /$f"; exit 1; }
done
dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -q '^ *nodejs' || { echo "package test: no dependency on nodejs"; exit 1; }

step "chroot and apt install"
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=  # mmdebstrap's default Debian mirror
cp "$deb" "$here/in-chroot.sh" "$work/"
export LUMARIC_PACKAGE_WORK=$work
if ! mmdebstrap --mode=root --variant=apt --quiet \
    --aptopt='APT::Install-Recommends "false"' \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives" "$1/var/cache/apt/host"
                  mount -o bind,ro /var/cache/apt/archives "$1/var/cache/apt/host"
                  for f in "$1"/var/cache/apt/host/*.deb; do [ -e "$f" ] && ln -sf "../host/${f##*/}" "$1/var/cache/apt/archives/"; done; true' \
    --customize-hook='cp "$LUMARIC_PACKAGE_WORK"/lumaric_*.deb "$LUMARIC_PACKAGE_WORK/in-chroot.sh" "$1/tmp/"' \
    --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/'"$(basename "$deb")"' >"$LUMARIC_PACKAGE_WORK/apt.log" 2>&1 || { tail -30 "$LUMARIC_PACKAGE_WORK/apt.log"; exit 1; }' \
    --customize-hook='grep -E "^(Need to get|After this|[0-9]+ upgraded)" "$LUMARIC_PACKAGE_WORK/apt.log"' \
    --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root sh /tmp/in-chroot.sh' \
    --customize-hook='umount "$1/var/cache/apt/host"' \
    bookworm "$root" $sources >"$work/mmdebstrap.log" 2>&1; then
  cat "$work/mmdebstrap.log"
  echo "package test: the install into a fresh Debian 12 chroot failed"
  exit 1
fi
grep -vE '^(I|W): ' "$work/mmdebstrap.log" || true
step "done"
