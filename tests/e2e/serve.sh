#!/bin/bash
# qsr-tool serve against the virtual unit, driven over OSC on loopback:
# oscsend sets a gain and the unit receives it; a knob turned on the unit's
# front panel (emulate --panel) reaches a subscriber; recall, store and
# mute_all reach the unit; a locked unit refuses with "Parameter is locked";
# bad messages (unknown path, out of range, garbage) are answered and the
# server keeps serving; SIGTERM releases the unit (link mode off). A
# WebSocket client (a small one by hand) sets and gets on the same server.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/ser2net.sh"  # free_port

SERVE_PID=""
on_cleanup() {
    [ -n "$SERVE_PID" ] && { kill "$SERVE_PID" 2>/dev/null; wait "$SERVE_PID" 2>/dev/null; }
    exec 7>&- 2>/dev/null
}

source "$(dirname "${BASH_SOURCE[0]}")/lib/control_clients.sh"  # osc, ws.py, wait_for

# The unit with its front panel on a pipe (fd 7).
mkfifo panel
"$TOOL" emulate --panel --verbose --link "$WORK/line" <panel >emu.out 2>emu.err &
EMU_PID=$!
exec 7>panel
for _ in $(seq 1 50); do [ -L line ] && break; sleep 0.1; done
[ -L line ] || fail "emulator did not make its link"

OSC_PORT=$(free_port); WS_PORT=$(free_port); DUMP_PORT=$(free_port)
# The line by a link named relative to where serve starts (not below /dev).
mkdir -p run/one && ln -s "$WORK/line" run/one/line
"$TOOL" serve --port run/one/line --osc 127.0.0.1:$OSC_PORT --ws 127.0.0.1:$WS_PORT >serve.out 2>serve.err &
SERVE_PID=$!
wait_for serve.err "WebSocket and web page on" 300 || fail "serve did not start"
grep -qx "qsr-tool serve: OSC on 127.0.0.1:$OSC_PORT" serve.err || fail "no OSC line: $(cat serve.err)"
grep -qx "qsr-tool serve: WebSocket and web page on http://127.0.0.1:$WS_PORT/" serve.err || fail "no WebSocket line"
grep -q "token:" serve.err && fail "a token on loopback"
grep -q "device 1: linked" emu.err || fail "the unit was not put into link mode"

# oscsend sets a gain: -3.5 dB is step 115 (0x73) of output 1 (module 5, control 2).
oscsend 127.0.0.1 "$OSC_PORT" /qsr/out/1/gain f -3.5 || fail "oscsend"
wait_for emu.err "in  F0 00 20 32 00 0E 20 .*05 02 00 73" || fail "the unit did not receive the gain"
osc ask "$OSC_PORT" /qsr/out/1/gain >get.txt
grep -qx '/qsr/out/1/gain f -3.5 s "-3.5 dB"' get.txt || fail "get: $(cat get.txt)"
# A typed text and a step.
osc ask "$OSC_PORT" /qsr/out/2/gain s "-6,0 dB" >text.txt
grep -qx '/qsr/out/2/gain f -6 s "-6 dB"' text.txt || fail "typed text: $(cat text.txt)"
osc ask "$OSC_PORT" /qsr/out/2/gain/inc >inc.txt
grep -qx '/qsr/out/2/gain f -5.9 s "-5.9 dB"' inc.txt || fail "inc: $(cat inc.txt)"

# The same through a WebSocket: a set with a typed text, then a get.
python3 ws.py "$WS_PORT" '{"id":1,"command":"set","path":"out/3/gain","value":"-4,5 dB"}' \
    '{"id":2,"command":"get","path":"out/3/gain"}' '{"id":3,"command":"get","path":"out/7/gain"}' >ws.txt
grep -q '"id":1,.*"result":"ok".*"value":"-4.5 dB"' ws.txt || fail "WebSocket set: $(cat ws.txt)"
grep -q '"id":2,.*"raw":105' ws.txt || fail "WebSocket get: $(cat ws.txt)"
grep -q '"error":"Unknown path out/7/gain","id":3' ws.txt || fail "WebSocket unknown path: $(cat ws.txt)"
wait_for emu.err "in  F0 00 20 32 00 0E 20 .*07 02 00 69" || fail "the unit did not receive the WebSocket set"
curl -s -o /dev/null -w '%{http_code}' --path-as-is "http://127.0.0.1:$WS_PORT/../etc/passwd" >http.txt 2>/dev/null ||
    python3 -c 'import socket,sys; s=socket.create_connection(("127.0.0.1",int(sys.argv[1])));
s.sendall(b"GET /../etc/passwd HTTP/1.1\r\n\r\n"); print(s.recv(100).decode().split()[1], end="")' "$WS_PORT" >http.txt
[ "$(cat http.txt)" = 404 ] || fail "a path out of the web folder: $(cat http.txt)"

# A subscriber hears a knob turned on the unit (output 1 gain to step 120, -3 dB).
osc listen "$DUMP_PORT" 8 >dump.txt &
DUMP_PID=$!
sleep 0.3
osc ask "$OSC_PORT" /qsr/subscribe i 0 i "$DUMP_PORT" >sub.txt
echo "5:2=120" >&7
wait_for dump.txt '^/qsr/out/1/gain f -3 s "-3 dB"' || fail "the subscriber did not hear the knob: $(cat dump.txt)"
grep -q "/qsr/meters" dump.txt && fail "meters without asking for them"

# The list and the unit.
osc ask "$OSC_PORT" /qsr/list >list.txt
grep -q '^/qsr/list/item s "out/6/limiter/threshold"' list.txt || fail "list: $(tail -3 list.txt)"
grep -q '^/qsr/list/end i ' list.txt || fail "list has no end"
[ "$(grep -c '^/qsr/list/item ' list.txt)" = "$(sed -n 's|^/qsr/list/end i ||p' list.txt)" ] ||
    fail "list: $(grep -c '^/qsr/list/item ' list.txt) items of $(sed -n 's|^/qsr/list/end i ||p' list.txt)"
osc ask "$OSC_PORT" /qsr/unit >unit.txt
grep -qx '/qsr/unit s "QSR4800 #1" i 1 s "none" i 1 i 1' unit.txt || fail "unit: $(cat unit.txt)"

# Store: the internal bank goes to the unit; recall: the current settings go.
osc ask "$OSC_PORT" /qsr/preset/store s internal i 7 s SHOW >store.txt
grep -q '^/qsr/error' store.txt && fail "store: $(cat store.txt)"
wait_for emu.err "received internal data set of kind 0" 150 || fail "the stored bank did not reach the unit"
osc ask "$OSC_PORT" /qsr/preset >preset.txt
grep -qx '/qsr/preset s "i" i 7 s "SHOW" i 0' preset.txt || fail "preset after store: $(cat preset.txt)"
sleep 1
sets=$(grep -c "received internal data set of kind 1" emu.err)
osc ask "$OSC_PORT" /qsr/preset/recall i 1 >recall.txt
grep -q '^/qsr/error' recall.txt && fail "recall: $(cat recall.txt)"
for _ in $(seq 1 150); do
    [ "$(grep -c "received internal data set of kind 1" emu.err)" -gt "$sets" ] && break
    sleep 0.1
done
[ "$(grep -c "received internal data set of kind 1" emu.err)" -gt "$sets" ] || fail "the recalled settings did not reach the unit"
osc ask "$OSC_PORT" /qsr/preset >preset2.txt
grep -q '^/qsr/preset s "i" i 1 s ' preset2.txt || fail "preset after recall: $(cat preset2.txt)"

# unmute_all and mute_all: every output (control 3 of modules 5..10) on the unit.
for v in 00 01; do
    [ $v = 00 ] && what=unmute_all || what=mute_all
    osc ask "$OSC_PORT" /qsr/$what >mute.txt
    grep -q '^/qsr/error' mute.txt && fail "$what: $(cat mute.txt)"
    for m in 05 06 07 08 09 0A; do
        wait_for emu.err "in  F0 00 20 32 00 0E 20 .*$m 03 00 $v" || fail "$what did not reach output module $m"
    done
done

# Bad messages are answered; garbage changes nothing and the server goes on.
osc ask "$OSC_PORT" /qsr/out/9/gain f 1 >bad1.txt
grep -qx '/qsr/error s "/qsr/out/9/gain" s "Unknown path out/9/gain" s "unknown_path"' bad1.txt || fail "unknown path: $(cat bad1.txt)"
osc ask "$OSC_PORT" /qsr/out/1/gain f 99 >bad2.txt
grep -qx '/qsr/error s "/qsr/out/1/gain" s "out/1/gain: value out of range (-15 dB .. 15 dB)" s "out_of_range"' bad2.txt ||
    fail "out of range: $(cat bad2.txt)"
osc raw "$OSC_PORT" deadbeef0102030405 >bad3.txt
grep -q '^/qsr/error' bad3.txt || fail "garbage not answered: $(cat bad3.txt)"
head -c 3000 /dev/urandom | od -An -tx1 | tr -d ' \n' >noise.hex
osc raw "$OSC_PORT" "$(cat noise.hex)" >/dev/null
kill -0 "$SERVE_PID" 2>/dev/null || fail "serve died on garbage"
osc ask "$OSC_PORT" /qsr/out/1/gain >get2.txt
grep -q '^/qsr/out/1/gain f ' get2.txt || fail "no answer after garbage: $(cat get2.txt)"

# The unit locked on its front panel: a set is refused with the lock.
echo "lock global" >&7
wait_for emu.err "panel: lock global" || fail "the panel did not take the lock"
sleep 0.5  # the next status answer reports it
osc ask "$OSC_PORT" /qsr/out/1/gain f -1 >locked.txt
grep -qx '/qsr/error s "/qsr/out/1/gain" s "Parameter is locked" s "locked"' locked.txt || fail "lock: $(cat locked.txt)"
osc ask "$OSC_PORT" /qsr/unit >unit2.txt
grep -qx '/qsr/unit s "QSR4800 #1" i 1 s "global" i 1 i 1' unit2.txt || fail "unit when locked: $(cat unit2.txt)"
echo "lock off" >&7
wait_for emu.err "panel: lock off" || fail "the panel did not take the lock off"
sleep 0.5  # the next status answer reports it

# Changes answered just before SIGTERM still reach the unit before it is
# released: three unmutes (every output is muted by now), SIGTERM at once.
unmuted() { grep -c "in  F0 00 20 32 00 0E 20 .*$1 03 00 00" emu.err; }
before=()
for m in 05 06 07; do before+=("$(unmuted $m)"); done
for o in 1 2 3; do
    osc ask "$OSC_PORT" /qsr/out/$o/mute i 0 >unmute$o.txt
    grep -q '^/qsr/error' unmute$o.txt && fail "unmute $o: $(cat unmute$o.txt)"
done

# SIGTERM: the unit is released (link mode off) and serve exits 0.
kill -TERM "$SERVE_PID"
wait "$SERVE_PID"; rc=$?
SERVE_PID=""
[ $rc -eq 0 ] || fail "serve exit code $rc"
k=0
for m in 05 06 07; do
    [ "$(unmuted $m)" -gt "${before[$k]}" ] || fail "the unmute of module $m answered before SIGTERM never reached the unit"
    k=$((k + 1))
done
wait_for emu.err "device 1: released" || fail "the unit was not released"
grep -q "in  F0 00 20 32 00 0E 3F 00 00 F7" emu.err || fail "no link mode off on the line"
kill "$DUMP_PID" 2>/dev/null; wait "$DUMP_PID" 2>/dev/null

# No unit: exit 1; a port that cannot be opened: exit 3.
stop_emulator
start_emulator --silent
"$TOOL" serve --port "$WORK/line" --osc 127.0.0.1:$OSC_PORT --ws off >s.out 2>s.err; rc=$?
[ $rc -eq 1 ] || fail "serve with a unit that does not answer: exit $rc"
stop_emulator
"$TOOL" serve --port "$WORK/nothing" --osc 127.0.0.1:$OSC_PORT --ws off >n.out 2>n.err; rc=$?
[ $rc -eq 3 ] || fail "serve on a missing port: exit $rc"
"$TOOL" serve --port "$WORK/line" --osc nonsense 2>u.err; rc=$?
[ $rc -eq 2 ] || fail "serve with a bad --osc: exit $rc"
echo "OK"
