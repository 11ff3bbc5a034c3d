#!/bin/bash
# Figures of the remote control, end to end against the virtual unit on
# loopback (qsr-control-bench starts `qsr-tool emulate --verbose --stamp` and
# `qsr-tool serve` for each figure):
#   - latency from an OSC set sent over UDP to its bytes taken in by the unit,
#     median and 99th percentile over N sets, against one send tick (120 ms)
#     plus the message's wire time at 38400 baud;
#   - the largest send queue under a flood of 10,000 OSC sets a second for
#     10 s over the gains and mutes of all outputs (entries of the largest
#     parameter message the unit receives; the goal is the number of
#     distinct controls);
#   - CPU time of `qsr-tool serve` over 10 s idle with 8 OSC subscribers with
#     meters on.
# The pseudo-terminal does not pace bytes as a 38400 baud line would, so the
# latency holds the send tick, the server and the unit, not the wire time.
#
# Measured on the shared 2-core build machine (niced, load average 0.2):
#   latency: 1000 sets, median 59.9 ms, 99th percentile 118.0 ms, max
#     120.8 ms; bound 120 ms + 4.4 ms (17-byte message) = 124.4 ms, none over.
#   flood: 99,993 sets in 10 s; 84 parameter messages (one a send tick), the
#     largest 12 entries = the 12 controls; the last one 30 ms after the last
#     set; serve 0.9 s CPU; memory 19.1 MiB before, 19.6 MiB after.
#   idle: 8 subscribers with meters, 10 s: 0.08 s CPU (0.8 % of one core);
#     71 meter and 71 limiter messages each (the levels change with every
#     status answer).
#
#   bash bench/control_figures.sh [BUILD_DIR] [N]     (defaults: build, 1000)
set -u
BUILD=${1:-build}
N=${2:-1000}
TOOL="$BUILD/qsr-tool"
BENCH="$BUILD/bench/qsr-control-bench"
[ -x "$TOOL" ] && [ -x "$BENCH" ] || { echo "build qsr-tool and qsr-control-bench first" >&2; exit 2; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$BENCH" --tool "$(realpath "$TOOL")" --sets "$N" --flood-seconds 10 --idle-seconds 10
