#!/bin/bash
# qsr-tool serve with the unit behind a network serial server (ser2net, raw
# TCP, on loopback) that goes away: the server says at once that the unit
# does not answer and refuses changes; when the serial server is back, the
# port reconnects by itself, the unit is relinked and changes reach it.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/ser2net.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/control_clients.sh"  # ws.py, wait_for

SERVE_PID=""
script_cleanup() {
    [ -n "$SERVE_PID" ] && { kill "$SERVE_PID" 2>/dev/null; wait "$SERVE_PID" 2>/dev/null; }
}

start_emulator --verbose
start_ser2net tcp
WS_PORT=$(free_port)
"$TOOL" serve --port "socket://127.0.0.1:$S2N_PORT" --osc off --ws 127.0.0.1:$WS_PORT >serve.out 2>serve.err &
SERVE_PID=$!
wait_for serve.err "WebSocket and web page on" 300 || fail "serve did not start: $(cat serve.err)"
python3 ws.py "$WS_PORT" '{"id":1,"command":"unit"}' >unit1.txt
grep -q '"answering":true' unit1.txt || fail "not answering at the start: $(cat unit1.txt)"

# The serial server goes away.
stop_ser2net
sleep 1.5
python3 ws.py "$WS_PORT" '{"id":2,"command":"unit"}' \
    '{"id":3,"command":"set","path":"out/1/gain","value":-6}' >gone.txt
grep -q '"answering":false' gone.txt || fail "still answering with the server gone: $(cat gone.txt)"
grep '"id":3' gone.txt | grep -q '"code":"not_answering"' || fail "the set was not refused: $(cat gone.txt)"

# It is back on the same port: the port reconnects, the unit is relinked.
start_ser2net tcp
answering=""
for _ in $(seq 1 60); do
    python3 ws.py "$WS_PORT" '{"id":4,"command":"unit"}' >back.txt
    grep -q '"answering":true' back.txt && { answering=1; break; }
    sleep 0.5
done
[ -n "$answering" ] || fail "not answering after the server came back: $(cat back.txt) $(tail -5 serve.err)"
python3 ws.py "$WS_PORT" '{"id":5,"command":"set","path":"out/1/gain","value":-6}' >set.txt
grep -q '"id":5,.*"result":"ok"' set.txt || fail "set after the return: $(cat set.txt)"
wait_for "$WORK/emu.err" "in  F0 00 20 32 00 0E 20 .*05 02 00 5A" 50 || fail "the unit did not receive the set"
echo "serve network port gone: ok"
