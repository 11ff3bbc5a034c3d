#!/bin/bash
# qsr-tool backup, restore, firmware, dump --port and set --port against
# qsr-tool emulate through pseudo-terminals: a backup restored to a second
# unit arrives byte for byte and backs up again byte for byte; a firmware
# image arrives whole; an edit made with set --port shows in dump --port.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"

# Start data: the factory bank on the card, and settings with two edits.
"$TOOL" factory-bank start-card.qsr || fail "factory-bank"
"$TOOL" new-set start.xpc >/dev/null && "$TOOL" set start.xpc 5:2=-6 1:3=1 >/dev/null || fail "set on a file"

# --- backup from a unit that holds them; one bad checksum per data set ------
start_emulator --card start-card.qsr --set start.xpc --bad-checksum
"$TOOL" backup --port "$WORK/line" --log "$WORK/comm.log" b1 >b1.out 2>b1.err || fail "backup exit code $?"
stop_emulator
for f in card.qsr internal.qsr current.xpc; do [ -s "b1/$f" ] || fail "backup wrote no $f"; done
# Each line of the file starts with the time of day.
grep -qxE '[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} Serial line: no flow control' comm.log ||
    fail "the log does not say how the line is driven, with its time: $(head -3 comm.log)"
grep -q 'Checksum error' comm.log || fail "the bad checksums were not noticed (log)"
[ "$(grep -c 'Checksum error' comm.log)" -eq 3 ] || fail "expected one bad checksum per data set: $(grep 'Checksum error' comm.log)"
# What the unit held is what arrived (the unit writes its own chunk revision,
# so the parameters are compared).
"$TOOL" dump start-card.qsr | tail -n +2 >want.txt && "$TOOL" dump b1/card.qsr | tail -n +2 >got.txt
cmp -s want.txt got.txt || fail "card presets changed on the way"
"$TOOL" dump b1/current.xpc | grep -Eq '^ +5:2 +Gain +-6 dB ' || fail "current settings: output 1 gain"
"$TOOL" dump b1/current.xpc | grep -Eq '^ +1:3 +Mute +On ' || fail "current settings: input A mute"

# --- restore to a fresh unit: every byte arrives as it was in the files ------
mkdir saved
start_emulator --save-dir "$WORK/saved"
"$TOOL" restore --port "$WORK/line" --card b1/card.qsr --internal b1/internal.qsr --set b1/current.xpc \
    >r.out 2>r.err || fail "restore exit code $?"
for f in card.qsr internal.qsr current.xpc; do
    grep -qx "b1/$f: sent" r.out || fail "restore did not say b1/$f: sent"
done
for _ in $(seq 1 20); do [ -s saved/current.xpc ] && break; sleep 0.1; done
for f in card.qsr internal.qsr current.xpc; do
    cmp "b1/$f" "saved/$f" || fail "$f did not arrive byte for byte"
done
# ... and the unit now holds them: a second backup is byte for byte the first.
"$TOOL" backup --port "$WORK/line" b2 >/dev/null 2>b2.err || fail "second backup exit code $?"
grep -q $'\r' b1.err b2.err && fail "a progress bar was drawn into a file"
# On a terminal the progress bar shows each data set up to 100 %.
if command -v script >/dev/null; then
    script -qfec "'$TOOL' backup --port '$WORK/line' b3" tty.txt </dev/null >/dev/null 2>&1 || fail "backup on a terminal"
    for caption in "Card Presets" "Internal Presets" "Current Settings"; do
        grep -aq "Synchronizing $caption *\[#*\] 100%" tty.txt || fail "no progress bar for $caption"
    done
fi
for f in card.qsr internal.qsr current.xpc; do
    cmp "b1/$f" "b2/$f" || fail "round trip changed $f"
done

# --- set --port then dump --port ------------------------------------------------
out=$("$TOOL" set --port "$WORK/line" 5:71=-3,5 6:2="-4.5 dB" 2>set.err) || fail "set --port exit code $?"
echo "$out" | grep -q '^5:71 Output 1 Limiter Threshold: .* -> ' || fail "set --port report: $out"
echo "$out" | grep -q '^sent [0-9]* parameter(s) in 1 message(s)$' || fail "set --port: $out"
"$TOOL" dump --port "$WORK/line" >d.out 2>d.err || fail "dump --port exit code $?"
grep -Eq '^ +6:2 +Gain +-4.5 dB +\(105\)$' d.out || fail "dump --port does not show the gain"
grep -Eq '^ +5:2 +Gain +-6 dB ' d.out || fail "dump --port lost the restored gain"
limit=$("$TOOL" dump --port "$WORK/line" --json 2>/dev/null | python3 -c '
import json, sys
d = json.load(sys.stdin)
print([p["text"] for p in d["parameters"] if p["modix"] == 5 and p["mcix"] == 71][0])') || fail "dump --port --json"
echo "$limit" | grep -q '^-3.5' || fail "dump --port --json limiter threshold: $limit"
# A text the box cannot read leaves the unit alone.
before=$(grep -E '^ +6:2 ' d.out)
"$TOOL" set --port "$WORK/line" 6:2=-1 5:2=loud >/dev/null 2>set2.err && fail "an unreadable value was accepted"
[ "$("$TOOL" dump --port "$WORK/line" 2>/dev/null | grep -E '^ +6:2 ')" = "$before" ] || fail "a refused set sent something"

# A new output configuration resets every output: hundreds of entries, at
# most 79 a message.
out=$("$TOOL" set --port "$WORK/line" 0:5=3 2>cfg.err) || fail "set --port 0:5=3 exit code $?"
n=$(echo "$out" | sed -n 's/^sent \([0-9]*\) parameter(s) in \([0-9]*\) message(s)$/\1 \2/p')
set -- $n
[ $# -eq 2 ] && [ "$1" -gt 79 ] && [ "$2" -eq $(( ($1 + 78) / 79 )) ] || fail "batches: $out"
"$TOOL" dump --port "$WORK/line" | grep -Eq '^ +0:5 +Out Configuration +LH LH LH +\(3\)$' || fail "configuration not taken"

# --- firmware ----------------------------------------------------------------
head -c 20000 /dev/urandom >fw.bin
cp fw.bin update.txt
"$TOOL" firmware --port "$WORK/line" fw.bin >/dev/null 2>fw0.err && fail "firmware without --yes"
"$TOOL" firmware --port "$WORK/line" --yes update.txt >/dev/null 2>fw1.err && fail "a .txt was sent as firmware"
grep -q 'File has Illegal data' fw1.err || fail "wrong kind not refused with the editor's text"
[ -e saved/firmware.bin ] && fail "something was sent before the refusal"
"$TOOL" firmware --port "$WORK/line" --yes fw.bin >fw.out 2>fw.err || fail "firmware exit code $?"
grep -q 'Please Restart the QSR4800' fw.out fw.err || fail "no restart notice"
for _ in $(seq 1 20); do [ -s saved/firmware.bin ] && break; sleep 0.1; done
cmp fw.bin saved/firmware.bin || fail "firmware did not arrive byte for byte"
stop_emulator
echo "PASS"
