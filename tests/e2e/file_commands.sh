#!/bin/bash
# qsr-tool info, dump, set, new-set and factory-bank on real files, and the
# error texts for damaged ones.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/scratch.sh"

# new-set: the start-up settings, 1646 bytes.
"$TOOL" new-set start.xpc || fail "new-set failed"
[ "$(stat -c %s start.xpc)" -eq 1646 ] || fail "set file is not 1646 bytes"
out=$("$TOOL" info start.xpc) || fail "info on a new set failed"
echo "$out" | grep -q '^Kind: set' || fail "info: kind"
echo "$out" | grep -q 'XCUR  version 1  revision 272' || fail "info: nested chunks"
echo "$out" | grep -q '^Current preset: Internal 1 "DEFAULT"' || fail "info: current preset"
echo "$out" | grep -q '^Output configuration: LMH LMH' || fail "info: output configuration"
echo "$out" | grep -q 'Input Sum name: "SUM"' || fail "info: input names"

# factory-bank: 48 presets, 37..60 locked.
"$TOOL" factory-bank factory.qsr || fail "factory-bank failed"
out=$("$TOOL" info factory.qsr) || fail "info on the factory bank failed"
echo "$out" | grep -q '^Presets: 48 of 60 used' || fail "factory bank: preset count"
echo "$out" | grep -Eq '^   1  MONO 2W *$' || fail "factory bank: preset 1"
echo "$out" | grep -Eq '^  37  .{8}  locked$' || fail "factory bank: preset 37 locked"
echo "$out" | grep -Eq '^  25  \(empty\)$' || fail "factory bank: preset 25 empty"

# dump: grouped text, and JSON with modix, mcix, value, text and name.
out=$("$TOOL" dump start.xpc) || fail "dump failed"
echo "$out" | grep -q '^\[Output 6\]' || fail "dump: module groups"
echo "$out" | grep -Eq '^ +5:2 +Gain +0 dB +\(150\)$' || fail "dump: output 1 gain"
"$TOOL" dump --json factory.qsr > bank.json || fail "dump --json failed"
if command -v python3 >/dev/null; then
    python3 - bank.json <<'EOF' || fail "dump --json: content"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["kind"] == "preset bank"
assert len(d["presets"]) == 48
p = d["presets"][0]
assert p["preset"] == 1 and p["name"] == "MONO 2W" and p["locked"] is False
assert d["presets"][24]["locked"] is True
keys = {"modix", "mcix", "value", "text", "name", "module"}
assert all(keys <= set(x) for x in p["parameters"])
lp = [x for x in p["parameters"] if x["modix"] == 5 and x["mcix"] == 69][0]
assert lp["text"].endswith("kHz"), lp
# A preset of another configuration than the start-up one shows its own
# mutes: outputs 1 and 2 play, output 3 is unused.
mute = {x["modix"]: x["value"] for x in p["parameters"] if x["mcix"] == 3 and x["modix"] >= 5}
assert mute[5] == 0 and mute[6] == 0 and mute[7] == 1, mute
EOF
fi

# set: typed values as the pages read them, written back safely.
cp start.xpc show.xpc
out=$("$TOOL" set show.xpc 5:2=-3.5 6:2="-4,5 dB" 5:67=1.2kHz 7:74=200 5:66="L-R 24" 5:68=10) || fail "set failed"
echo "$out" | grep -q '^5:2 Output 1 Gain: 0 dB -> -3.5 dB$' || fail "set: report"
[ "$(stat -c %s show.xpc)" -eq 1646 ] || fail "set: size"
out=$("$TOOL" dump show.xpc)
echo "$out" | grep -Eq '^ +5:2 +Gain +-3.5 dB +\(115\)$' || fail "set: gain not stored"
echo "$out" | grep -Eq '^ +6:2 +Gain +-4.5 dB +\(105\)$' || fail "set: comma decimal"
echo "$out" | grep -Eq '^ +7:74 +Phase +180 ° +\(36\)$' || fail "set: phase clamped"
echo "$out" | grep -Eq '^ +5:66 +HP Type +L-R 24 +\(8\)$' || fail "set: list text"
echo "$out" | grep -Eq '^ +5:68 +LP Type +L-R 48 +\(10\)$' || fail "set: list index"
[ "$(ls -A | wc -l)" -eq 4 ] || { ls -A; fail "set left files behind"; }

# A mistake leaves the file as it was.
cp show.xpc before.xpc
"$TOOL" set show.xpc 5:2=-1 5:2=loud 2>err.txt; rc=$?
[ $rc -eq 2 ] || fail "set with bad text: exit code $rc"
grep -q 'cannot read' err.txt || fail "set with bad text: message"
cmp -s show.xpc before.xpc || fail "set with bad text changed the file"
grep -q 'show.xpc left unchanged' err.txt || fail "set with bad text: file note"
"$TOOL" set show.xpc 3:99=1 2>/dev/null && fail "set accepted a missing parameter"
"$TOOL" set factory.qsr 5:2=1 2>/dev/null && fail "set accepted a preset file"

# Damaged and missing files: the editor's error text, exit code 1, no crash.
head -c 1000 show.xpc > cut.xpc
head -c 3000 /dev/urandom > noise.xpc
printf 'XSNP\001\000\020\001\377\377\377\377' > huge.qsr
for f in cut.xpc noise.xpc huge.qsr; do
    for cmd in info dump; do
        "$TOOL" $cmd "$f" >/dev/null 2>err.txt; rc=$?
        [ $rc -eq 1 ] || fail "$cmd $f: exit code $rc"
        grep -q 'File has Illegal data' err.txt || fail "$cmd $f: message"
    done
done
"$TOOL" set cut.xpc 5:2=1 2>err.txt; [ $? -eq 1 ] || fail "set on a damaged file"
grep -q 'File has Illegal data' err.txt || fail "set on a damaged file: message"
"$TOOL" info missing.xpc 2>err.txt; [ $? -eq 1 ] || fail "info on a missing file"
grep -q 'No such file' err.txt || fail "info on a missing file: message"
"$TOOL" dump . 2>err.txt; [ $? -eq 1 ] || fail "dump of a folder"
grep -q 'a folder' err.txt || fail "dump of a folder: message"
echo "all file command checks passed"
