#!/bin/bash
# Backup speed over a real line's pace: a virtual unit sending no faster than
# 38400 baud holds two full preset banks (60 presets each) and its current
# settings; `qsr-tool backup --timing` pulls all three and reports the time
# from its first request to the last block against the time the bytes need
# on the line. The goal is a ratio of at most 1.10.
#
#   bash bench/transfer_speed.sh [BUILD_DIR]     (default: build)
set -u
BUILD=${1:-build}
TOOL="$BUILD/qsr-tool"
FULL="$BUILD/bench/qsr-full-bank"
[ -x "$TOOL" ] && [ -x "$FULL" ] || { echo "build qsr-tool and qsr-full-bank first" >&2; exit 2; }
WORK=$(mktemp -d)
EMU_PID=""
cleanup() {
    if [ -n "$EMU_PID" ]; then kill "$EMU_PID" 2>/dev/null; wait "$EMU_PID" 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

"$FULL" "$WORK/card.qsr" 1 && "$FULL" "$WORK/internal.qsr" 2 || exit 1
"$TOOL" emulate --link "$WORK/line" --line-rate 38400 --card "$WORK/card.qsr" --internal "$WORK/internal.qsr" \
    >/dev/null 2>"$WORK/emu.err" &
EMU_PID=$!
for _ in $(seq 1 50); do [ -e "$WORK/line" ] && break; sleep 0.1; done
[ -e "$WORK/line" ] || { cat "$WORK/emu.err"; exit 1; }

"$TOOL" backup --timing --port "$WORK/line" "$WORK/out" 2>"$WORK/timing" >/dev/null || { cat "$WORK/timing"; exit 1; }
line=$(grep '^timing:' "$WORK/timing")
echo "$line"
ratio=$(echo "$line" | sed -n 's/.*; ratio \([0-9.]*\) .*/\1/p')
echo "backup of two full banks and the current settings at 38400 baud: ratio $ratio (goal: at most 1.10)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }'
