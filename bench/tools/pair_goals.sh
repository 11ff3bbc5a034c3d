# Sourced by the transfer benchmarks: prints a backup's figures on the serial
# and the network path side by side and fails when they miss the goals (each
# at most 1.03 x the line's time, network at most 1.02 x serial).
#   pair_goals "LABEL" "timing: … (serial)" "timing: … (network)"
pair_goals() {
    local label=$1 serial=$2 net=$3
    echo "serial:  $serial"
    echo "network: $net"
    ms() { echo "$1" | sed -n 's/^timing: \([0-9]*\) ms.*/\1/p'; }
    ratio() { echo "$1" | sed -n 's/.*; ratio \([0-9.]*\) .*/\1/p'; }
    awk -v label="$label" -v s="$(ms "$serial")" -v n="$(ms "$net")" -v rs="$(ratio "$serial")" -v rn="$(ratio "$net")" 'BEGIN {
        printf "%s: serial %.3f x the line, network %.3f x; network/serial %.3f (goals: both at most 1.03, network/serial at most 1.02)\n", label, rs, rn, n / s
        exit !(rs <= 1.03 && rn <= 1.03 && n / s <= 1.02)
    }'
}
