#!/bin/bash
# qsr-tool search finds the units of qsr-tool emulate through a pseudo-terminal,
# reports a silent line and a port that cannot be opened.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
# Stopping the unit also removes its link.
stop_and_check_link() {
    stop_emulator
    [ -e "$WORK/line" ] && fail "emulator left its link behind"
    return 0
}

# Two units on one bus: both listed with number, name, version and key.
start_emulator --devices 0,3
out=$("$TOOL" search --port "$WORK/line" 2>"$WORK/err"); rc=$?
echo "$out"
[ $rc -eq 0 ] || { cat "$WORK/err"; fail "search exit code $rc with two units"; }
[ "$(echo "$out" | wc -l)" -eq 2 ] || fail "expected two lines"
echo "$out" | grep -Eq '^ ?1 .*V 1\.05 +DEV0069M00C[0-9][0-9]$' || fail "unit 1 missing"
echo "$out" | grep -Eq '^ ?4 .*V 1\.05 +DEV0069M03C[0-9][0-9]$' || fail "unit 4 missing"
stop_and_check_link

# A unit without a name is listed as "Device n @ COM m", version B 1.0.
start_emulator --device 2 --no-name
out=$("$TOOL" search --port "$WORK/line" --timeout 800); rc=$?
echo "$out"
[ $rc -eq 0 ] || fail "search exit code $rc with a nameless unit"
echo "$out" | grep -Eq '^ ?3 +Device 3 @ COM [0-9]+ +B 1\.0 ' || fail "nameless unit not listed as Device 3"
stop_and_check_link

# A silent line: the fixed message and a non-zero exit.
start_emulator --silent
out=$("$TOOL" search --port "$WORK/line" --timeout 500); rc=$?
[ $rc -ne 0 ] || fail "silent line gave exit 0"
[ "$out" = "Could not connect to QSR4800." ] || fail "silent line printed: $out"
stop_and_check_link

# A port another program holds (here a first search): said so, naming the
# program, with exit 3 - not as a permission error.
start_emulator
"$TOOL" search --port "$WORK/line" --timeout 3000 >/dev/null 2>&1 &
HOLDER=$!
for _ in $(seq 1 30); do
    [ -e "/proc/$HOLDER/fd" ] && ls -l "/proc/$HOLDER/fd" 2>/dev/null | grep -q "$(readlink "$WORK/line")" && break
    sleep 0.1
done
"$TOOL" search --port "$WORK/line" --timeout 300 >"$WORK/out" 2>"$WORK/err"; rc=$?
kill "$HOLDER" 2>/dev/null; wait "$HOLDER" 2>/dev/null
cat "$WORK/err"
[ $rc -eq 3 ] || fail "port in use gave exit $rc"
grep -q "is in use by another program (qsr-tool, process $HOLDER)" "$WORK/err" || fail "holder not named: $(cat "$WORK/err")"
grep -qi "permission" "$WORK/err" && fail "port in use reported as a permission error"
stop_and_check_link

# A port that cannot be opened: a message on stderr and a non-zero exit.
"$TOOL" search --port "$WORK/no-such-port" >"$WORK/out" 2>"$WORK/err"; rc=$?
[ $rc -ne 0 ] || fail "missing port gave exit 0"
grep -q "cannot open" "$WORK/err" || fail "no message for a missing port: $(cat "$WORK/err")"

# Bad options are refused.
"$TOOL" search --port "$WORK/line" --timeout abc >/dev/null 2>&1 && fail "bad timeout accepted"
"$TOOL" search >/dev/null 2>&1 && fail "missing --port accepted"
"$TOOL" search --port "" >/dev/null 2>&1 && fail "empty --port accepted"
"$TOOL" search --port COM17 >/dev/null 2>"$WORK/err" && fail "COM17 accepted"
grep -q "1..16" "$WORK/err" || fail "no range message for COM17: $(cat "$WORK/err")"
# The port list: every line names a COM number and a device, or says there is none.
"$TOOL" ports >"$WORK/out" 2>"$WORK/err"; rc=$?
[ $rc -le 1 ] || fail "ports failed ($rc): $(cat "$WORK/err")"
if [ $rc -eq 0 ]; then
    grep -qvE '^COM [0-9]+ +(/|socket://|rfc2217://)' "$WORK/out" && fail "ports printed an odd line: $(cat "$WORK/out")"
else
    [ "$(cat "$WORK/out")" = "No serial ports found." ] || fail "ports without ports: $(cat "$WORK/out")"
fi
echo "PASS"
