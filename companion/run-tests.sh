#!/usr/bin/env bash
# The show-control module's tests (npm test), against the qsr-tool given as
# the first argument (else ../build/qsr-tool). Without node and npm they are
# skipped. Then the package for the module registry is built
# (companion-module-build), which must succeed.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "skipped: node not installed"
  exit 0
fi
if [ -n "${1:-}" ]; then export QSR_TOOL="$1"; fi
export npm_config_update_notifier=false
# The packages come from the lock file: again whenever it is newer than the
# installed copy (npm keeps that copy's own lock in node_modules).
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm test
# The package the module registry takes, built as it builds it: the bundle,
# the manifest checked by the module API's own rules. Into a scratch folder,
# so that the module's own folder stays as it is.
# The connection is the web remote page's (../web/control-client.js): the
# bundle takes it from beside the module's folder, as in this tree.
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
mkdir "$out/module" "$out/web"
cp -r package.json companion src "$out/module"/
cp ../web/control-client.js ../web/package.json "$out/web"/
ln -s "$PWD/node_modules" "$out/module/node_modules"
(cd "$out/module" && npx --no-install companion-module-build)
# The package holds the shared connection, bundled.
tar -xOzf "$out"/module/*.tgz | grep -c 'ControlConnection' >/dev/null
