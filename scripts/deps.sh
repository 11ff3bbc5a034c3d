#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
# python3 drives the serial line in the end-to-end tests (without it those
# checks would be skipped, not run). dpkg-dev gives dpkg-shlibdeps, which
# scripts/package.sh uses to declare the package's library dependencies.
# ser2net is the network serial server the network-port tests reach the
# virtual unit through (raw TCP and RFC 2217).
# The remote control reads and writes OSC with liblo and JSON with
# nlohmann/json, serves WebSockets with QtWebSockets; liblo-tools gives the
# oscsend and oscdump its end-to-end tests talk to it with; its WebSocket
# login's HMAC is libcrypto's (libssl-dev). ccache keeps compiled files, so a
# rebuild (and a fresh clone's build on the same machine) compiles only what
# changed.
pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev
      libgtest-dev libgmock-dev libbenchmark-dev qt6-qpa-plugins fonts-dejavu-core locales
      python3 dpkg-dev ser2net liblo-dev liblo-tools nlohmann-json3-dev qt6-websockets-dev
      libssl-dev ccache)
# What only the tests need (QSR_TEST_DEPS=1, set by scripts/test.sh and
# scripts/sanitize.sh), so that starting the editor does not fetch a browser:
# the web remote page is tested in a real browser (Node runs the test,
# tests/web with puppeteer-core and ws from npm, and drives Debian's
# Chromium); the Companion module (companion/) is tested with Node's test
# runner.
if [ "${QSR_TEST_DEPS:-}" = 1 ]; then
  pkgs+=(nodejs chromium)
  # Some nodejs builds bring npm themselves and conflict with Debian's npm
  # package: that one only where no npm is on the PATH.
  command -v npm >/dev/null || pkgs+=(npm)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# node and npm run the tests of the show-control module (companion/). They are
# looked for as commands, not as packages: a Node.js installed from elsewhere
# brings its own npm and conflicts with Debian's npm package.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "Installing: nodejs npm"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm
fi

# A locale whose decimal mark is a comma, so the tests can prove that typed
# numbers are read the same whatever the user's locale is.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: could not generate de_DE.UTF-8; the comma-locale test will be skipped"
fi
