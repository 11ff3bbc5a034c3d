#!/bin/bash
# The answer time of a well-behaved WebSocket client of `qsr-tool serve`,
# side by side in one run: quiet, while another client floods OSC /qsr/list,
# while 64 connections dribble their request heads, and while 200 clients
# connect at once (qsr-control-bench's "clients" figure; it starts
# `qsr-tool emulate` and `qsr-tool serve` on loopback itself).
#
#   bash bench/client_figures.sh [BUILD_DIR] [SECONDS_EACH]   (defaults: build, 8)
set -u
BUILD=${1:-build}
S=${2:-8}
TOOL="$BUILD/qsr-tool"
BENCH="$BUILD/bench/qsr-control-bench"
[ -x "$TOOL" ] && [ -x "$BENCH" ] || { echo "build qsr-tool and qsr-control-bench first" >&2; exit 2; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$BENCH" --tool "$(realpath "$TOOL")" --sets 0 --flood-seconds 0 --idle-seconds 0 --clients-seconds "$S"
