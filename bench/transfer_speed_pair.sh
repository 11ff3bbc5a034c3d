#!/bin/bash
# The same backup over the serial path and through ser2net (RFC 2217) in one
# run, side by side: bench/transfer_speed.sh, then bench/transfer_speed_net.sh
# (each a virtual unit at 38400 baud with two full preset banks and its
# current settings), and the network time against the serial time. Goals:
# the network path within 2 % of the serial path, both at most 1.03 x the
# line's time. bench/transfer_trace.sh does the same against a half-duplex
# unit, with each block's turnaround from both sides' traces.
#
#   bash bench/transfer_speed_pair.sh [BUILD_DIR]     (default: build)
set -u
BUILD=${1:-build}
HERE=$(dirname "$0")
serial=$(bash "$HERE/transfer_speed.sh" "$BUILD" | grep '^timing:') || { echo "serial run failed: $serial" >&2; exit 1; }
net=$(bash "$HERE/transfer_speed_net.sh" "$BUILD" | grep '^timing:') || { echo "network run failed: $net" >&2; exit 1; }
source "$HERE/tools/pair_goals.sh"
pair_goals "backup at 38400 baud" "$serial" "$net"
