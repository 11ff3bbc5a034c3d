#!/bin/bash
# Start-up of the editor as the user feels it: whole-process runs of
# `qsr-remote --quit-after-first-paint` (start, build the windows, show the
# main window, quit once it is painted), one warm-up run, then RUNS timed
# runs; the median wall time and the median peak memory (maximum resident
# set size from /usr/bin/time -v). For reference the screenshot run
# (`--screenshot DIR`: start, every page and window rendered to PNG files,
# and a second run at 200 %) is timed once in the same way.
#
# Each run starts from an empty configuration and state folder of its own.
# Without a display the runs use Qt's offscreen platform (QT_QPA_PLATFORM
# chooses another). Goals: at most 0.3 s and 60 MB.
#
#   bash bench/startup.sh [BUILD_DIR] [RUNS]     (defaults: build, 7)
set -u
BUILD=${1:-build}
RUNS=${2:-7}
EDITOR="$BUILD/qsr-remote"
[ -x "$EDITOR" ] || { echo "build qsr-remote first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# One run of the editor with ARGS: prints "SECONDS KILOBYTES".
run() {
    local home="$WORK/home"
    rm -rf "$home"
    mkdir -p "$home/config" "$home/state" "$home/data" "$home/cache"
    local start end
    start=$(date +%s%N)
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/data" \
        XDG_CACHE_HOME="$home/cache" /usr/bin/time -v "$EDITOR" "$@" >/dev/null 2>"$WORK/time" ||
        { cat "$WORK/time" >&2; return 1; }
    end=$(date +%s%N)
    local kb
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$WORK/time")
    echo "$(( (end - start) / 1000000 )) $kb"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run --quit-after-first-paint >/dev/null || exit 1  # warm-up: page cache, font cache
: >"$WORK/runs"
for _ in $(seq 1 "$RUNS"); do
    run --quit-after-first-paint >>"$WORK/runs" || exit 1
done
ms=$(cut -d' ' -f1 "$WORK/runs" | median)
kb=$(cut -d' ' -f2 "$WORK/runs" | median)
shot=$(run --screenshot "$WORK/shots") || exit 1

echo "platform: $QT_QPA_PLATFORM; $RUNS runs after a warm-up: $(awk '{ printf "%s%d ms %.1f MB", (NR > 1 ? ", " : ""), $1, $2 / 1024 }' "$WORK/runs")"
awk -v ms="$ms" -v kb="$kb" -v sms="${shot% *}" -v skb="${shot#* }" 'BEGIN {
    printf "start to first painted window: median %.3f s, peak memory %.1f MB (goals: at most 0.3 s, 60 MB)\n", ms / 1000, kb / 1024
    printf "screenshot run (reference, once): %.3f s, peak memory %.1f MB\n", sms / 1000, skb / 1024
    exit !(ms <= 300 && kb <= 60 * 1024)
}'
