#!/bin/bash
# What qsr-tool puts on the line, seen from between the tool and a virtual
# unit: a listener on its own pseudo-terminal passes every byte on and notes
# each message. set --port sends its edits in messages of at most 79 entries,
# each after the unit's status reply to the one before; a locked unit gets
# no parameters and no data at all.
set -u
command -v python3 >/dev/null || { echo "SKIP: python3 missing"; exit 0; }
source "$(dirname "${BASH_SOURCE[0]}")/lib/scratch.sh"
EMU_PID=""
TAP_PID=""
on_cleanup() {
    [ -n "$TAP_PID" ] && { kill "$TAP_PID" 2>/dev/null; wait "$TAP_PID" 2>/dev/null; }
    [ -n "$EMU_PID" ] && { kill "$EMU_PID" 2>/dev/null; wait "$EMU_PID" 2>/dev/null; }
}

# The listener: the tool opens tool-line, the unit is at unit-line. Each
# message is written to wire.log as "<direction> <command> <first body byte>"
# (T = from the tool, U = from the unit), in the order they pass.
cat >tap.py <<'EOF'
import os, select, sys, tty
unit_path, link, log_path = sys.argv[1:4]
master, slave = os.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), link + ".tmp")
os.rename(link + ".tmp", link)
unit = os.open(unit_path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(unit)
log = open(log_path, "w", buffering=1)
partial = {"T": None, "U": None}
def note(d, data):
    for b in data:
        if b == 0xF0:
            partial[d] = [b]
        elif partial[d] is not None:
            partial[d].append(b)
            if b == 0xF7:
                m = partial[d]
                partial[d] = None
                if len(m) >= 8:
                    log.write("%s %02X %02X\n" % (d, m[6], m[7]))
while True:
    r, _, _ = select.select([master, unit], [], [])
    if master in r:
        data = os.read(master, 4096)
        note("T", data)
        os.write(unit, data)
    if unit in r:
        data = os.read(unit, 4096)
        note("U", data)
        os.write(master, data)
EOF

start() {
    rm -f wire.log
    "$TOOL" emulate --link "$WORK/unit-line" "$@" >emu.out 2>emu.err &
    EMU_PID=$!
    for _ in $(seq 1 50); do [ -e unit-line ] && break; sleep 0.1; done
    [ -e unit-line ] || fail "emulator did not create its link"
    python3 tap.py "$WORK/unit-line" "$WORK/tool-line" "$WORK/wire.log" 2>tap.err &
    TAP_PID=$!
    for _ in $(seq 1 50); do [ -e tool-line ] && break; sleep 0.1; done
    [ -e tool-line ] || fail "listener did not start"
}
stop() {
    kill "$TAP_PID" 2>/dev/null; wait "$TAP_PID" 2>/dev/null; TAP_PID=""
    kill "$EMU_PID" 2>/dev/null; wait "$EMU_PID" 2>/dev/null; EMU_PID=""
    rm -f tool-line
}

# --- pacing of set --port -------------------------------------------------------
start
out=$("$TOOL" set --port "$WORK/tool-line" 0:5=3 2>set.err) || fail "set --port exit code $?"
sleep 0.3
stop
total=$(echo "$out" | sed -n 's/^sent \([0-9]*\) parameter(s).*/\1/p')
python3 - "$total" wire.log <<'EOF' || fail "parameter messages not paced: $(tr '\n' ' ' <wire.log)"
import sys
total = int(sys.argv[1])
lines = [l.split() for l in open(sys.argv[2])]
entries, batches, waiting = 0, 0, None  # waiting: "request" / "reply" after a batch
for d, cmd, first in lines:
    cmd, first = int(cmd, 16), int(first, 16)
    if d == "T" and cmd == 0x20:
        if waiting is not None:
            sys.exit("a batch left before the status reply to the one before")
        if not 1 <= first <= 79:
            sys.exit("a batch of %d entries" % first)
        entries += first
        batches += 1
        waiting = "request"
    elif d == "T" and cmd == 0x44 and waiting == "request":
        waiting = "reply"
    elif d == "U" and cmd == 0x04 and waiting == "reply":
        waiting = None
if entries != total or batches < 2:
    sys.exit("%d entries in %d batches on the line, the tool said %d" % (entries, batches, total))
EOF

# --- a locked unit gets nothing but questions -------------------------------------
"$TOOL" new-set start.xpc >/dev/null || fail "new-set"
start --lock page
"$TOOL" restore --port "$WORK/tool-line" --set start.xpc >/dev/null 2>r.err && fail "locked restore succeeded"
"$TOOL" set --port "$WORK/tool-line" 5:2=-1 >/dev/null 2>s.err && fail "locked set succeeded"
sleep 0.3
stop
grep -q '^T 40' wire.log || fail "the listener saw no search"
sent=$(awk '$1 == "T" && $2 != "40" && $2 != "44"' wire.log)
[ -z "$sent" ] || fail "the locked unit was sent: $sent"
echo "PASS"
