#!/bin/bash
# Fleet backup speed over a real line's pace: 16 virtual units on one bus,
# each sending no faster than 38400 baud and holding two full preset banks
# (60 presets each) and its current settings. `qsr-tool fleet backup
# --timing` pulls all of them one unit after the other and reports the time
# from its first request to the last block against the time all the bytes
# need on the line (the bus is half-duplex: that sum is the physical limit).
# The goal is a ratio of at most 1.05. It takes a while (about a quarter of
# an hour); it is not part of ctest.
#
#   nice bash bench/fleet_backup_speed.sh [BUILD_DIR] [UNITS]   (default: build 16)
set -u
BUILD=${1:-build}
UNITS=${2:-16}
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
devices=$(seq -s, 0 $((UNITS - 1)))
"$TOOL" emulate --link "$WORK/line" --devices "$devices" --line-rate 38400 --card "$WORK/card.qsr" \
    --internal "$WORK/internal.qsr" >/dev/null 2>"$WORK/emu.err" &
EMU_PID=$!
for _ in $(seq 1 50); do [ -e "$WORK/line" ] && break; sleep 0.1; done
[ -e "$WORK/line" ] || { cat "$WORK/emu.err"; exit 1; }

"$TOOL" fleet backup --timing --port "$WORK/line" "$WORK/out" 2>"$WORK/timing" >"$WORK/out.txt" ||
    { cat "$WORK/timing" "$WORK/out.txt"; exit 1; }
line=$(grep '^timing:' "$WORK/timing")
echo "$line"
ratio=$(echo "$line" | sed -n 's/.*; ratio \([0-9.]*\)$/\1/p')
echo "fleet backup of $UNITS units (two full banks and the current settings each) at 38400 baud: ratio $ratio (goal: at most 1.05)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.05) }'
