#!/bin/bash
# The answer time of a well-behaved WebSocket client of `qsr-tool serve`,
# side by side in one run: quiet, while another client floods OSC /qsr/list,
# while 64 connections dribble their request heads, and while 200 clients
# connect at once (qsr-control-bench's "clients" figure; it starts
# `qsr-tool emulate` and `qsr-tool serve` on loopback itself).
#
# Measured on the shared 2-core build machine (load average 9-11, 20 s each):
#   quiet                p50 0.29 ms, p99 0.52 ms
#   OSC /qsr/list flood  p50 0.27 ms, p99 4.9 ms (4,003 lists asked); before
#                        the answer budget and the queues per client (6 s):
#                        p99 1,866 ms, 10 answers, one lost
#   64 slow connections  p50 0.36 ms, p99 4.0 ms
#   200 clients at once  p50 0.55 ms, p99 8.0 ms, max 79 ms; 10 rounds, all
#                        200 in each; serve 29 MiB after the first round,
#                        34 MiB after the last (35 MiB after 20)
#   every new connection of the well-behaved client answered in every phase.
# The bursts cost the most: 200 upgrades are read on the one event loop, and
# a get that arrives among them waits for them. Timed inside serve (a later
# run, load average 2-3): a request head with its upgrade and handshake
# answer takes some 10 us, so a round of 200 costs about 2.5 ms of the loop,
# a batch of accepted connections at most 0.3 ms, a close 4 us. Over ten runs
# of 8 s (4 s) the p99 was 4.4-32 ms in bursts and 0.8-34 ms quiet: on the
# shared machine the spread between runs is larger than what the bursts
# add, and Qt's own event dispatcher (QT_NO_GLIB=1) instead of GLib's made
# no steady difference. The figure to watch is "all 200 in each round".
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
