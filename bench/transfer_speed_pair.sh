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
echo "serial:  $serial"
echo "network: $net"
ms() { echo "$1" | sed -n 's/^timing: \([0-9]*\) ms.*/\1/p'; }
ratio() { echo "$1" | sed -n 's/.*; ratio \([0-9.]*\) .*/\1/p'; }
awk -v s="$(ms "$serial")" -v n="$(ms "$net")" -v rs="$(ratio "$serial")" -v rn="$(ratio "$net")" 'BEGIN {
    printf "backup at 38400 baud: serial %.3f x the line, network %.3f x; network/serial %.3f (goals: both at most 1.03, network/serial at most 1.02)\n", rs, rn, n / s
    exit !(rs <= 1.03 && rn <= 1.03 && n / s <= 1.02)
}'
