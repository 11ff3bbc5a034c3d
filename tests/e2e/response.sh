#!/bin/bash
# qsr-tool response: the graphs' curves of a set file, as text and CSV.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/scratch.sh"

"$TOOL" new-set show.xpc || fail "new-set failed"
# Output 2: EQ on, one band +6 dB at 1.98 kHz (Q 1), high-pass L-R 24 at
# 100 Hz, low-pass off. Input B: EQ off with a -9 dB band.
"$TOOL" set show.xpc 6:6=1 6:21=+6 6:19=2kHz 6:66="L-R 24" 6:67=100 6:68=Off \
    2:6=0 2:21=-9 >/dev/null || fail "set failed"

# All six outputs: one header and 390 rows each.
out=$("$TOOL" response show.xpc --csv) || fail "response --csv failed"
[ "$(echo "$out" | wc -l)" -eq $((1 + 6 * 390)) ] || fail "response --csv: line count"
echo "$out" | head -1 | grep -qx 'channel,column,frequency_hz,eq_db,crossover_db,sum_db,eq_row,crossover_row,display_row' \
    || fail "response --csv: header"

# Text: a description line per channel.
out=$("$TOOL" response show.xpc --output 2) || fail "response --output 2 failed"
echo "$out" | head -1 | grep -q '^Output 2 (source A): EQ on, 1 band(s); HP L-R 24 100 Hz, LP Off' \
    || fail "response: description: $(echo "$out" | head -1)"
[ "$(echo "$out" | wc -l)" -eq 392 ] || fail "response --output 2: line count"

"$TOOL" response show.xpc --output 2 --csv > out2.csv || fail "response --output 2 --csv failed"
"$TOOL" response show.xpc --channel b --csv > inb.csv || fail "response --channel b failed"
if command -v python3 >/dev/null; then
    python3 - out2.csv inb.csv <<'PY' || fail "response: values"
import csv, math, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert len(rows) == 390 and all(r["channel"] == "2" for r in rows)
f = [float(r["frequency_hz"]) for r in rows]
assert abs(f[0] - 20.0) < 0.05 and abs(f[130] - 200.0) < 0.1 and abs(f[389] - 19648.9) < 1
def near(hz):
    return min(rows, key=lambda r: abs(math.log(float(r["frequency_hz"]) / hz)))
# The band: +6 dB at its frequency, 6 rows per dB above row 88.
peak = max(rows, key=lambda r: float(r["eq_db"]))
assert abs(float(peak["eq_db"]) - 6.0) < 0.05, peak
assert 1900 < float(peak["frequency_hz"]) < 2060, peak
assert int(peak["eq_row"]) == 52, peak
# L-R 24 high-pass: -6 dB at its corner, flat far above, steep below.
assert abs(float(near(100)["crossover_db"]) + 6.02) < 0.4, near(100)
assert abs(float(near(15000)["crossover_db"])) < 0.01
assert float(near(25)["crossover_db"]) < -40
for r in rows:
    eq, xo, s = float(r["eq_db"]), float(r["crossover_db"]), float(r["sum_db"])
    assert abs(s - (eq + xo)) < 0.02, r
    # Display rows: the EQ at 6 rows per dB plus the crossover, within the graph.
    assert -1 <= int(r["display_row"]) <= 178 and -2 <= int(r["eq_row"]) <= 178
# Far above the crossover the Display curve is the EQ alone (the crossover's
# quick logarithm puts a magnitude a hair under 1 one row low).
r = near(2000)
assert int(r["crossover_row"]) in (88, 89) and abs(int(r["display_row"]) - 52) <= 2, r
# Input B: EQ off, so the sum is flat while the EQ shows the cut; no crossover.
rows = list(csv.DictReader(open(sys.argv[2])))
assert len(rows) == 390 and rows[0]["channel"] == "B"
low = min(rows, key=lambda r: float(r["eq_db"]))
assert abs(float(low["eq_db"]) + 9.0) < 0.05 and int(low["eq_row"]) in (141, 142), low
assert all(r["crossover_db"] == "" and float(r["sum_db"]) == 0.0 for r in rows)
PY
fi

# Wrong usage and bad files.
"$TOOL" response show.xpc --output 7 2>err.txt; [ $? -eq 2 ] || fail "--output 7 accepted"
grep -q 'takes 1..6' err.txt || fail "--output 7: message"
"$TOOL" response show.xpc --channel D 2>/dev/null; [ $? -eq 2 ] || fail "--channel D accepted"
"$TOOL" response show.xpc --output 1 --channel A 2>/dev/null; [ $? -eq 2 ] || fail "both options accepted"
"$TOOL" response missing.xpc 2>/dev/null; [ $? -eq 1 ] || fail "missing file"
head -c 700 show.xpc > cut.xpc
"$TOOL" response cut.xpc 2>err.txt; [ $? -eq 1 ] || fail "damaged file"
grep -q 'File has Illegal data' err.txt || fail "damaged file: message"
echo "all response checks passed"
