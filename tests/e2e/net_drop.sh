#!/bin/bash
# Network ports that fail: ser2net killed in the middle of a backup ends the
# backup with a message and no half file, and once the server is back the
# next backup works; a listener that accepts and talks nonsense (as a web
# server would) gives "Could not connect to QSR4800." and never a connection.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/ser2net.sh"
BACKUP_PID=""
NONSENSE_PID=""
script_cleanup() {
    [ -n "$BACKUP_PID" ] && { kill "$BACKUP_PID" 2>/dev/null; wait "$BACKUP_PID" 2>/dev/null; }
    [ -n "$NONSENSE_PID" ] && { kill "$NONSENSE_PID" 2>/dev/null; wait "$NONSENSE_PID" 2>/dev/null; }
}

"$TOOL" factory-bank bank.qsr || fail "factory bank"
# A line as slow as the real one, so that the card bank takes seconds.
start_emulator --card bank.qsr --line-rate 38400
start_ser2net "telnet(rfc2217),tcp"
port="rfc2217://127.0.0.1:$S2N_PORT"
"$TOOL" backup --port "$port" --log "$WORK/comm.log" out >b.out 2>b.err &
BACKUP_PID=$!
for _ in $(seq 1 100); do grep -q "sending card data set" emu.err && break; sleep 0.05; done
grep -q "sending card data set" emu.err || fail "the backup did not start"
sleep 0.5
kill -KILL "$S2N_PID"; wait "$S2N_PID" 2>/dev/null; S2N_PID=""
for _ in $(seq 1 300); do kill -0 "$BACKUP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$BACKUP_PID" 2>/dev/null && fail "the backup hangs after the server went away"
wait "$BACKUP_PID"; rc=$?; BACKUP_PID=""
[ $rc -ne 0 ] || fail "the backup reported success"
[ -s b.err ] || fail "no message"
[ -e out/card.qsr ] && fail "a half card bank was written"
for f in out/*; do [ -e "$f" ] && fail "a file was left: $f"; done
grep -q "Network port: connection to $port lost; reconnecting" comm.log || fail "the drop is not in the log"

# The server is back on the same port: the next backup works.
start_ser2net "telnet(rfc2217),tcp"
"$TOOL" backup --port "$port" again >again.out 2>again.err || fail "backup after the restart: exit code $?"
cmp -s again/card.qsr bank.qsr || fail "the card bank differs from what the unit holds"
stop_ser2net

# Something that is no serial server: it accepts and answers every request
# with a web page, for at most a minute.
nport=$(free_port)
python3 - "$nport" <<'PY' 2>nonsense.err &
import socket, sys, select, time
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", int(sys.argv[1]))); srv.listen(4)
conns = []; end = time.time() + 60
while time.time() < end:
    r, _, _ = select.select([srv] + conns, [], [], 0.2)
    for s in r:
        if s is srv:
            conns.append(srv.accept()[0]); continue
        try:
            data = s.recv(4096)
            if data:
                s.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\n\r\n<html>\xff\xfb\x01\xf0\xf7</html>\r\n")
                continue
        except OSError:
            pass  # the client went away without a goodbye
        conns.remove(s); s.close()
PY
NONSENSE_PID=$!
wait_listening "$nport" || fail "the nonsense listener did not start"
for scheme in socket rfc2217; do
    "$TOOL" search --port "$scheme://127.0.0.1:$nport" --verbose >n.out 2>n.err && fail "$scheme: search found a unit"
    grep -qx 'Could not connect to QSR4800.' n.out || fail "$scheme: no clear message: $(cat n.out)"
    # (The stand-alone entry "Virtual" that follows is no unit.)
    grep -Eq 'Connected thru|Connected to QSR' n.err && fail "$scheme: the log claims a connection: $(cat n.err)"
    "$TOOL" backup --port "$scheme://127.0.0.1:$nport" nb >nb.out 2>nb.err && fail "$scheme: backup from nonsense succeeded"
    grep -q 'Could not connect to QSR4800.' nb.err || fail "$scheme: backup gave no clear message: $(cat nb.err)"
    for f in nb/*; do [ -e "$f" ] && fail "$scheme: backup wrote $f"; done
done
# Nobody listening: the port cannot be opened (exit code 3).
kill "$NONSENSE_PID" 2>/dev/null; wait "$NONSENSE_PID" 2>/dev/null; NONSENSE_PID=""
"$TOOL" search --port "socket://127.0.0.1:$nport" >/dev/null 2>closed.err; rc=$?
[ $rc -eq 3 ] || fail "a closed port gave exit code $rc"
grep -q "cannot open the port: socket://127.0.0.1:$nport" closed.err || fail "closed port: $(cat closed.err)"
echo "PASS"
