#!/bin/bash
# qsr-tool serve when the unit's line itself goes away (the virtual unit's
# terminal closed): the server says at once that the unit does not answer
# and refuses changes (no "ok" for an edit that would be carried out
# whenever the unit is back); when a unit is on the line again, the port is
# opened anew and the unit relinked, and changes reach it.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/ser2net.sh"  # free_port

SERVE_PID=""
on_cleanup() {
    [ -n "$SERVE_PID" ] && { kill "$SERVE_PID" 2>/dev/null; wait "$SERVE_PID" 2>/dev/null; }
}

source "$(dirname "${BASH_SOURCE[0]}")/lib/control_clients.sh"  # ws.py, wait_for

start_emulator --verbose
OSC_PORT=$(free_port); WS_PORT=$(free_port)
"$TOOL" serve --port "$WORK/line" --osc 127.0.0.1:$OSC_PORT --ws 127.0.0.1:$WS_PORT >serve.out 2>serve.err &
SERVE_PID=$!
wait_for serve.err "WebSocket and web page on" 300 || fail "serve did not start"
python3 ws.py "$WS_PORT" '{"id":1,"command":"unit"}' >unit1.txt
grep -q '"answering":true' unit1.txt || fail "not answering at the start: $(cat unit1.txt)"

# The unit's terminal closes.
stop_emulator
sleep 1.5
python3 ws.py "$WS_PORT" '{"id":2,"command":"unit"}' \
    '{"id":3,"command":"set","path":"out/1/gain","value":-6}' >gone.txt
grep -q '"answering":false' gone.txt || fail "still answering with the line gone: $(cat gone.txt)"
grep -q '"id":3' gone.txt || fail "no answer to the set: $(cat gone.txt)"
grep '"id":3' gone.txt | grep -q '"result":"ok"' && fail "a set reported done with the line gone: $(cat gone.txt)"
grep '"id":3' gone.txt | grep -q 'Unit not answering' || fail "the refusal does not say why: $(cat gone.txt)"
grep -q "is gone: changes are refused until it answers again" serve.err || fail "serve did not say the port is gone and changes are refused: $(cat serve.err)"

# A unit on the line again: relinked, and a set reaches it.
start_emulator --verbose
answering=""
for _ in $(seq 1 40); do
    python3 ws.py "$WS_PORT" '{"id":4,"command":"unit"}' >back.txt
    grep -q '"answering":true' back.txt && { answering=1; break; }
    sleep 0.5
done
[ -n "$answering" ] || fail "not answering after the unit came back: $(cat back.txt) $(tail -5 serve.err)"
python3 ws.py "$WS_PORT" '{"id":5,"command":"set","path":"out/1/gain","value":-6}' >set.txt
grep -q '"id":5,.*"result":"ok"' set.txt || fail "set after the return: $(cat set.txt)"
wait_for "$WORK/emu.err" "in  F0 00 20 32 00 0E 20 .*05 02 00 5A" 50 || fail "the unit did not receive the set"
echo "serve port gone: ok"
