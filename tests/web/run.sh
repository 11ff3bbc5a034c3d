#!/usr/bin/env bash
# The connection shared by the page and the show-control module
# (control_client.test.js, Node only); the web remote page in headless
# Chromium against `qsr-tool serve` and the virtual unit (web_remote.test.js),
# and its view of a system against a fake server of three units
# (system_view.test.js). Installs the test's npm packages when node_modules is
# missing or older than package.json / package-lock.json. Without node or npm
# it says "skipped: ..." and exits 0; without Chromium it runs only the first.
#   QSR_TOOL            qsr-tool to run (default: build/qsr-tool)
#   QSR_WEB_DIR         the page it serves (default: this tree's web/, whichever
#                       qsr-tool runs)
#   QSR_SCREENSHOT_DIR  where web-remote-phone.png goes (default: build/screenshots)
#   CHROMIUM            the browser (default: /usr/bin/chromium)
set -euo pipefail
cd "$(dirname "$0")"
command -v node >/dev/null || { echo "skipped: node is not installed"; exit 0; }
command -v npm >/dev/null || { echo "skipped: npm is not installed"; exit 0; }
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ] || [ package.json -nt "$stamp" ]; then
  # puppeteer-core never downloads a browser; the test drives Debian's.
  npm ci --no-audit --no-fund --loglevel=error
fi
# The connection the page shares with the show-control module needs no browser.
tests=(control_client.test.js)
chromium=${CHROMIUM:-/usr/bin/chromium}
if [ -x "$chromium" ]; then
  tests+=(web_remote.test.js system_view.test.js)
else
  # Not "skipped: ...": the test above ran, and counts.
  echo "The page's tests are skipped: no Chromium at $chromium"
fi
exec node --test "${tests[@]}"
