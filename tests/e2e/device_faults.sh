#!/bin/bash
# The device commands of qsr-tool when the unit cannot or will not do what is
# asked: no unit on the line, several units, a locked unit, a unit without
# card presets, a unit that stalls in the middle of a transfer, files that
# are not what the option wants, a unit that sends a damaged data set. Each
# ends with a clear message and an exit
# code other than 0, and sends nothing it should not.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
# expect_fail NAME PATTERN command...: exit code not 0 and PATTERN on stdout or stderr.
expect_fail() {
    local name="$1" pattern="$2"
    shift 2
    "$@" >"$name.out" 2>"$name.err" && fail "$name: exit code 0"
    grep -q -- "$pattern" "$name.out" "$name.err" || fail "$name: no '$pattern' in: $(cat "$name.out" "$name.err")"
}

"$TOOL" factory-bank bank.qsr && "$TOOL" new-set start.xpc || fail "making files"

# --- nobody answers ------------------------------------------------------------
start_emulator --silent
for cmd in "backup b" "dump" "set 5:2=-1" "restore --set start.xpc"; do
    # shellcheck disable=SC2086
    expect_fail nodevice "^Could not connect to QSR4800\.$" "$TOOL" $cmd --port "$WORK/line"
done
stop_emulator
[ -e b/card.qsr ] && fail "a backup without a unit wrote files"

# --- a port that does not exist, a log that cannot be written ------------------
"$TOOL" dump --port "$WORK/line" --log "$WORK/no/such/dir/log.txt" >/dev/null 2>nolog.err; rc=$?
[ $rc -eq 2 ] || fail "unwritable log: exit code $rc"
grep -q -- '--log' nolog.err || fail "unwritable log: message"
"$TOOL" backup --port "$WORK/nothing" b >/dev/null 2>noport.err; rc=$?
[ $rc -eq 3 ] || fail "missing port: exit code $rc"
grep -q 'cannot open the port' noport.err || fail "missing port: message"

# --- files are checked before anything leaves ----------------------------------
# (the virtual unit's start files as well)
expect_fail emustart "File has Illegal data" "$TOOL" emulate --link "$WORK/other" --set bank.qsr
expect_fail emustart "File has Illegal data" "$TOOL" emulate --link "$WORK/other" --internal start.xpc
[ -e "$WORK/other" ] && fail "an emulator with a bad start file made its link"
mkdir saved
start_emulator --save-dir "$WORK/saved"
printf 'XSNP garbage' >broken.qsr
expect_fail wrongkind "File has Illegal data" "$TOOL" restore --port "$WORK/line" --set bank.qsr --internal bank.qsr
expect_fail broken "File has Illegal data" "$TOOL" restore --port "$WORK/line" --card bank.qsr --internal broken.qsr
expect_fail missing "missing.xpc" "$TOOL" restore --port "$WORK/line" --card bank.qsr --set missing.xpc
sleep 0.3
[ -z "$(ls saved)" ] || fail "a refused restore sent something: $(ls saved)"
stop_emulator

# --- a locked unit refuses changes; reading is still allowed -----------------------
start_emulator --lock global --save-dir "$WORK/saved" --name "STAGE LEFT"
expect_fail lockedrestore "^STAGE LEFT is locked !$" "$TOOL" restore --port "$WORK/line" --set start.xpc
expect_fail lockedset "Parameter is locked" "$TOOL" set --port "$WORK/line" 5:2=-1
"$TOOL" dump --port "$WORK/line" >locked-dump.out 2>locked-dump.err || fail "dump of a locked unit"
grep -Eq '^ +5:2 +Gain +0 dB ' locked-dump.out || fail "the locked unit's gain changed"
sleep 0.3
[ -z "$(ls saved)" ] || fail "the locked unit received: $(ls saved)"
stop_emulator

# --- a unit that refuses an edit says so in its next status ----------------------
start_emulator --error 13
expect_fail refused "refused the change (error 13)" "$TOOL" set --port "$WORK/line" 5:2=-1
stop_emulator

# --- several units: list them and ask for --device; --device picks one ---------
start_emulator --devices 0,3 --no-card
expect_fail several "choose one with --device N" "$TOOL" dump --port "$WORK/line"
grep -Eq '^ ?4 +QSR4800 #4' several.err || fail "several: unit 4 not listed"
expect_fail absent "^Could not connect to QSR4800\.$" "$TOOL" dump --port "$WORK/line" --device 2
out=$("$TOOL" set --port "$WORK/line" --device 4 1:2=-2 2>set4.err) || fail "set --device 4: exit code $?"
"$TOOL" dump --port "$WORK/line" --device 4 | grep -Eq '^ +1:2 +Gain +-2 dB ' || fail "unit 4 did not take the edit"
"$TOOL" dump --port "$WORK/line" --device 1 | grep -Eq '^ +1:2 +Gain +0 dB ' || fail "unit 1 took unit 4's edit"
# The edit went to unit 4 in link mode, and unit 4 was released afterwards;
# with --stay-linked it stays linked.
sleep 0.3
linked_at=$(grep -n 'device 4: linked' "$WORK/emu.err" | tail -1 | cut -d: -f1)
released_at=$(grep -n 'device 4: released' "$WORK/emu.err" | tail -1 | cut -d: -f1)
[ -n "$linked_at" ] && [ -n "$released_at" ] || fail "set: unit 4 not linked and released: $(cat "$WORK/emu.err")"
[ "$released_at" -gt "$linked_at" ] || fail "set: released before linked"
grep -q 'device 1: linked' "$WORK/emu.err" && fail "set: unit 1 was linked"
n_released=$(grep -c 'device 4: released' "$WORK/emu.err")
"$TOOL" set --port "$WORK/line" --device 4 --stay-linked 1:2=-3 >/dev/null 2>&1 || fail "set --stay-linked: exit code $?"
sleep 0.3
[ "$(grep -c 'device 4: released' "$WORK/emu.err")" -eq "$n_released" ] || fail "set --stay-linked released the unit"

stop_emulator

# --- set: the first parameters wait one send tick (120 ms) behind the link mode,
# as the editor's do; the unit stamps when it took each byte in ---------------
start_emulator --verbose --stamp
"$TOOL" set --port "$WORK/line" 5:2=-1 >/dev/null 2>setgap.err || fail "set for the gap: exit code $?"
sleep 0.3
python3 - "$WORK/emu.err" <<'PYEOF' || fail "set: parameters too soon after the link mode: $(grep -c ' in ' "$WORK/emu.err") lines in"
import re, sys
stream = []  # (byte, when the unit took it in)
for line in open(sys.argv[1]):
    m = re.match(r"emulate: \[(\d+\.\d+)\] in  (.*)$", line.strip())
    if m:
        stream += [(int(b, 16), float(m.group(1))) for b in m.group(2).split() if b != "..."]
messages, current = [], []
for byte, when in stream:
    if byte == 0xF0:
        current = []
    current.append(byte)
    if byte == 0xF7 and len(current) > 8:
        messages.append((current, when))
linked = [when for msg, when in messages if msg[6] == 0x3F and msg[7:9] == [0x04, 0x00]]
params = [when for msg, when in messages if msg[6] == 0x20 and linked and when >= linked[0]]
assert linked and params, (len(linked), len(params))
gap = params[0] - linked[0]
assert gap >= 0.1, gap
PYEOF
stop_emulator
start_emulator --devices 0,3 --no-card

# --- no card: said, and the rest goes on ------------------------------------------
"$TOOL" backup --port "$WORK/line" --device 1 nocard >nocard.out 2>nocard.err || fail "backup without card: exit code $?"
grep -q '^No Card Presets Found$' nocard.err || fail "no card: message"
[ -e nocard/card.qsr ] && fail "no card: a card file was written"
[ -s nocard/internal.qsr ] && [ -s nocard/current.xpc ] || fail "no card: the rest is missing"

# --- card presets offered to a unit without a card: nothing taken, no success ---
"$TOOL" restore --port "$WORK/line" --device 1 --card bank.qsr >nocardrestore.out 2>nocardrestore.err && fail "restore to a unit without card: exit code 0"
grep -q 'No response from' nocardrestore.err || fail "restore without card: message: $(cat nocardrestore.err)"
grep -q 'bank.qsr: not sent' nocardrestore.err || fail "restore without card: the file not named"
stop_emulator

# --- a damaged card bank: the rest is written, the bad one named ------------------
start_emulator --card bank.qsr --damaged-card
"$TOOL" backup --port "$WORK/line" damaged >damaged.out 2>damaged.err && fail "backup with a damaged bank: exit code 0"
grep -q 'card.qsr: not written: File has Illegal data' damaged.err || fail "damaged: not named: $(cat damaged.err)"
[ -e damaged/card.qsr ] && fail "damaged: the bad bank was written"
[ -s damaged/internal.qsr ] && [ -s damaged/current.xpc ] || fail "damaged: the good data sets are missing"
stop_emulator

# --- an empty program file: nothing to send --------------------------------------
: >empty.bin
expect_fail emptyfw "No File to Send" "$TOOL" firmware --port "$WORK/line" --yes empty.bin

# --- a unit that stalls in the middle of a bank -------------------------------------
start_emulator --stall-after 3 --card bank.qsr
expect_fail stall "No response from" "$TOOL" backup --port "$WORK/line" stalled
[ -e stalled/card.qsr ] && fail "a half bank was written"
stop_emulator
echo "PASS"
