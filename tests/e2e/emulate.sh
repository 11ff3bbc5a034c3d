#!/bin/bash
# qsr-tool emulate through a real pseudo-terminal: garbage on the line,
# parameters, status, link mode with a turning knob, a paced line and a
# traced half-duplex one, a client closing and reopening the port, the link
# removed on SIGINT and SIGTERM, bad options.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
command -v python3 >/dev/null || { echo "SKIP: python3 missing"; exit 0; }

# A tiny client: each step writes hex bytes and collects the messages that
# arrive within a time window.
cat >"$WORK/client.py" <<'EOF'
import os, select, sys, termios, time, tty

def open_line(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    termios.tcflush(fd, termios.TCIOFLUSH)  # as a serial port does when it opens
    return fd

def exchange(fd, data, wait, want=None):
    """Writes data, then collects messages for `wait` seconds, or until
    `want` messages have arrived."""
    os.write(fd, bytes(data))
    msgs, cur = [], None
    end = time.time() + wait
    while time.time() < end and (want is None or len(msgs) < want):
        r, _, _ = select.select([fd], [], [], max(0.0, end - time.time()))
        if not r:
            continue
        for b in os.read(fd, 4096):
            if b == 0xF0:
                cur = [b]
            elif cur is not None:
                cur.append(b)
                if b == 0xF7:
                    msgs.append(cur)
                    cur = None
    return msgs

def check(cond, what):
    if not cond:
        print("client: " + what)
        sys.exit(1)

HDR = [0xF0, 0x00, 0x20, 0x32]
SEARCH = HDR + [0x20, 0x0E, 0x40, 0xF7]
def status_request(dev, dyn=0, lim=0):
    return HDR + [dev, 0x0E, 0x44, dyn, lim, 0xF7]
def params(dev, entries):
    body = [len(entries)]
    for m, c, v in entries:
        body += [m, c, (v >> 7) & 0x7F, v & 0x7F]
    return HDR + [dev, 0x0E, 0x20] + body + [0xF7]

path, step = sys.argv[1], sys.argv[2]
fd = open_line(path)
if step == "search":
    # Garbage first (stray bytes, a torn message, another maker's message).
    msgs = exchange(fd, [0x55, 0x13, 0xF7, 0xF0, 0x00, 0x20] + [0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7] + SEARCH, 5.0, want=2)
    ids = [m for m in msgs if len(m) >= 8 and m[6] == 0x00]
    check(len(ids) == 2, "expected two identity replies, got %r" % msgs)
    check([m[4] for m in ids] == [0, 3], "identity device bytes %r" % [m[4] for m in ids])
    check(bytes(ids[0][9:25]).decode() == "QSR4800 #1      ", "name %r" % bytes(ids[0][9:25]))
elif step == "torn":
    # A client that goes away in the middle of a message, after a burst of noise.
    noise = bytes((i * 151 + 7) % 256 for i in range(3000))
    os.write(fd, noise + bytes(params(0, [(5, 2, 10), (6, 2, 10)])[:9]))
elif step == "flood":
    # A client that asks for the dynamics meters of input A again and again
    # and leaves without reading the answers.
    for _ in range(3000):
        os.write(fd, bytes(status_request(0, dyn=2)))
    time.sleep(0.5)
elif step == "params":
    # Mute input A of unit 0, then ask for its status: level of A is 0, and
    # the status is 16 bytes with sane values.
    exchange(fd, params(0, [(1, 3, 1)]), 0.0)
    msgs = exchange(fd, status_request(0), 5.0, want=1)
    st = [m for m in msgs if m[6] == 0x04]
    check(len(st) == 1 and len(st[0]) == 25 and st[0][7] == 16, "status reply %r" % msgs)
    s = st[0][8:24]
    check(s[0] == 0, "muted input A shows level %d" % s[0])
    check(s[9] == 0, "an answer meant for an earlier client arrived")
    check(all(b <= 0x7F for b in s), "status bytes not 7-bit")
    check(0 < s[13] <= 100, "free processing %d" % s[13])
    check(s[14] == 0 and s[15] == 0, "expected no error and no lock, got %d %d" % (s[14], s[15]))
elif step == "locked":
    # Global lock bits; an edit is refused and the next status (only) carries reason 12.
    msgs = exchange(fd, status_request(0), 5.0, want=1)
    check(msgs and msgs[-1][8 + 15] == 2, "expected global lock bits: %r" % msgs)
    exchange(fd, params(0, [(5, 2, 10)]), 0.0)
    msgs = exchange(fd, status_request(0) + status_request(0), 5.0, want=2)
    check(len(msgs) == 2 and msgs[0][8 + 14] == 12 and msgs[1][8 + 14] == 0 and msgs[1][8 + 15] == 2,
          "refusal not reported once: %r" % msgs)
elif step in ("linerate", "halfduplex"):
    # 100 status requests written at once, 100 replies of 25 bytes: 2500
    # bytes need 651 ms on a 38400 baud line (10 bits a byte); a paced unit
    # never delivers them sooner, and every reply still arrives whole. On a
    # half-duplex line the unit hears the last request only after their
    # 1000 bytes crossed, and answers only then: 3500 bytes, 911 ms.
    least, why = (2500, "faster than the line") if step == "linerate" else (3500, "both ways at once")
    t0 = time.time()
    msgs = exchange(fd, status_request(0) * 100, 10.0, want=100)
    took = time.time() - t0
    check(len(msgs) == 100 and all(len(m) == 25 and m[6] == 0x04 for m in msgs), "replies %d" % len(msgs))
    check(took >= least * 10 / 38400 - 0.01, "%d bytes after %.3f s: %s" % (least, took, why))
elif step == "wiggle":
    # Linked, unit 3 reports its knobs.
    msgs = exchange(fd, HDR + [3, 0x0E, 0x3F, 0x04, 0x00, 0xF7], 8.0, want=3)
    p = [m for m in msgs if m[6] == 0x20]
    check(len(p) >= 3, "expected knob reports, got %r" % msgs)
    # One knob per report; a knob of the linked inputs A and B reports both.
    check(all(m[4] == 3 and m[7] in (1, 2) and len(m) == 9 + 4 * m[7] for m in p), "bad knob report %r" % p)
    exchange(fd, HDR + [3, 0x0E, 0x3F, 0x00, 0x00, 0xF7], 0.0)
os.close(fd)
EOF

start_emulator --devices 0,3 --wiggle 0.25
head -1 "$WORK/emu.out" | grep -q '^/dev/pts/' || fail "first output line is not the terminal: $(head -1 "$WORK/emu.out")"
[ "$(readlink "$WORK/line")" = "$(head -1 "$WORK/emu.out")" ] || fail "link does not point at the terminal"
python3 "$WORK/client.py" "$WORK/line" search || fail "search through the terminal"
# The client closed the port; a new client still talks to the emulator,
# also after one that left noise and half a message behind.
python3 "$WORK/client.py" "$WORK/line" torn || fail "torn client"
python3 "$WORK/client.py" "$WORK/line" flood || fail "flooding client"
python3 "$WORK/client.py" "$WORK/line" params || fail "parameters and status"
python3 "$WORK/client.py" "$WORK/line" wiggle || fail "link mode and knob reports"
kill -INT "$EMU_PID"; wait "$EMU_PID"; rc=$?; EMU_PID=""
[ $rc -eq 0 ] || fail "exit code $rc after SIGINT"
[ -e "$WORK/line" ] && fail "link left behind after SIGINT"

start_emulator --line-rate 38400
python3 "$WORK/client.py" "$WORK/line" linerate || fail "line rate"
kill -TERM "$EMU_PID"; wait "$EMU_PID"; EMU_PID=""

# Half-duplex, traced: every request is taken only after it crossed the
# line, and no reply leaves while requests are still on it.
start_emulator --line-rate 38400 --half-duplex --trace "$WORK/unit.trace"
python3 "$WORK/client.py" "$WORK/line" halfduplex || fail "half-duplex line"
# The trace is read while the unit still runs: each line is written as its
# message passes, not when the program ends.
python3 - "$WORK/unit.trace" <<'TRACE' || fail "half-duplex trace: $(head -3 "$WORK/unit.trace")"
import sys
lines = [l.split() for l in open(sys.argv[1])]
rx = [l for l in lines if l[0] == "rx" and l[1] == "44"]
taken = [l for l in lines if l[0] == "in" and l[1] == "44"]
out = [l for l in lines if l[0] == "out" and l[1] == "04"]
assert len(rx) == len(taken) == len(out) == 100, (len(rx), len(taken), len(out))
byte_us = 10e6 / 38400
for k, t in enumerate(taken):
    # request k is whole once its bytes and those before it have crossed
    assert int(t[4]) - int(rx[0][3]) >= (k + 1) * 10 * byte_us - 1000, (k, rx[0], t)
assert int(out[0][3]) >= int(taken[-1][4]), (out[0], taken[-1])
TRACE
kill -TERM "$EMU_PID"; wait "$EMU_PID"; EMU_PID=""

start_emulator --lock global
python3 "$WORK/client.py" "$WORK/line" locked || fail "lock and refusal"
kill -TERM "$EMU_PID"; wait "$EMU_PID"; EMU_PID=""
[ -e "$WORK/line" ] && fail "link left behind after SIGTERM"

# A path that is not a link is never replaced.
echo keep >"$WORK/file"
"$TOOL" emulate --link "$WORK/file" >/dev/null 2>&1 && fail "a regular file was accepted as link path"
[ "$(cat "$WORK/file")" = keep ] || fail "regular file touched"

# Bad options are refused with a message; help names the wire numbers.
for bad in "--device 16" "--devices 0,x" "--devices 1,1" "--lock door" "--wiggle -1" "--error 0" "--id 99999" "--name é" "--line-rate 0" "--line-rate fast" "--half-duplex" "--line-rate 38400 --line-group 0" "--trace /nonexistent/dir/t"; do
    # shellcheck disable=SC2086
    "$TOOL" emulate $bad >/dev/null 2>"$WORK/err" && fail "accepted: $bad"
    [ -s "$WORK/err" ] || fail "no message for: $bad"
done
"$TOOL" emulate --help | grep -q "0..15" || fail "help does not explain device numbers"
echo "PASS"
