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
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cp -r package.json companion src "$out"/
ln -s "$PWD/node_modules" "$out/node_modules"
(cd "$out" && npx --no-install companion-module-build)
ls "$out"/*.tgz >/dev/null
