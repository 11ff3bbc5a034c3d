#!/bin/bash
# Backup speed through a network serial server: as bench/transfer_speed.sh
# (a virtual unit sending no faster than 38400 baud holds two full preset
# banks and its current settings), but reached through ser2net in RFC 2217
# mode on a loopback port, so the Telnet layer and the TCP hops are in the
# measurement. `qsr-tool backup --timing` reports the time from its first
# request to the last block against the time the bytes need on the line.
# The goal is a ratio of at most 1.05.
#
# ser2net runs as the README recommends, with `chardelay: false` and
# `tcp(nodelay=true)`; S2N_CHARDELAY=true measures its default, which holds
# back the end of every block for a few character times.
#
#   bash bench/transfer_speed_net.sh [BUILD_DIR]     (default: build)
set -u
BUILD=${1:-build}
TOOL="$BUILD/qsr-tool"
FULL="$BUILD/bench/qsr-full-bank"
[ -x "$TOOL" ] && [ -x "$FULL" ] || { echo "build qsr-tool and qsr-full-bank first" >&2; exit 2; }
source "$(dirname "$0")/tools/ser2net.sh"
command -v ser2net >/dev/null || { echo "ser2net is not installed (scripts/deps.sh)" >&2; exit 2; }
WORK=$(mktemp -d)
EMU_PID=""
S2N_PID=""
cleanup() {
    [ -n "$S2N_PID" ] && { kill "$S2N_PID" 2>/dev/null; wait "$S2N_PID" 2>/dev/null; }
    [ -n "$EMU_PID" ] && { kill "$EMU_PID" 2>/dev/null; wait "$EMU_PID" 2>/dev/null; }
    rm -rf "$WORK"
}
trap cleanup EXIT

"$FULL" "$WORK/card.qsr" 1 && "$FULL" "$WORK/internal.qsr" 2 || exit 1
"$TOOL" emulate --link "$WORK/line" --line-rate 38400 --card "$WORK/card.qsr" --internal "$WORK/internal.qsr" \
    >/dev/null 2>"$WORK/emu.err" &
EMU_PID=$!
for _ in $(seq 1 50); do [ -e "$WORK/line" ] && break; sleep 0.1; done
[ -e "$WORK/line" ] || { cat "$WORK/emu.err"; exit 1; }

start_ser2net "$WORK" "telnet(rfc2217),tcp(nodelay=true)" "$WORK/line" 9600n81 "chardelay: ${S2N_CHARDELAY:-false}"

"$TOOL" backup --timing --port "rfc2217://127.0.0.1:$S2N_PORT" "$WORK/out" 2>"$WORK/timing" >/dev/null ||
    { cat "$WORK/timing"; exit 1; }
line=$(grep '^timing:' "$WORK/timing")
echo "$line"
ratio=$(echo "$line" | sed -n 's/.*; ratio \([0-9.]*\) .*/\1/p')
echo "backup of two full banks and the current settings at 38400 baud through ser2net (RFC 2217): ratio $ratio (goal: at most 1.05)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.05) }'
