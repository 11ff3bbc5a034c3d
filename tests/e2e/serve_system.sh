#!/bin/bash
# qsr-tool serve driving a system of three virtual units, each on its own
# line (one of them behind ser2net on loopback), from a system file with a
# group: a unit's control set over OSC and over the WebSocket reaches that
# unit only; a group mute reaches every member; a fade ends at its target;
# one unit's line goes away (its commands refused at once, the others
# served as before) and comes back (relinked); a unit missing at the start
# is served as not linked and linked once it is there. Bad system files and mixed
# options are refused as usage errors.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/ser2net.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/control_clients.sh"  # osc, ws.py, wait_for

SERVE_PID=""
LEFT_PID=""
RIGHT_PID=""
script_cleanup() {
    [ -n "$SERVE_PID" ] && { kill "$SERVE_PID" 2>/dev/null; wait "$SERVE_PID" 2>/dev/null; }
    for p in $LEFT_PID $RIGHT_PID; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
}

# start_unit NAME OPTION...: a virtual unit on "$WORK/NAME.line", logging
# what it receives to NAME.err; its process id in NAME_PID.
start_unit() {
    local name="$1"
    shift
    rm -f "$WORK/$name.out"
    "$TOOL" emulate --verbose --link "$WORK/$name.line" "$@" >"$WORK/$name.out" 2>>"$WORK/$name.err" &
    local pid=$!
    for _ in $(seq 1 50); do
        [ -s "$WORK/$name.out" ] && [ "$(readlink "$WORK/$name.line")" = "$(head -1 "$WORK/$name.out")" ] && break
        sleep 0.1
    done
    [ "$(readlink "$WORK/$name.line")" = "$(head -1 "$WORK/$name.out")" ] || fail "unit $name did not make its link"
    case "$name" in left) LEFT_PID=$pid ;; right) RIGHT_PID=$pid ;; esac
}

# Parameter messages as the units log them: "in  F0 00 20 32 DD 0E 20 ...
# MM CC HH LL" (DD the wire number, MM the module, CC the control).
param() { echo "in  F0 00 20 32 $1 0E 20 .*$2"; }

# Usage faults are refused before any line is opened.
cat >bad.json <<'JSON'
{"units": [{"name": "left", "port": "/dev/null"}], "groups": [{"name": "g", "members": ["right"]}]}
JSON
"$TOOL" serve --system bad.json --osc off --ws off 2>bad.err; rc=$?
[ $rc -eq 2 ] || fail "a group of an unknown unit: exit $rc"
grep -q "names unit 'right', which the system does not have" bad.err || fail "bad file: $(cat bad.err)"
"$TOOL" serve --unit a=/dev/null --port /dev/null --osc off --ws off 2>mixed.err; rc=$?
[ $rc -eq 2 ] || fail "--unit with --port: exit $rc"
"$TOOL" serve --unit a=/dev/null --unit A=/dev/zero --osc off --ws off 2>twice.err; rc=$?
[ $rc -eq 2 ] && grep -q "'A' is used twice" twice.err || fail "a name used twice: exit $rc $(cat twice.err)"

# left: wire 0 on a terminal; right: wire 1 (device 2) on a terminal, not
# there yet when serve starts; subs: wire 0 behind ser2net (raw TCP).
start_unit left
start_emulator --verbose
start_ser2net tcp
cat >show.json <<JSON
{
  "units": [
    {"name": "left",  "port": "$WORK/left.line"},
    {"name": "Right", "port": "$WORK/right.line", "device": 2},
    {"name": "subs",  "port": "socket://127.0.0.1:$S2N_PORT"}
  ],
  "groups": [
    {"name": "mains", "members": ["left", "right", "subs"]},
    {"name": "lows",  "members": ["subs/out/1", "left/out/3"]}
  ]
}
JSON
OSC_PORT=$(free_port); WS_PORT=$(free_port)
"$TOOL" serve --system show.json --osc 127.0.0.1:$OSC_PORT --ws 127.0.0.1:$WS_PORT >serve.out 2>serve.err &
SERVE_PID=$!
wait_for serve.err "WebSocket and web page on" 900 || fail "serve did not start"
for u in left subs; do
    grep -q "^qsr-tool serve: $u: linked to " serve.err || fail "$u was not linked"
done
grep -q "^qsr-tool serve: Right: not linked; tried again every 5 s" serve.err || fail "right's absence not said"
# A unit not linked yet: its changes are refused at once; it is linked as
# soon as it is there.
python3 ws.py "$WS_PORT" '{"id":1,"command":"set","unit":"right","path":"out/1/gain","value":-6}' >early.txt
grep -q '"code":"no_unit"' early.txt || fail "a set for a unit not linked: $(cat early.txt)"
start_unit right --device 1
wait_for serve.err "^qsr-tool serve: Right: linked to QSR4800 #2 (device 2)" 300 || fail "right was not linked later"
grep -q "device 1: linked" left.err && grep -q "device 2: linked" right.err && grep -q "device 1: linked" emu.err ||
    fail "a unit was not put into link mode"

# The system lists its units and groups.
python3 ws.py "$WS_PORT" '{"id":1,"command":"system"}' >system.txt
for u in left Right subs; do grep -q "\"name\":\"$u\"" system.txt || fail "system lacks $u: $(cat system.txt)"; done
grep -q '"name":"mains"' system.txt || fail "system lacks the group: $(cat system.txt)"

# OSC: left's output 1 to -3.5 dB (step 115 = 0x73) reaches left only.
osc ask "$OSC_PORT" /qsr/left/out/1/gain f -3.5 >set.txt
grep -qx '/qsr/left/out/1/gain f -3.5 s "-3.5 dB"' set.txt || fail "OSC set: $(cat set.txt)"
wait_for left.err "$(param 00 "05 02 00 73")" || fail "left did not receive its gain"
# The name in any case.
osc ask "$OSC_PORT" /qsr/LEFT/out/1/gain >get.txt
grep -qx '/qsr/left/out/1/gain f -3.5 s "-3.5 dB"' get.txt || fail "OSC get: $(cat get.txt)"
# A system's command that names no unit is refused.
osc ask "$OSC_PORT" /qsr/out/1/gain f -1 >nounit.txt
grep -q '^/qsr/error .*"unit_required"' nounit.txt || fail "a set without a unit: $(cat nounit.txt)"

# WebSocket: right's output 1 to -6 dB (step 90 = 0x5A) reaches right only.
python3 ws.py "$WS_PORT" '{"id":2,"command":"set","unit":"right","path":"out/1/gain","value":-6}' >wsset.txt
grep -q '"id":2,.*"result":"ok"' wsset.txt || fail "WebSocket set: $(cat wsset.txt)"
grep -q '"unit":"Right"' wsset.txt || fail "the answer does not name its unit: $(cat wsset.txt)"
wait_for right.err "$(param 01 "05 02 00 5A")" || fail "right did not receive its gain"
sleep 0.5  # a send tick or two: nothing else goes anywhere
grep -q "$(param .. "05 02 00 73")" right.err emu.err && fail "left's gain reached another unit"
grep -q "$(param .. "05 02 00 5A")" left.err emu.err && fail "right's gain reached another unit"

# A group mute over OSC reaches every member (output 1's mute, module 5
# control 3, on each unit).
osc ask "$OSC_PORT" /qsr/group/mains/mute i 1 >gmute.txt
grep -q '^/qsr/error' gmute.txt && fail "group mute: $(cat gmute.txt)"
wait_for left.err "$(param 00 "05 03 00 01")" || fail "the group mute did not reach left"
wait_for right.err "$(param 01 "05 03 00 01")" || fail "the group mute did not reach right"
wait_for emu.err "$(param 00 "05 03 00 01")" || fail "the group mute did not reach subs"
osc ask "$OSC_PORT" /qsr/group/mains/mute >gstate.txt
grep -qx '/qsr/group/mains/mute i 1' gstate.txt || fail "group state: $(cat gstate.txt)"
python3 ws.py "$WS_PORT" '{"id":3,"command":"set","path":"group/mains/mute","value":0}' >gunmute.txt
grep -q '"id":3,.*"result":"ok"' gunmute.txt || fail "group unmute: $(cat gunmute.txt)"
wait_for right.err "$(param 01 "05 03 00 00")" || fail "the group unmute did not reach right"

# A fade of left's output 2 to -10 dB (step 50 = 0x32) over a second: it
# moves in steps and ends at its target.
osc ask "$OSC_PORT" /qsr/left/out/2/gain/fade f -10 f 1 >fade.txt
grep -q '^/qsr/error' fade.txt && fail "fade: $(cat fade.txt)"
wait_for left.err "$(param 00 "06 02 00 32")" 60 || fail "the fade did not reach its target"
[ "$(grep -c "$(param 00 "06 02 ")" left.err)" -ge 3 ] || fail "the fade went in one jump: $(grep "$(param 00 "06 02 ")" left.err)"
osc ask "$OSC_PORT" /qsr/left/out/2/gain >fadeend.txt
grep -qx '/qsr/left/out/2/gain f -10 s "-10 dB"' fadeend.txt || fail "after the fade: $(cat fadeend.txt)"

# left's line goes away: its commands are refused at once, the others go on.
kill "$LEFT_PID"; wait "$LEFT_PID" 2>/dev/null; LEFT_PID=""
sleep 1.5
python3 ws.py "$WS_PORT" '{"id":4,"command":"set","unit":"left","path":"out/1/gain","value":-2}' \
    '{"id":5,"command":"set","unit":"subs","path":"out/1/gain","value":-2}' >lost.txt
grep '"id":4' lost.txt | grep -q '"code":"not_answering"' || fail "a lost unit's set was not refused: $(cat lost.txt)"
grep -q '"id":5,.*"result":"ok"' lost.txt || fail "another unit's set with one lost: $(cat lost.txt)"
wait_for emu.err "$(param 00 "05 02 00 82")" || fail "subs did not receive its gain with left lost"
osc ask "$OSC_PORT" /qsr/right/out/1/gain f -1 >right2.txt
grep -qx '/qsr/right/out/1/gain f -1 s "-1 dB"' right2.txt || fail "right with left lost: $(cat right2.txt)"
wait_for right.err "$(param 01 "05 02 00 8C")" || fail "right did not receive its gain with left lost"

# left is back on its line: relinked, and a set reaches it.
start_unit left
answering=""
for _ in $(seq 1 60); do
    python3 ws.py "$WS_PORT" '{"id":6,"command":"unit","unit":"left"}' >back.txt
    grep -q '"answering":true' back.txt && { answering=1; break; }
    sleep 0.5
done
[ -n "$answering" ] || fail "left not answering after it came back: $(cat back.txt) $(tail -5 serve.err)"
osc ask "$OSC_PORT" /qsr/left/out/1/gain f -2 >left2.txt
grep -qx '/qsr/left/out/1/gain f -2 s "-2 dB"' left2.txt || fail "left after its return: $(cat left2.txt)"
wait_for left.err "$(param 00 "05 02 00 82")" || fail "left did not receive a set after its return"

# SIGTERM: every unit is released.
kill -TERM "$SERVE_PID"
wait "$SERVE_PID"; rc=$?
SERVE_PID=""
[ $rc -eq 0 ] || fail "serve exit code $rc"
wait_for left.err "device 1: released" || fail "left was not released"
wait_for right.err "device 2: released" || fail "right was not released"
wait_for emu.err "device 1: released" || fail "subs was not released"
echo "serve system: ok"
