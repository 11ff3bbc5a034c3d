#!/bin/bash
# qsr-tool diff: set files, presets of two preset files and a live unit
# against its own backup; the exit code says equal (0), different (1) or
# error (2).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"

"$TOOL" new-set a.xpc >/dev/null || fail "new-set"
cp a.xpc same.xpc
cp a.xpc one.xpc && "$TOOL" set one.xpc 5:2=-6 >/dev/null || fail "set one.xpc"
cp a.xpc route.xpc && "$TOOL" set route.xpc 3:6=1 3:21=6 >/dev/null || fail "set route.xpc"
cp route.xpc route2.xpc && "$TOOL" set route2.xpc 7:65=C >/dev/null || fail "set route2.xpc"
"$TOOL" factory-bank f.qsr || fail "factory-bank"

"$TOOL" diff a.xpc same.xpc >same.out 2>same.err; rc=$?
[ $rc -eq 0 ] || fail "equal sets: exit $rc"
grep -qx 'No parameter differs.' same.out || fail "equal sets: $(cat same.out)"

"$TOOL" diff a.xpc one.xpc >one.out 2>one.err; rc=$?
[ $rc -eq 1 ] || fail "one control: exit $rc"
grep -qx '1 parameter(s) differ:' one.out || fail "one control: $(cat one.out)"
grep -qx '\[Output 1\]' one.out || fail "one control: no channel heading"
grep -Eq '^ +5:2 +Gain +0 dB +\| -6 dB$' one.out || fail "one control: the row: $(cat one.out)"
grep -Eq '^  Output 1 +6.00 dB' one.out || fail "one control: response: $(cat one.out)"

# Output 3 takes input C (EQ on, +6 dB): one control, another sound.
"$TOOL" diff route.xpc route2.xpc --json >route.json 2>route.err; rc=$?
[ $rc -eq 1 ] || fail "routing: exit $rc"
python3 - route.json <<'EOF' || fail "routing JSON: $(cat route.json)"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["equal"] is False
assert [(x["modix"], x["mcix"], x["a"]["text"], x["b"]["text"]) for x in d["differences"]] == [(7, 65, "A", "C")], d
o = {x["output"]: x["max_db"] for x in d["outputs"]}
assert 5.9 < o[3] < 6.1 and o[1] == 0.0, o
EOF

# Presets of two banks: the factory bank and a unit's internal bank.
"$TOOL" diff f.qsr:1 f.qsr:2 >p12.out 2>p12.err; [ $? -eq 1 ] || fail "presets 1 and 2 of one bank are equal?"
grep -q '^A: preset 1 "MONO 2W" of f.qsr$' p12.out || fail "preset heading: $(head -2 p12.out)"
"$TOOL" diff f.qsr:61 f.qsr:1 >/dev/null 2>p61.err; [ $? -eq 2 ] || fail "preset 61 not refused"
"$TOOL" diff f.qsr a.xpc >/dev/null 2>bank.err; [ $? -eq 2 ] || fail "a whole bank not refused"
"$TOOL" diff missing.xpc a.xpc >/dev/null 2>missing.err; [ $? -eq 2 ] || fail "a missing file not refused"

# A live unit against its own backup: equal; against another set: different.
"$TOOL" set route2.xpc 5:2=-3 >/dev/null || fail "set route2.xpc"
start_emulator --set route2.xpc
"$TOOL" backup --port "$WORK/line" b >/dev/null 2>b.err || fail "backup exit $?"
"$TOOL" diff f.qsr:3 b/internal.qsr:3 >bank.out 2>bank2.err; rc=$?
[ $rc -eq 0 ] || fail "factory preset 3 and the unit's internal preset 3: exit $rc: $(cat bank.out)"
"$TOOL" diff "port:$WORK/line" b/current.xpc >live.out 2>live.err; rc=$?
[ $rc -eq 0 ] || fail "live unit vs its backup: exit $rc: $(cat live.out)"
grep -q "^A: unit QSR4800 #1 (device 1) on $WORK/line\$" live.out || fail "live heading: $(head -1 live.out)"
"$TOOL" diff "port:$WORK/line@1" a.xpc >live2.out 2>live2.err; rc=$?
[ $rc -eq 1 ] || fail "live unit vs another set: exit $rc"
grep -Eq '^ +5:2 +Gain +-3 dB +\| 0 dB$' live2.out || fail "live unit vs another set: $(cat live2.out)"
"$TOOL" diff "port:$WORK/line@5" a.xpc >/dev/null 2>nounit.err; [ $? -eq 2 ] || fail "a missing unit is no error"
echo "ok"
