#!/bin/bash
# qsr-tool report: a PDF of a set file without any display, and the errors
# for files that are no set or places that cannot be written.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/scratch.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

"$TOOL" new-set show.xpc || fail "new-set failed"
"$TOOL" set show.xpc 5:66=L-R\ 24 >/dev/null || fail "set failed"
"$TOOL" report show.xpc show.pdf --unit "FOH (device 1)" || fail "report failed"
head -c 5 show.pdf | grep -q '%PDF-' || fail "not a PDF"
[ "$(stat -c %s show.pdf)" -gt 20000 ] || fail "report is too small"

# A preset bank is no set: exit 1 with the editor's error text, no file.
"$TOOL" factory-bank bank.qsr || fail "factory-bank failed"
"$TOOL" report bank.qsr bank.pdf 2>err.txt && fail "a bank was accepted"
grep -q 'not a set file' err.txt || fail "bank error text: $(cat err.txt)"
[ ! -e bank.pdf ] || fail "a PDF was left for a bank"

# Unwritable place: exit 1, reason given.
"$TOOL" report show.xpc no/such/dir/x.pdf 2>err.txt && fail "wrote into a missing folder"
grep -q 'Cannot write no/such/dir/x.pdf' err.txt || fail "write error text: $(cat err.txt)"

# Wrong usage.
"$TOOL" report show.xpc 2>/dev/null
[ $? -eq 2 ] || fail "usage error is not exit 2"
echo "report: ok"
