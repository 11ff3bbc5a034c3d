#!/bin/bash
# The answer time of a well-behaved WebSocket client of `qsr-tool serve`,
# side by side in one run: quiet, while another client floods OSC /qsr/list,
# while 64 connections dribble their request heads, and while 200 clients
# connect at once (qsr-control-bench's "clients" figure; it starts
# `qsr-tool emulate` and `qsr-tool serve` on loopback itself).
#
# It prints each phase's p99 against the quiet run's and whether the goal
# is met: p99 within 2x of quiet in every phase, no answer lost, every new
# connection answered and all 200 in, in every round.
#
# Measured on the 2-core build machine (load average under 0.5, 20 s each,
# three runs; goal met in each):
#   quiet                p50 0.28-0.34 ms, p99 0.51-0.64 ms
#   OSC /qsr/list flood  p99 0.98-1.07x quiet (4,003 lists asked)
#   64 slow connections  p99 1.02-1.34x quiet
#   200 clients at once  p99 1.27-1.64x quiet, max 3.3-29 ms; 10 rounds, all
#                        200 in each; serve 30 MiB after the first round,
#                        34 MiB after the last
# Before (same machine, same day): the bursts 4.1x quiet and the flood up to
# 2.8x. What made the difference, in the order it was found:
# - The work for newcomers (taking, reading the head, upgrading, and
#   forgetting those that left) is done a few pieces a turn of the loop,
#   not a whole burst in one turn.
# - serve waits with epoll: with 200 idle clients, Qt's poll() loop scanned
#   every one of them on every turn, which alone doubled the p50.
# - Two hundred ends of stream at once are spread over turns, those newly
#   ready first, so a client speaking meanwhile is not queued behind them.
# - An answer is written in the turn that made it.
# - An OSC list (3 ms to make whole) is made 32 items at a time as its
#   answers leave.
# The spread between runs, and the max, come from the load generator itself:
# its 200 clients, the measuring client and serve share two cores (a serve
# turn of 7.5 ms with one socket ready was the scheduler's). Runs of 8 s
# have fewer answers, so one late answer moves their p99 more: take 20 s.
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
