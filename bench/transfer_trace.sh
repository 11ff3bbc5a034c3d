#!/bin/bash
# Where a backup's time goes, block by block, on the serial path and through
# ser2net (RFC 2217, chardelay: false) side by side. The virtual unit runs as
# a half-duplex unit at 38400 baud: it answers a request only once the
# request has crossed the line, and hands each block to its terminal whole
# once the block has crossed the line too (LINE_GROUP=16 hands it on 16
# bytes at a time instead, as a receiver's FIFO would). Both sides write a trace (qsr-tool backup --trace, qsr-tool emulate
# --trace) on the same monotonic clock; bench/tools/trace_figures.py puts
# them together: per block the median, the 90th percentile and the sum of the
# request's way to the unit, its time on the line, the unit's reaction, the
# block on the line, the block's end on its way back, and the editor's time
# from the block's last byte to its next request. The last lines are the
# totals against the line's time (goals: both at most 1.03, network/serial
# at most 1.02).
#
#   bash bench/transfer_trace.sh [BUILD_DIR]     (default: build)
#
# ser2net keeps its own default of Nagle's delay on, which the editor has to
# cope with; S2N_ACCEPTER sets its accepter (default "telnet(rfc2217),tcp";
# "telnet(rfc2217),tcp(nodelay=true)" as the README recommends).
# KEEP_TRACES=DIR keeps the four traces there.
set -u
BUILD=${1:-build}
HERE=$(dirname "$0")
TOOL="$BUILD/qsr-tool"
FULL="$BUILD/bench/qsr-full-bank"
[ -x "$TOOL" ] && [ -x "$FULL" ] || { echo "build qsr-tool and qsr-full-bank first" >&2; exit 2; }
source "$HERE/tools/ser2net.sh"
command -v ser2net >/dev/null || { echo "ser2net is not installed (scripts/deps.sh)" >&2; exit 2; }
WORK=$(mktemp -d)
EMU_PID=""
S2N_PID=""
stop_all() {
    [ -n "$S2N_PID" ] && { kill "$S2N_PID" 2>/dev/null; wait "$S2N_PID" 2>/dev/null; }
    [ -n "$EMU_PID" ] && { kill "$EMU_PID" 2>/dev/null; wait "$EMU_PID" 2>/dev/null; }
    S2N_PID=""
    EMU_PID=""
}
cleanup() {
    stop_all
    rm -rf "$WORK"
}
trap cleanup EXIT

"$FULL" "$WORK/card.qsr" 1 && "$FULL" "$WORK/internal.qsr" 2 || exit 1

start_unit() {
    rm -f "$WORK/line"
    "$TOOL" emulate --link "$WORK/line" --line-rate 38400 --half-duplex --line-group "${LINE_GROUP:-4096}" \
        --trace "$WORK/$1.unit" \
        --card "$WORK/card.qsr" --internal "$WORK/internal.qsr" >/dev/null 2>"$WORK/emu.err" &
    EMU_PID=$!
    for _ in $(seq 1 50); do [ -e "$WORK/line" ] && break; sleep 0.1; done
    [ -e "$WORK/line" ] || { cat "$WORK/emu.err"; exit 1; }
}

backup() {  # NAME PORT
    "$TOOL" backup --timing --trace "$WORK/$1.editor" --port "$2" "$WORK/out-$1" 2>"$WORK/$1.timing" >/dev/null ||
        { echo "$1 backup failed:" >&2; cat "$WORK/$1.timing" >&2; exit 1; }
    stop_all  # the unit writes out its trace as it stops
}

start_unit serial
backup serial "$WORK/line"

start_unit network
start_ser2net "$WORK" "${S2N_ACCEPTER:-telnet(rfc2217),tcp}" "$WORK/line" 9600n81 "chardelay: false"
backup network "rfc2217://127.0.0.1:$S2N_PORT"

[ -n "${KEEP_TRACES:-}" ] && mkdir -p "$KEEP_TRACES" && cp "$WORK"/*.editor "$WORK"/*.unit "$WORK"/*.timing "$KEEP_TRACES/"
python3 "$HERE/tools/trace_figures.py" 38400 serial "$WORK/serial.editor" "$WORK/serial.unit" \
    network "$WORK/network.editor" "$WORK/network.unit" || exit 1
serial=$(grep '^timing:' "$WORK/serial.timing")
net=$(grep '^timing:' "$WORK/network.timing")
source "$HERE/tools/pair_goals.sh"
pair_goals "half-duplex unit at 38400 baud" "$serial" "$net"
