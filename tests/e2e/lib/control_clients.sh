# Sourced by the end-to-end scripts that talk to `qsr-tool serve`, after
# scratch.sh (it writes into the scratch folder): small OSC and WebSocket
# clients bound to loopback, and wait_for.

# osc.py: a small OSC client bound to 127.0.0.1 (answers come back to the
# sending port): `ask PORT ADDRESS [TYPE VALUE]...` prints the answers, one
# line each (`/qsr/list` subscribes first, as the list goes to subscribers
# only); `listen PORT SECONDS` prints what arrives on PORT; `raw PORT HEX`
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
        listing = sys.argv[3] == "/qsr/list"
        # The list goes to subscribers only: subscribe from this port first.
        if listing: sock.sendto(enc("/qsr/subscribe", []), ("127.0.0.1", port))
        sock.sendto(enc(sys.argv[3], [(a[k], a[k+1]) for k in range(0, len(a), 2)]), ("127.0.0.1", port))
    listing = sys.argv[3] == "/qsr/list"
    # The whole list may take a while on a loaded machine; it ends itself.
    collect(sock, 15 if listing else 3, "/qsr/list/end" if listing else None)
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
