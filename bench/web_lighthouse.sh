#!/bin/bash
# Lighthouse figures of the web remote page (mobile, its default settings):
# performance, accessibility, cumulative layout shift and total blocking
# time, served by `qsr-tool serve` linked to one virtual unit
# (`qsr-tool emulate --panel`), all on loopback. Lighthouse is pinned in
# bench/lighthouse/package.json (+ package-lock.json) and installed there on
# first use; it drives Debian's Chromium headless. Two of its packages ask for
# their own dependencies as "latest" (third-party-web, legacy-javascript),
# which a lock file cannot hold once a newer release is out: package.json
# pins them through "overrides" to the versions in the lock, so `npm ci`
# installs the same tree on a fresh machine.
# Goals: performance >= 95, accessibility 100, layout shift 0.
#
# Measured on the shared 2-core build machine (load average 2.7), Lighthouse
# 12.8.2 (the last release that runs on Debian's Node 20), Chromium 156:
#   before (strips inserted after the unit's answer, grey LIM, gain buttons
#     "Type a gain"): performance 76, accessibility 95 (color-contrast),
#     CLS 0.856, one 92 ms task at load;
#   after: 3 runs, performance 100 / 100 / 99, accessibility 100, CLS 0.000,
#     total blocking time 0 / 5 / 41 ms (median 5 ms).
# Again after the phone page's touch targets of 44 px, its h1 and the unit
# tabs' landmark (load average 1.8, 2 runs): performance 100 / 100,
# accessibility 100, CLS 0.000, total blocking time 29 / 0 ms.
# The longest task varies with the machine's load (56-116 ms observed, not
# throttled); total blocking time is Lighthouse's simulated mobile figure.
#
#   bash bench/web_lighthouse.sh [BUILD_DIR] [RUNS]     (defaults: build, 3)
#   CHROMIUM   the browser (default: /usr/bin/chromium)
#   KEEP_JSON  a folder to keep each run's full report in
set -u
BUILD=${1:-build}
RUNS=${2:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
TOOL="$BUILD/qsr-tool"
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
[ -x "$TOOL" ] || { echo "build qsr-tool first" >&2; exit 2; }
TOOL=$(realpath "$TOOL")
command -v node >/dev/null && command -v npm >/dev/null || { echo "node and npm are needed" >&2; exit 2; }
[ -x "$CHROMIUM" ] || { echo "no Chromium at $CHROMIUM" >&2; exit 2; }

LH="$HERE/lighthouse"
stamp="$LH/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$LH/package-lock.json" -nt "$stamp" ] || [ "$LH/package.json" -nt "$stamp" ]; then
    (cd "$LH" && npm ci --no-audit --no-fund --loglevel=error) || { echo "npm could not install Lighthouse" >&2; exit 2; }
fi

WORK=$(mktemp -d)
EMU_PID="" SERVE_PID=""
cleanup() {
    [ -n "$SERVE_PID" ] && kill "$SERVE_PID" 2>/dev/null && wait "$SERVE_PID" 2>/dev/null
    [ -n "$EMU_PID" ] && kill "$EMU_PID" 2>/dev/null && wait "$EMU_PID" 2>/dev/null
    exec 3>&- 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# The virtual unit reads its front panel from standard input: a FIFO held
# open keeps it running.
mkfifo "$WORK/panel"
exec 3<>"$WORK/panel"
"$TOOL" emulate --panel <&3 >"$WORK/emu.out" 2>&1 &
EMU_PID=$!
PTY=""
for _ in $(seq 1 100); do
    PTY=$(head -1 "$WORK/emu.out" 2>/dev/null)
    case "$PTY" in /*) [ "$(wc -l <"$WORK/emu.out")" -ge 1 ] && break ;; esac
    PTY=""; sleep 0.1
done
[ -n "$PTY" ] || { echo "the virtual unit did not start: $(cat "$WORK/emu.out")" >&2; exit 1; }

PORT=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();})')
QSR_WEB_DIR="$ROOT/web" "$TOOL" serve --port "$PTY" --ws "127.0.0.1:$PORT" --osc off >"$WORK/serve.out" 2>&1 &
SERVE_PID=$!
URL="http://127.0.0.1:$PORT/"
for _ in $(seq 1 600); do
    curl -sf -o /dev/null "$URL" && break
    kill -0 "$SERVE_PID" 2>/dev/null || { echo "serve ended: $(cat "$WORK/serve.out")" >&2; exit 1; }
    sleep 0.1
done
curl -sf -o /dev/null "$URL" || { echo "serve did not answer at $URL" >&2; exit 1; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; lighthouse $(node -p 'require(process.argv[1]).version' "$LH/node_modules/lighthouse/package.json"), $("$CHROMIUM" --version 2>/dev/null)"
for i in $(seq 1 "$RUNS"); do
    CHROME_PATH="$CHROMIUM" "$LH/node_modules/.bin/lighthouse" "$URL" \
        --quiet --output=json --output-path="$WORK/run$i.json" \
        --only-categories=performance,accessibility \
        --chrome-flags="--headless=new --no-sandbox" || { echo "lighthouse run $i failed" >&2; exit 1; }
    [ -n "${KEEP_JSON:-}" ] && mkdir -p "$KEEP_JSON" && cp "$WORK/run$i.json" "$KEEP_JSON/"
done

node - "$RUNS" "$WORK" <<'JS'
const fs = require('fs');
const [runs, dir] = process.argv.slice(2);
const rows = [];
for (let i = 1; i <= Number(runs); i++) {
  const r = JSON.parse(fs.readFileSync(`${dir}/run${i}.json`, 'utf8'));
  const failing = Object.values(r.audits)
    .filter((a) => r.categories.accessibility.auditRefs.some((x) => x.id === a.id && x.weight > 0) && a.score !== null && a.score < 1)
    .map((a) => a.id);
  rows.push({
    performance: Math.round(r.categories.performance.score * 100),
    accessibility: Math.round(r.categories.accessibility.score * 100),
    cls: r.audits['cumulative-layout-shift'].numericValue,
    tbt: r.audits['total-blocking-time'].numericValue,
    longest: Math.max(0, ...((r.audits['long-tasks'] || {}).details || { items: [] }).items.map((t) => t.duration)),
    failing,
  });
}
for (const [i, w] of rows.entries()) {
  console.log(`run ${i + 1}: performance ${w.performance}, accessibility ${w.accessibility}, CLS ${w.cls.toFixed(3)}, ` +
    `total blocking time ${Math.round(w.tbt)} ms, longest task ${Math.round(w.longest)} ms` +
    (w.failing.length ? `; accessibility audits failing: ${w.failing.join(', ')}` : ''));
}
const median = (k) => { const v = rows.map((w) => w[k]).sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; };
console.log(`median of ${rows.length}: performance ${median('performance')} (goal >= 95), accessibility ${median('accessibility')} (goal 100), ` +
  `CLS ${median('cls').toFixed(3)} (goal 0), total blocking time ${Math.round(median('tbt'))} ms`);
JS
