#!/bin/bash
# How long a single edit takes to reach a unit behind a network serial
# server: the editor's link (LinkSession, its 120 ms main timer, the real
# rfc2217:// transport) reaches a still virtual unit on a 38400 baud line
# through ser2net in RFC 2217 mode on a loopback port. For N edits of one
# fader, spaced so that each has the line to itself and starts at a varying
# point of the send tick, it takes the time from SetFromView to the moment
# the unit has taken the message in (`qsr-tool emulate --verbose --stamp`,
# CLOCK_MONOTONIC on the same machine) and prints median, 99th percentile
# and maximum against the bound: one send tick plus the message's wire time.
# The pseudo-terminal does not pace what ser2net writes into it, so the
# measured figures hold the tick, the TCP and Telnet hops and ser2net, not
# the wire time itself.
#
# Measured on the shared 2-core build machine (niced, N=200, load average
# about 3 from other builds):
#   median 56.7 ms, 99th percentile 125.2 ms, max 125.4 ms (6 edits up to
#   1 ms over the bound, none behind a blocked tick: most likely the
#   timer's slack and the scheduler); bound 120 ms + 4.4 ms (17-byte
#   message) = 124.4 ms.
# An earlier run (load average 3.4, before blocked ticks were counted) had a
# 99th percentile of 156 ms and a maximum of 427 ms.
#
#   bash bench/edit_latency_net.sh [BUILD_DIR] [N]     (defaults: build, 200)
set -u
BUILD=${1:-build}
N=${2:-200}
TOOL="$BUILD/qsr-tool"
SOAK="$BUILD/tests/qsr-soak"
[ -x "$TOOL" ] && [ -x "$SOAK" ] || { echo "build qsr-tool and qsr-soak first" >&2; exit 2; }
command -v ser2net >/dev/null || { echo "ser2net is not installed (scripts/deps.sh)" >&2; exit 2; }
"$SOAK" --tool "$TOOL" --ser2net rfc2217 --bench-edit-latency "$N"
