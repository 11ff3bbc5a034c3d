#!/bin/bash
# qsr-tool eq import / export and set --copy on real set files: the report,
# the stored bands, stereo links, refusals that leave the file alone.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/scratch.sh"

"$TOOL" new-set start.xpc || fail "new-set failed"
# Output stereo link on: in the start-up configuration outputs (2,5) are a pair.
cp start.xpc linked.xpc
"$TOOL" set linked.xpc 0:6=1 >/dev/null || fail "set stereo link"

# A measurement program's export with a header, decimal commas, a shelf
# without Q, an empty and an OFF filter, and a preamp.
cat > room.txt <<'TXT'
Filter Settings file

Room EQ V5.31
Dated: Dec 13, 2026 4:25:57 AM

Notes:left speaker

Equaliser: Generic
Preamp: -4 dB
Filter  1: ON  PK       Fc   100 Hz  Gain  -3,0 dB  Q  1,41
Filter: ON LSC Fc 105 Hz Gain 4.0 dB Q 0.71
Filter 20: ON HS Fc 14400 Hz Gain 1.7 dB
Filter  8: ON  None
Filter  9: OFF PK       Fc   900 Hz  Gain  -6.0 dB  Q  2.00
TXT
out=$("$TOOL" eq import linked.xpc --channel 2 room.txt) || fail "import failed"
echo "$out" | grep -q '^Band 1: Parametric 100 Hz -3 dB Q 1.6 (line 10' || fail "import: band 1 report: $out"
echo "$out" | grep -q '^Band 2: Low Shelving .* 4 dB 12 dB/Oct (line 11' || fail "import: band 2 report"
echo "$out" | grep -q '^Band 3: High Shelving .* 1.7 dB 12 dB/Oct (line 12' || fail "import: band 3 report"
echo "$out" | grep -q '^Bands used: 3 of 9 (Output 2)$' || fail "import: bands used"
echo "$out" | grep -q '^Preamp: channel gain set to -4 dB$' || fail "import: preamp"
echo "$out" | grep -Eq '^Largest difference: 0\.[0-9]{2} dB at [0-9.]+ Hz$' || fail "import: largest difference"
dump=$("$TOOL" dump linked.xpc)
for m in 6 9; do  # output 2 and its partner output 5
    echo "$dump" | grep -Eq "^ +$m:21 +EQ 1 Gain +-3 dB +\(120\)$" || fail "import: output modix $m band 1 gain"
    echo "$dump" | grep -Eq "^ +$m:7 .*\(2\)$" || fail "import: output modix $m bands in use"
    echo "$dump" | grep -Eq "^ +$m:6 +EQ On +On" || fail "import: output modix $m EQ on"
    echo "$dump" | grep -Eq "^ +$m:2 +Gain +-4 dB" || fail "import: output modix $m preamp"
done
echo "$dump" | grep -Eq '^ +7:21 +EQ 1 Gain +0 dB' || fail "import reached output 3"

# Export, and the export read back onto another channel gives the same bands.
"$TOOL" eq export linked.xpc --channel 2 > out2.txt || fail "export failed"
grep -q '^Filter 1: ON PK Fc ' out2.txt || fail "export: peaking line"
grep -q '^Filter 3: ON HS 12dB Fc ' out2.txt || fail "export: shelf line"
"$TOOL" eq import linked.xpc -c 3 out2.txt > back.txt || fail "re-import failed"
grep -q '^Largest difference: 0.00 dB' back.txt || fail "round trip difference: $(cat back.txt)"
"$TOOL" eq export linked.xpc -c 3 -o out3.txt || fail "export to a file"
diff <(grep '^Filter ' out2.txt) <(grep '^Filter ' out3.txt) || fail "round trip changed the bands"

# Refused imports: message with the line, exit 1, file untouched.
cp linked.xpc before.xpc
printf 'Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON LP Fc 80 Hz Q 0.71\n' > lp.txt
printf 'Preamp: -2 dB\nvolume: loud\n' > unknown.txt
: > ten.txt
for i in 1 2 3 4 5 6 7 8 9 10; do echo "Filter $i: ON PK Fc ${i}00 Hz Gain 1 dB Q 1" >> ten.txt; done
for t in "lp.txt:line 2: the unit has no LP filter" "unknown.txt:line 2: not an EQ setting" \
         "ten.txt:line 10: 10 filters are more than the 9 EQ bands"; do
    f=${t%%:*}; msg=${t#*:}
    "$TOOL" eq import linked.xpc --channel A "$f" >/dev/null 2>err.txt; rc=$?
    [ $rc -eq 1 ] || fail "$f: exit code $rc"
    grep -qF "$msg" err.txt || fail "$f: message: $(cat err.txt)"
    grep -q 'linked.xpc left unchanged' err.txt || fail "$f: file note"
    cmp -s linked.xpc before.xpc || fail "$f changed the set"
done
"$TOOL" eq import linked.xpc --channel 7 room.txt 2>/dev/null; [ $? -eq 2 ] || fail "bad channel accepted"
"$TOOL" eq import linked.xpc room.txt 2>/dev/null; [ $? -eq 2 ] || fail "missing --channel accepted"
"$TOOL" eq import linked.xpc --channel A nosuch.txt 2>/dev/null; [ $? -eq 1 ] || fail "missing text accepted"
"$TOOL" eq import linked.xpc --channel A room.txt --dry-run | grep -q 'Dry run' || fail "dry run"
cmp -s linked.xpc before.xpc || fail "dry run changed the set"

# set --copy: output 2's EQ to outputs 1 and 3 (whose partners 4 and 6 follow).
out=$("$TOOL" set linked.xpc --copy 2:1,3:eq) || fail "copy failed"
echo "$out" | grep -q '^copy 2 -> 1,3: EQ bands, ' || fail "copy: report"
dump=$("$TOOL" dump linked.xpc)
for m in 5 7 8 10; do
    echo "$dump" | grep -Eq "^ +$m:21 +EQ 1 Gain +-3 dB" || fail "copy: modix $m band 1"
done
echo "$dump" | grep -Eq '^ +5:2 +Gain +0 dB' || fail "copy of the EQ copied the gain"
"$TOOL" set linked.xpc --copy 2:1:gain --copy A:B >/dev/null || fail "two copies"
"$TOOL" dump linked.xpc | grep -Eq '^ +5:2 +Gain +-4 dB' || fail "gain copy"
cp linked.xpc before.xpc
"$TOOL" set linked.xpc --copy A:1 2>err.txt; [ $? -eq 2 ] || fail "input to output accepted"
grep -q 'not of the same kind' err.txt || fail "input to output: message"
"$TOOL" set linked.xpc --copy A:B:limiter 2>/dev/null; [ $? -eq 2 ] || fail "input limiter accepted"
cmp -s linked.xpc before.xpc || fail "refused copy changed the set"
echo "all eq command checks passed"
