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

# osc.py: a small OSC client bound to 127.0.0.1 (answers come back to the
# sending port): `ask PORT ADDRESS [TYPE VALUE]...` prints the answers, one
# line each; `listen PORT SECONDS` prints what arrives on PORT; `raw PORT HEX`
# sends bytes as they are.
cat >osc.py <<'PY'
import socket, struct, sys, time
def pad(b): return b + b"\0" * (4 - len(b) % 4)
def enc(addr, args):
    tags, data = ",", b""
    for t, v in args:
        tags += t
        if t == "i": data += struct.pack(">i", int(v))
        elif t == "f": data += struct.pack(">f", float(v))
        elif t == "s": data += pad(v.encode())
    return pad(addr.encode()) + pad(tags.encode()) + data
def dec(p):
    def s(i):
        e = p.index(b"\0", i); return p[i:e].decode(), (e // 4 + 1) * 4
    addr, i = s(0); tags, i = s(i); out = [addr]
    for t in tags[1:]:
        if t == "i": out.append("i %d" % struct.unpack(">i", p[i:i+4])[0]); i += 4
        elif t == "f": out.append("f %g" % struct.unpack(">f", p[i:i+4])[0]); i += 4
        elif t == "s": v, i = s(i); out.append('s "%s"' % v)
        else: out.append(t)
    return " ".join(out)
def collect(sock, seconds, until=None):
    end = time.time() + seconds
    while time.time() < end:
        sock.settimeout(max(0.01, end - time.time()))
        try: p = sock.recv(65536)
        except socket.timeout: break
        line = dec(p); print(line, flush=True)
        if until and line.startswith(until): break
cmd, port = sys.argv[1], int(sys.argv[2])
# The system's default receive buffer: the list (one message a control)
# must arrive whole into it.
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
if cmd == "listen":
    sock.bind(("127.0.0.1", port)); collect(sock, float(sys.argv[3]))
else:
    sock.bind(("127.0.0.1", 0))
    if cmd == "raw": sock.sendto(bytes.fromhex(sys.argv[3]), ("127.0.0.1", port))
    else:
        a = sys.argv[4:]
        sock.sendto(enc(sys.argv[3], [(a[k], a[k+1]) for k in range(0, len(a), 2)]), ("127.0.0.1", port))
    collect(sock, 3, "/qsr/list/end" if sys.argv[3] == "/qsr/list" else None)
PY
osc() { python3 osc.py "$@"; }

# ws.py PORT REQUEST...: a WebSocket client (RFC 6455 by hand) that sends each
# request as a text message and prints every message it gets within 2 s.
cat >ws.py <<'PY'
import base64, os, socket, struct, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 5)
key = base64.b64encode(os.urandom(16)).decode()
s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (sys.argv[1], key)).encode())
head = b""
while b"\r\n\r\n" not in head: head += s.recv(1)
if not head.startswith(b"HTTP/1.1 101"): print("no upgrade:", head.decode().splitlines()[0]); sys.exit(1)
for text in sys.argv[2:]:
    data, mask = text.encode(), os.urandom(4)
    n = len(data)
    hdr = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n))
    s.sendall(hdr + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))
buf, end = b"", time.time() + 2
s.settimeout(0.2)
while time.time() < end:
    try: chunk = s.recv(65536)
    except socket.timeout: continue
    if not chunk: break
    buf += chunk
    while len(buf) >= 2:
        n, at = buf[1] & 0x7F, 2
        if n == 126: n, at = struct.unpack(">H", buf[2:4])[0], 4
        elif n == 127: n, at = struct.unpack(">Q", buf[2:10])[0], 10
        if len(buf) < at + n: break
        if buf[0] & 0x0F == 1: print(buf[at:at + n].decode(), flush=True)
        buf = buf[at + n:]
PY

# wait_for FILE PATTERN [TENTHS]: until a line of FILE matches.
wait_for() {
    for _ in $(seq 1 "${3:-50}"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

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
grep -q "is gone" serve.err || fail "serve did not say the port is gone: $(cat serve.err)"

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
