#!/bin/bash
# The Debian package: built with cpack from this build (or QSR_PACKAGE_DEB),
# its declared dependencies, its files, and the installed programs starting.
# Unpacks into a scratch root with dpkg -x; as root with CI=true it also
# installs the package for real with apt-get (pulling its dependencies) and
# removes it again.
#
# Runs only when QSR_PACKAGE_TEST=1 (it takes a minute); exit 77 = skipped.
set -u
TOOL="$1"
BUILD=$(cd "$(dirname "$TOOL")" && pwd)
[ "${QSR_PACKAGE_TEST:-0}" = 1 ] || { echo "skipped: set QSR_PACKAGE_TEST=1"; exit 77; }
command -v dpkg-deb >/dev/null || { echo "skipped: no dpkg-deb"; exit 77; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

deb=${QSR_PACKAGE_DEB:-}
if [ -z "$deb" ]; then
  (cd "$BUILD" && cpack -G DEB -B "$WORK/out" >/dev/null) || fail "cpack failed"
  deb=$(ls "$WORK"/out/qsr-remote_*.deb 2>/dev/null | head -1)
fi
[ -f "$deb" ] || fail "no package built"

# Control data: name, dependencies on the Qt libraries and platform plugins,
# the dialout note after installing.
deps=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6serialport6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
  echo "$deps" | grep -q "$d" || fail "Depends lacks $d: $deps"
done
[ "$(dpkg-deb -f "$deb" Package)" = qsr-remote ] || fail "package name"
dpkg-deb -I "$deb" postinst | grep -q dialout || fail "postinst says nothing about dialout"

# Files at the usual places.
ROOT="$WORK/root"
dpkg -x "$deb" "$ROOT" || fail "dpkg -x failed"
for f in usr/bin/qsr-remote usr/bin/qsr-tool usr/share/qsr-remote/qsr_help-BN04.HTM \
         usr/share/applications/qsr-remote.desktop usr/share/icons/hicolor/scalable/apps/qsr-remote.svg \
         usr/share/icons/hicolor/16x16/apps/qsr-remote.png usr/share/icons/hicolor/256x256/apps/qsr-remote.png \
         usr/share/qsr4800-remote/web/index.html usr/share/qsr4800-remote/web/app.js \
         usr/share/qsr4800-remote/web/style.css usr/share/doc/qsr-remote/copyright; do
  [ -s "$ROOT/$f" ] || fail "missing $f"
done
grep -q '^Exec=qsr-remote$' "$ROOT/usr/share/applications/qsr-remote.desktop" || fail "desktop Exec"
grep -q '^Icon=qsr-remote$' "$ROOT/usr/share/applications/qsr-remote.desktop" || fail "desktop Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$ROOT/usr/share/applications/qsr-remote.desktop" || fail "desktop entry invalid"
fi
grep -qx 'License: MIT' "$ROOT/usr/share/doc/qsr-remote/copyright" || fail "copyright file does not say MIT"
head -c 8 "$ROOT/usr/share/icons/hicolor/48x48/apps/qsr-remote.png" | grep -q PNG || fail "48 px icon is no PNG"

# The unpacked programs start.
export QT_QPA_PLATFORM=offscreen
"$ROOT/usr/bin/qsr-tool" --help | grep -q 'report SET.xpc OUT.pdf' || fail "qsr-tool --help"
cd "$WORK" || exit 1
"$ROOT/usr/bin/qsr-remote" --screenshot "$WORK/shots" >/dev/null 2>&1 || fail "qsr-remote --screenshot"
ls "$WORK"/shots/main-*.png >/dev/null 2>&1 || fail "no screenshots from the installed editor"

# A real installation, where that is allowed.
if [ "$(id -u)" = 0 ] && [ "${CI:-}" = true ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; fail "apt-get install"; }
  grep -q dialout "$WORK/apt.log" || fail "no dialout note while installing"
  /usr/bin/qsr-tool --help >/dev/null || fail "installed qsr-tool"
  (cd "$WORK" && /usr/bin/qsr-remote --screenshot "$WORK/shots2" >/dev/null 2>&1) || fail "installed qsr-remote"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq qsr-remote >/dev/null 2>&1 || fail "apt-get remove"
fi
echo "package: ok ($deb)"
