#!/bin/bash
# qsr-tool fleet against a bus of three virtual units: status; a backup with
# one unit without a card; a restore that arrives byte for byte and backs up
# again byte for byte; --units; another name refused unless --force; a lock
# refused always; firmware unit by unit, stopping at a failure unless
# --keep-going.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"

"$TOOL" factory-bank start-card.qsr || fail "factory-bank"
"$TOOL" new-set start.xpc >/dev/null && "$TOOL" set start.xpc 5:2=-6 >/dev/null || fail "set on a file"

# --- status and backup; unit 2 (wire 1) has no card -------------------------
start_emulator --devices 0,1,2 --card start-card.qsr --set start.xpc --no-card --fault-units 1
"$TOOL" fleet status --port "$WORK/line" >st.out 2>st.err || fail "status exit $?"
[ "$(wc -l <st.out)" -eq 3 ] || fail "status: $(cat st.out)"
grep -Eq '^ 1  QSR4800 #1 +V 1.05 +DEV0069M00C[0-9]+ +lock none +card yes +preset Internal 1 "DEFAULT"$' st.out ||
    fail "status of unit 1: $(cat st.out)"
grep -Eq '^ 2  QSR4800 #2 .* card no ' st.out || fail "status of unit 2 (no card): $(cat st.out)"
"$TOOL" fleet status --port "$WORK/line" --json >st.json 2>/dev/null || fail "status --json"
python3 - st.json <<'EOF' || fail "status JSON: $(cat st.json)"
import json, sys
d = json.load(open(sys.argv[1]))
assert [(u["device"], u["name"], u["card"], u["lock"]) for u in d["units"]] == \
    [(1, "QSR4800 #1", True, "none"), (2, "QSR4800 #2", False, "none"), (3, "QSR4800 #3", True, "none")], d
EOF

"$TOOL" fleet backup --port "$WORK/line" fb >fb.out 2>fb.err; rc=$?
[ $rc -eq 1 ] || fail "a unit without a card must make the backup fail: exit $rc"
stop_emulator
for d in 01-QSR4800_1 02-QSR4800_2 03-QSR4800_3; do
    for f in internal.qsr current.xpc; do [ -s "fb/$d/$f" ] || fail "no fb/$d/$f"; done
done
[ -s fb/01-QSR4800_1/card.qsr ] && [ -s fb/03-QSR4800_3/card.qsr ] || fail "card banks missing"
[ -e fb/02-QSR4800_2/card.qsr ] && fail "a card bank for the unit without a card"
grep -q 'unit 2: card presets: No Card Presets Found' fb.err || fail "the missing card was not reported"
python3 - fb/fleet.json <<'EOF' || fail "fleet.json: $(cat fb/fleet.json)"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["all_ok"] is False and d["date"].endswith("Z")
u = {x["device"]: x for x in d["units"]}
assert sorted(u) == [1, 2, 3]
assert u[1]["failed"] == [] and u[1]["files"] == ["card.qsr", "internal.qsr", "current.xpc"]
assert u[2]["failed"] == ["card presets: No Card Presets Found"] and u[2]["version"] == "V 1.05"
EOF

# --- restore: unit 2 renamed on the bus ---------------------------------------
mkdir saved
start_emulator --devices 0,1,2 --names "QSR4800 #1,RENAMED,QSR4800 #3" --save-dir "$WORK/saved"
"$TOOL" fleet restore --port "$WORK/line" fb >r1.out 2>r1.err; rc=$?
[ $rc -eq 1 ] || fail "a renamed unit must be refused: exit $rc"
grep -q 'unit 2 is named "RENAMED", the backup "QSR4800 #2": refused' r1.err || fail "refusal: $(cat r1.err)"
grep -qx 'unit 1 (QSR4800 #1): 01-QSR4800_1/ card.qsr internal.qsr current.xpc: sent' r1.out || fail "r1: $(cat r1.out)"
grep -qx 'unit 3 (QSR4800 #3): 03-QSR4800_3/ card.qsr internal.qsr current.xpc: sent' r1.out || fail "r1: $(cat r1.out)"
for _ in $(seq 1 20); do [ -s saved/dev3-current.xpc ] && break; sleep 0.1; done
ls saved | grep -q '^dev2-' && fail "the renamed unit got data"
for n in 1 3; do
    for f in card.qsr internal.qsr current.xpc; do
        cmp "fb/0$n-QSR4800_$n/$f" "saved/dev$n-$f" || fail "unit $n: $f did not arrive byte for byte"
    done
done
"$TOOL" fleet restore --port "$WORK/line" fb --units 2 --force >r2.out 2>r2.err || fail "--force exit $?"
grep -qx 'unit 2 (RENAMED): 02-QSR4800_2/ internal.qsr current.xpc: sent' r2.out || fail "r2: $(cat r2.out)"
# The units now hold the backup: backed up again, byte for byte the same.
# On a terminal: one bar for the bus, unit i of n, the data set, the bytes.
if command -v script >/dev/null; then
    script -qfec "'$TOOL' fleet backup --port '$WORK/line' --units 1,3 fb2" tty.txt </dev/null >/dev/null 2>&1 ||
        fail "second backup on a terminal"
    grep -aq 'Unit 1 of 2 (1 QSR4800 #1): Synchronizing Card Presets *\[#*  *\]  *[0-9]*%  [0-9]* bytes' tty.txt ||
        fail "no bar for unit 1: $(tail -c 300 tty.txt)"
    grep -aq 'Unit 2 of 2 (3 QSR4800 #3): Synchronizing Current Settings *\[#*\] 100%  [0-9]* bytes' tty.txt ||
        fail "the bar does not end at 100 %: $(tail -c 300 tty.txt)"
else
    "$TOOL" fleet backup --port "$WORK/line" --units 1,3 fb2 >/dev/null 2>fb2.err || fail "second backup exit $?"
fi
for n in 1 3; do
    for f in card.qsr internal.qsr current.xpc; do
        cmp "fb/0$n-QSR4800_$n/$f" "fb2/0$n-QSR4800_$n/$f" || fail "round trip changed unit $n $f"
    done
done
[ -e fb2/02-RENAMED ] && fail "--units 1,3 backed up unit 2"
"$TOOL" fleet restore --port "$WORK/line" fb --units 4 >/dev/null 2>r4.err; [ $? -ne 0 ] || fail "--units 4 (no folder) succeeded"
grep -q 'no folder for unit 4' r4.err || fail "missing folder: $(cat r4.err)"
stop_emulator

# --- a bad file anywhere: nothing is sent --------------------------------------
cp -r fb bad && printf 'XPCRjunk' >bad/03-QSR4800_3/current.xpc
rm -f saved/*
start_emulator --devices 0,1,2 --save-dir "$WORK/saved" --no-card --fault-units 0
"$TOOL" fleet restore --port "$WORK/line" bad >/dev/null 2>bad.err; rc=$?
[ $rc -eq 2 ] || fail "a bad file: exit $rc"
grep -q 'bad/03-QSR4800_3/current.xpc' bad.err || fail "bad file not named: $(cat bad.err)"
sleep 0.3
[ -z "$(ls saved)" ] || fail "something was sent before the files were checked: $(ls saved)"

# --- a backup of one unit over an earlier one --------------------------------
# Unit 1 has no card now: its old card bank is kept aside, not restored; the
# record keeps the other units; a stray folder of unit 2 is not restored.
cp -r fb again && mkdir again/02-OLD && cp fb/02-QSR4800_2/* again/02-OLD/
"$TOOL" fleet backup --port "$WORK/line" --units 1 again >/dev/null 2>again.err; [ $? -eq 1 ] || fail "no card: exit"
[ -e again/01-QSR4800_1/card.qsr ] && fail "the old card bank is still there as the backup's"
cmp fb/01-QSR4800_1/card.qsr again/01-QSR4800_1/card.qsr.previous || fail "the old card bank was not kept aside"
python3 - again/fleet.json <<'EOF2' || fail "again/fleet.json: $(cat again/fleet.json)"
import json, sys
d = json.load(open(sys.argv[1]))
u = {x["device"]: x for x in d["units"]}
assert sorted(u) == [1, 2, 3], u
assert u[1]["files"] == ["internal.qsr", "current.xpc"] and u[3]["files"][0] == "card.qsr"
EOF2
"$TOOL" fleet restore --port "$WORK/line" again --units 1,2 >again.out 2>again2.err || fail "restore again: exit $?"
grep -qx 'unit 1 (QSR4800 #1): 01-QSR4800_1/ internal.qsr current.xpc: sent' again.out || fail "again: $(cat again.out)"
grep -qx 'unit 2 (QSR4800 #2): 02-QSR4800_2/ internal.qsr current.xpc: sent' again.out || fail "again: $(cat again.out)"
stop_emulator

# --- unit 1 locked, and silent after one block ---------------------------------
head -c 3000 /dev/urandom >fw.bin
start_emulator --devices 0,1,2 --lock page --stall-after 1 --fault-units 0 --save-dir "$WORK/saved"
"$TOOL" fleet restore --port "$WORK/line" fb --units 1 --force >/dev/null 2>l.err; rc=$?
[ $rc -eq 1 ] || fail "a locked unit: exit $rc"
grep -q 'unit 1 (QSR4800 #1) is locked: refused' l.err || fail "lock: $(cat l.err)"
"$TOOL" fleet firmware --port "$WORK/line" fw.bin >/dev/null 2>&1; [ $? -eq 2 ] || fail "firmware without --yes"
"$TOOL" fleet firmware --port "$WORK/line" --yes fw.bin >fw1.out 2>fw1.err; rc=$?
[ $rc -eq 1 ] || fail "firmware with a failing unit: exit $rc"
grep -q 'stopped; the units after it were left alone' fw1.err || fail "no stop: $(cat fw1.err)"
ls saved | grep -q firmware && fail "firmware went on after the failure"
# Unit 1 has fallen silent since: named in --units, it is reported.
"$TOOL" fleet firmware --port "$WORK/line" --yes --keep-going --units 1-3 fw.bin >fw2.out 2>fw2.err; rc=$?
[ $rc -eq 1 ] || fail "--keep-going with a silent unit: exit $rc"
grep -q 'unit 1 did not answer' fw2.err || fail "silent unit: $(cat fw2.err)"
for n in 2 3; do
    grep -qx "unit $n (QSR4800 #$n): V 1.05 -> V 1.05" fw2.out || fail "versions of unit $n: $(cat fw2.out)"
    for _ in $(seq 1 20); do [ -s saved/dev$n-firmware.bin ] && break; sleep 0.1; done
    cmp fw.bin saved/dev$n-firmware.bin || fail "unit $n: firmware not byte for byte"
done
"$TOOL" fleet firmware --port "$WORK/line" --yes --units 3 fw.bin >fw3.out 2>fw3.err || fail "--units 3 exit $?"
[ "$(grep -c ': sent$' fw3.out)" -eq 1 ] || fail "--units 3: $(cat fw3.out)"
echo "ok"
