#!/bin/bash
# Figures of `qsr-tool serve` driving a system of units, end to end on
# loopback against virtual units (`qsr-tool emulate --verbose --stamp`):
#   - a group mute sent over OSC to 4 units on 4 lines (one behind ser2net,
#     raw TCP): for each send, the time until each unit had taken in its
#     mute (the units stamp what they receive with CLOCK_MONOTONIC, the
#     sender its send), and the spread between the first and the last unit;
#     the goal is a spread within one send tick (120 ms) plus wire time;
#   - 16 units linked, 8 OSC subscribers with meters: serve's CPU (% of one
#     core, from /proc/PID/stat) and resident memory (VmRSS, sampled every
#     10 s) over the run; the goal is under 5 % of one core and memory flat.
# The pseudo-terminals do not pace bytes as a 38400 baud line would, so the
# times hold the send tick, the server and the units, not the wire time.
#
# Measured on the shared 2-core build machine (niced, load average 1.4):
#   group mute: 40 sends, each reached all 4 units; send to a unit's receipt
#     median 33.8 ms, 90th percentile 55.5 ms, max 60.0 ms; spread first to
#     last unit median 0.3 ms, max 2.7 ms (the units' send ticks run in step;
#     with each unit's tick in its own phase the spread was 88.5 ms median,
#     108.8 ms max).
#   16 units (linked in 110 s, one after the other; each waits 5 s for the
#     card presets the virtual unit does not have), 8 subscribers with
#     meters, 10 minutes: serve 22.7 s CPU = 3.8 % of one core; VmRSS
#     27.5 MiB at the start, at the end and at most (62 samples); 112 meter
#     messages a second to each subscriber. The largest share of serve's time
#     goes to the server's per-unit tick (ControlServer::TickUnit, 19 % of
#     its samples under perf).
#
#   bash bench/system_figures.sh [BUILD_DIR] [--mutes N] [--minutes M] [--seconds S]
#     (defaults: build, 40 mutes, a 60 s run; --minutes 10 for the memory goal)
set -u
BUILD=build
MUTES=40
SECONDS_RUN=60
while [ $# -gt 0 ]; do
    case "$1" in
        --mutes) MUTES="$2"; shift 2 ;;
        --minutes) SECONDS_RUN=$(( $2 * 60 )); shift 2 ;;
        --seconds) SECONDS_RUN="$2"; shift 2 ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d'; exit 0 ;;
        *) BUILD="$1"; shift ;;
    esac
done
TOOL="$(realpath "$BUILD/qsr-tool" 2>/dev/null)"
[ -x "$TOOL" ] || { echo "build qsr-tool first ($BUILD/qsr-tool)" >&2; exit 2; }
command -v ser2net >/dev/null || { echo "ser2net is not installed" >&2; exit 2; }
source "$(dirname "$0")/tools/ser2net.sh"
WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1
export XDG_CONFIG_HOME="$WORK/.config" XDG_STATE_HOME="$WORK/.state"
wait_for() {
    for _ in $(seq 1 "${3:-50}"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

# units N: N virtual units u1..uN, each on its own terminal; u1 also behind
# ser2net. Writes system.json with every unit and the group "all".
units() {
    local n="$1" i s2n_port
    for i in $(seq 1 "$n"); do
        "$TOOL" emulate --verbose --stamp --link "$WORK/u$i.line" >"u$i.out" 2>"u$i.err" &
        PIDS+=($!)
    done
    for i in $(seq 1 "$n"); do
        for _ in $(seq 1 50); do [ -L "u$i.line" ] && break; sleep 0.1; done
    done
    start_ser2net "$WORK" tcp "$WORK/u1.line" 38400n81 "kickolduser: true"
    PIDS+=("$S2N_PID")
    s2n_port=$S2N_PORT
    {
        echo '{"units": ['
        for i in $(seq 1 "$n"); do
            local port="$WORK/u$i.line"
            [ "$i" = 1 ] && port="socket://127.0.0.1:$s2n_port"
            echo "  {\"name\": \"u$i\", \"port\": \"$port\"}$([ "$i" = "$n" ] || echo ,)"
        done
        echo '], "groups": [{"name": "all", "members": ['
        for i in $(seq 1 "$n"); do echo "  \"u$i\"$([ "$i" = "$n" ] || echo ,)"; done
        echo ']}]}'
    } >system.json
}
serve() {
    OSC_PORT=$(free_port)
    "$TOOL" serve --system system.json --osc 127.0.0.1:$OSC_PORT --ws off >serve.out 2>serve.err &
    SERVE_PID=$!
    PIDS+=($SERVE_PID)
    wait_for serve.err "OSC on" 3000 || { echo "serve did not start:"; cat serve.err; exit 1; }
    local linked
    linked=$(grep -c ": linked to " serve.err)
    [ "$linked" = "$1" ] || { echo "only $linked of $1 units linked:"; cat serve.err; exit 1; }
}
stop_all() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    PIDS=()
    rm -f ./*.err ./*.out ./*.line
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

# --- a group mute to 4 units -------------------------------------------------
units 4
serve 4
python3 - "$OSC_PORT" "$MUTES" 4 <<'PY'
import re, socket, struct, sys, time
port, rounds, n = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def pad(b): return b + b"\0" * (4 - len(b) % 4)
def msg(addr, v): return pad(addr.encode()) + pad(b",i") + struct.pack(">i", v)
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
sock.settimeout(2)
# A parameter message carrying output 1's mute (module 5, control 3) = v.
line = re.compile(r"^emulate: \[(\d+\.\d+)\] in  F0 00 20 32 .. 0E 20 (.*)$")
def arrivals(v, after):
    out = []
    for i in range(1, n + 1):
        t = None
        with open("u%d.err" % i) as f:
            for l in f:
                m = line.match(l)
                if m and float(m.group(1)) > after and (" 05 03 00 %02X" % v) in " " + m.group(2):
                    t = float(m.group(1)); break
        out.append(t)
    return out
lat, spreads, missing = [], [], 0
for r in range(rounds):
    v = 1 - r % 2
    sent = time.monotonic()
    sock.sendto(msg("/qsr/group/all/mute", v), ("127.0.0.1", port))
    try: sock.recv(65536)
    except socket.timeout: pass
    got = [None]
    for _ in range(40):
        got = arrivals(v, sent)
        if all(t is not None for t in got): break
        time.sleep(0.05)
    if any(t is None for t in got): missing += 1; continue
    lat += [(t - sent) * 1000 for t in got]
    spreads.append((max(got) - min(got)) * 1000)
    time.sleep(0.3)
def pct(xs, p): xs = sorted(xs); return xs[min(len(xs) - 1, int(p * len(xs)))] if xs else float("nan")
print("group mute, 4 units (u1 behind ser2net): %d sends, %d incomplete" % (rounds, missing))
print("  send to a unit's receipt: median %.1f ms, 90th percentile %.1f ms, max %.1f ms" %
      (pct(lat, .5), pct(lat, .9), max(lat) if lat else float("nan")))
print("  spread first to last unit: median %.1f ms, 90th percentile %.1f ms, max %.1f ms (goal: within 120 ms + wire time)" %
      (pct(spreads, .5), pct(spreads, .9), max(spreads) if spreads else float("nan")))
PY
stop_all

# --- 16 units, 8 subscribers with meters ---------------------------------------
units 16
start=$(date +%s)
serve 16
echo "16 units linked in $(( $(date +%s) - start )) s"
python3 - "$OSC_PORT" "$SERVE_PID" "$SECONDS_RUN" <<'PY'
import os, select, socket, struct, sys, time
port, pid, seconds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def pad(b): return b + b"\0" * (4 - len(b) % 4)
sub = pad(b"/qsr/subscribe") + pad(b",i") + struct.pack(">i", 1)
hz = os.sysconf("SC_CLK_TCK")
def cpu():
    with open("/proc/%d/stat" % pid) as f: fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / hz
def rss():
    with open("/proc/%d/status" % pid) as f:
        for l in f:
            if l.startswith("VmRSS:"): return int(l.split()[1]) / 1024
socks = []
for _ in range(8):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); s.setblocking(False)
    s.sendto(sub, ("127.0.0.1", port)); socks.append(s)
time.sleep(2)  # the first meters flow
c0, t0, renewed = cpu(), time.monotonic(), time.monotonic()
samples, count, meters = [rss()], 0, 0
nextSample = t0 + 10
while time.monotonic() - t0 < seconds:
    r, _, _ = select.select(socks, [], [], 0.5)
    for s in r:
        while True:
            try: p = s.recv(65536)
            except BlockingIOError: break
            count += 1
            if b"/meters" in p[:40]: meters += 1
    now = time.monotonic()
    if now - renewed > 5:
        for s in socks: s.sendto(sub, ("127.0.0.1", port))
        renewed = now
    if now >= nextSample:
        samples.append(rss()); nextSample += 10
elapsed = time.monotonic() - t0
used = cpu() - c0
samples.append(rss())
print("16 units linked, 8 subscribers with meters, %.0f s:" % elapsed)
print("  serve CPU %.2f s = %.2f %% of one core (goal: under 5 %%)" % (used, 100 * used / elapsed))
print("  serve memory (VmRSS) start %.1f MiB, end %.1f MiB, max %.1f MiB (%d samples)" %
      (samples[0], samples[-1], max(samples), len(samples)))
print("  each subscriber got %.0f messages, %.0f of them meters (%.1f a second)" %
      (count / 8, meters / 8, meters / 8 / elapsed))
PY
stop_all
