#!/bin/bash
# A unit behind a network serial server: qsr-tool search, backup, restore,
# firmware, set --port and dump --port through a real ser2net on loopback,
# once as a raw TCP port (socket://) and once with RFC 2217 (rfc2217://),
# where the tool sets the server's line to 38400 8N1 itself. A telnet server
# that refuses RFC 2217 is used as raw and the log says so. `emulate --listen`
# serves the unit on a TCP port without a server.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/ser2net.sh"

"$TOOL" factory-bank start-card.qsr || fail "factory-bank"
"$TOOL" new-set start.xpc >/dev/null && "$TOOL" set start.xpc 5:2=-6 >/dev/null || fail "set on a file"
head -c 20000 /dev/urandom >fw.bin

for mode in raw rfc2217; do
    if [ $mode = raw ]; then scheme=socket; accepter=tcp; speed=38400n81
    else scheme=rfc2217; accepter="telnet(rfc2217),tcp"; speed=9600n81; fi
    S2N_PORT=""
    rm -rf saved b1 b2; mkdir saved
    start_emulator --card start-card.qsr --set start.xpc --save-dir "$WORK/saved"
    pty=$(readlink line)
    start_ser2net "$accepter" "$speed"
    port="$scheme://127.0.0.1:$S2N_PORT"

    # search lists the unit
    "$TOOL" search --port "$port" --verbose >s.out 2>s.err || fail "$mode: search exit code $?"
    grep -q 'QSR4800 #1 .*V 1.05' s.out || fail "$mode: search did not list the unit: $(cat s.out)"
    if [ $mode = rfc2217 ]; then
        grep -qx 'Network port: RFC 2217, 38400 baud 8N1, no flow control' s.err || fail "$mode: no RFC 2217 log line"
        # The server started its line at 9600 baud; the tool set 38400.
        stty -F "$pty" | grep -q 'speed 38400 baud' || fail "$mode: the server's line is not at 38400: $(stty -F "$pty")"
    else
        grep -q 'Network port: raw TCP' s.err || fail "$mode: no raw log line"
    fi

    # backup -> restore -> backup, byte for byte
    "$TOOL" backup --port "$port" --log "$WORK/comm.log" b1 >b1.out 2>b1.err || fail "$mode: backup exit code $?"
    for f in card.qsr internal.qsr current.xpc; do [ -s "b1/$f" ] || fail "$mode: backup wrote no $f"; done
    "$TOOL" dump start-card.qsr | tail -n +2 >want.txt && "$TOOL" dump b1/card.qsr | tail -n +2 >got.txt
    cmp -s want.txt got.txt || fail "$mode: card presets changed on the way"
    "$TOOL" restore --port "$port" --card b1/card.qsr --internal b1/internal.qsr --set b1/current.xpc \
        >r.out 2>r.err || fail "$mode: restore exit code $?"
    for _ in $(seq 1 20); do [ -s saved/current.xpc ] && break; sleep 0.1; done
    for f in card.qsr internal.qsr current.xpc; do cmp "b1/$f" "saved/$f" || fail "$mode: $f did not arrive byte for byte"; done
    "$TOOL" backup --port "$port" b2 >/dev/null 2>b2.err || fail "$mode: second backup exit code $?"
    for f in card.qsr internal.qsr current.xpc; do cmp "b1/$f" "b2/$f" || fail "$mode: round trip changed $f"; done

    # set --port then dump --port
    "$TOOL" set --port "$port" 6:2="-4.5 dB" >set.out 2>set.err || fail "$mode: set --port exit code $?"
    "$TOOL" dump --port "$port" >d.out 2>d.err || fail "$mode: dump --port exit code $?"
    grep -Eq '^ +6:2 +Gain +-4.5 dB +\(105\)$' d.out || fail "$mode: dump --port does not show the gain"
    grep -Eq '^ +5:2 +Gain +-6 dB ' d.out || fail "$mode: dump --port lost the restored gain"

    # firmware
    "$TOOL" firmware --port "$port" --yes fw.bin >fw.out 2>fw.err || fail "$mode: firmware exit code $?"
    for _ in $(seq 1 20); do [ -s saved/firmware.bin ] && break; sleep 0.1; done
    cmp fw.bin saved/firmware.bin || fail "$mode: firmware did not arrive byte for byte"

    stop_ser2net
    stop_emulator
done

# A telnet server without RFC 2217 refuses the option: used as raw, said in the log.
S2N_PORT=""
start_emulator
start_ser2net "telnet,tcp"
"$TOOL" search --port "rfc2217://127.0.0.1:$S2N_PORT" --verbose >s.out 2>s.err || fail "refusing server: search exit code $?"
grep -q 'QSR4800 #1' s.out || fail "refusing server: unit not listed"
grep -q 'refuses RFC 2217.*raw' s.err || fail "refusing server: no log line: $(cat s.err)"

# The virtual unit on a TCP port of its own (raw), without a server between.
stop_ser2net
stop_emulator
start_emulator --listen 127.0.0.1:0
for _ in $(seq 1 50); do grep -q 'listening on' emu.err && break; sleep 0.1; done
addr=$(sed -n 's/^emulate: listening on //p' emu.err)
[ -n "$addr" ] || fail "emulate --listen says no address"
"$TOOL" search --port "socket://$addr" >l.out 2>l.err || fail "--listen: search exit code $?"
grep -q 'QSR4800 #1' l.out || fail "--listen: unit not listed"
"$TOOL" set --port "socket://$addr" 7:2=-2 >/dev/null 2>l.err || fail "--listen: set --port exit code $?"
"$TOOL" dump --port "socket://$addr" 2>l.err | grep -Eq '^ +7:2 +Gain +-2 dB ' || fail "--listen: the edit did not arrive"

# Network ports remembered in the configuration (as the connection window
# keeps them) are listed by `ports` and reached by their COM number. The tool
# reads the configuration beside itself, so a copy gets its own.
stop_emulator
start_emulator
S2N_PORT=""
start_ser2net "telnet(rfc2217),tcp"
mkdir bin && cp "$TOOL" bin/qsr-tool
printf '[Ports]\nCOM7=rfc2217://127.0.0.1:%s\n' "$S2N_PORT" >bin/qsr-remote.ini
bin/qsr-tool ports >p.out 2>p.err || fail "ports exit code $?"
grep -Eq "^COM 7 +rfc2217://127.0.0.1:$S2N_PORT +network serial server$" p.out || fail "ports: $(cat p.out)"
bin/qsr-tool search --port COM7 >c.out 2>c.err || fail "search --port COM7 exit code $?"
grep -q 'QSR4800 #1' c.out || fail "COM7 did not reach the unit: $(cat c.out)"
stop_ser2net

# Names that are no network port are refused before anything is opened.
"$TOOL" search --port "rfc2217://127.0.0.1" >/dev/null 2>bad.err && fail "a port name without a TCP port was taken"
grep -q 'rfc2217://HOST:PORT' bad.err || fail "no usage for a bad port name: $(cat bad.err)"
echo "PASS"
