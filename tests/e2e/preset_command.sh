#!/bin/bash
# qsr-tool preset: list, store, recall and clear on real files, with the
# editor's questions as refusals, --force, the name rules, the lock, the mute
# rule of a recall, and files that stay untouched when something goes wrong.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/scratch.sh"

"$TOOL" factory-bank bank.qsr || fail "factory-bank failed"
"$TOOL" new-set start.xpc || fail "new-set failed"
"$TOOL" set start.xpc 5:2=-6 >/dev/null || fail "set failed"

# list: the 60 presets as the menus number them.
out=$("$TOOL" preset bank.qsr list) || fail "list failed"
[ "$(echo "$out" | wc -l)" -eq 60 ] || fail "list: not 60 lines"
echo "$out" | grep -Eq '^ 1  MONO 2W *$' || fail "list: preset 1"
echo "$out" | grep -Eq '^25  \(empty\)$' || fail "list: preset 25 empty"
echo "$out" | grep -Eq '^40  SUB 6X    locked$' || fail "list: preset 40 locked"

# Clearing an empty preset rewrites the bank byte for byte: nothing else is lost.
cp bank.qsr before.qsr
"$TOOL" preset bank.qsr clear 30 >/dev/null || fail "clear of an empty preset failed"
cmp -s bank.qsr before.qsr || fail "a bank read and written back changed"

# Each refusal: exit code 3, the editor's question, the bank unchanged.
cp bank.qsr before.qsr
refused() {  # expected-text, command...
    local text="$1"; shift
    "$TOOL" preset "$@" >/dev/null 2>err.txt; local rc=$?
    [ $rc -eq 3 ] || fail "preset $*: exit code $rc, not 3"
    grep -qF "$text" err.txt || { cat err.txt; fail "preset $*: message"; }
    cmp -s bank.qsr before.qsr || fail "preset $*: the bank changed"
}
refused "Preset nr 5 is not empty, Overwrite?" bank.qsr store 5 --from start.xpc --name club
refused "Preset 40 is locked, Overwrite lock?" bank.qsr store 40 --from start.xpc --name club
refused "Preset 40 is locked, Overwrite lock?" bank.qsr clear 40
refused "Empty Preset! Nothing to Recall" bank.qsr recall 30 --to new.xpc
[ -e new.xpc ] && fail "a refused recall wrote a set"

# store into an empty preset: upper case, cut to 8, padded; locked on request.
out=$("$TOOL" preset bank.qsr store 30 --from start.xpc --name "stage left" --lock) || fail "store failed"
echo "$out" | grep -q 'preset 30 "STAGE LE" (locked)' || fail "store: report"
"$TOOL" preset bank.qsr list | grep -Eq '^30  STAGE LE  locked$' || fail "store: not in the list"
"$TOOL" dump bank.qsr | awk '/^Preset /{p = ($0 == "Preset 30 \"STAGE LE\" (locked)")} p' \
    | grep -Eq '^ +5:2 +Gain +-6 dB' || fail "store: the set's settings are not in the preset"
out=$("$TOOL" preset bank.qsr store 31 --from start.xpc --name sub) || fail "store of a short name failed"
"$TOOL" preset bank.qsr list | grep -Eq '^31  SUB     $' || fail "store: short name not padded to 8"
# --force answers the questions: used, then locked.
"$TOOL" preset bank.qsr store 5 --from start.xpc --name club --force >/dev/null || fail "store --force failed"
"$TOOL" preset bank.qsr list | grep -Eq '^ 5  CLUB    $' || fail "store --force: not stored"
"$TOOL" preset bank.qsr store 30 --from start.xpc --name open --force >/dev/null || fail "store over a lock"
"$TOOL" preset bank.qsr list | grep -Eq '^30  OPEN    $' || fail "store over a lock: the lock stays"

# A blank name is wrong usage; the bank is untouched.
cp bank.qsr before.qsr
"$TOOL" preset bank.qsr store 32 --from start.xpc --name "   " 2>err.txt; rc=$?
[ $rc -eq 2 ] || fail "blank name: exit code $rc"
grep -q 'Please enter a Preset Name !' err.txt || fail "blank name: message"
cmp -s bank.qsr before.qsr || fail "blank name changed the bank"

# clear: a used preset without asking, a locked one with --force.
"$TOOL" preset bank.qsr clear 31 >/dev/null || fail "clear failed"
"$TOOL" preset bank.qsr list | grep -Eq '^31  \(empty\)$' || fail "clear: not empty"
"$TOOL" preset bank.qsr clear 40 --force >/dev/null || fail "clear --force failed"
"$TOOL" preset bank.qsr list | grep -Eq '^40  \(empty\)$' || fail "clear --force: not empty and unlocked"

# recall: preset 1 (Mono, outputs 1 and 2 playing) into a new set, whose
# start-up configuration differs: every output muted. Recalled again into
# that set (now Mono): the preset's own mutes.
mutes() { "$TOOL" dump "$1" | grep -E '^ +([5-9]|10):3 +Mute' | grep -o '([01])' | tr -d '()\n'; }
out=$("$TOOL" preset bank.qsr recall 1 --to live.xpc 2>err.txt) || fail "recall failed"
echo "$out" | grep -q 'Recalled preset 1 "MONO 2W" into live.xpc' || fail "recall: report"
grep -q 'all outputs are muted' err.txt || fail "recall: no note about the muted outputs"
"$TOOL" info live.xpc | grep -q '^Current preset: Internal 1 "MONO 2W"' || fail "recall: current preset"
"$TOOL" info live.xpc | grep -q '^Output configuration: Mono' || fail "recall: configuration"
[ "$(mutes live.xpc)" = "111111" ] || fail "recall into another configuration: mutes $(mutes live.xpc)"
"$TOOL" preset bank.qsr recall 1 --to live.xpc >/dev/null 2>err.txt || fail "second recall failed"
[ "$(mutes live.xpc)" = "001111" ] || fail "recall into the same configuration: mutes $(mutes live.xpc)"
[ -s err.txt ] && fail "recall into the same configuration: unexpected note"

# Damaged files: the editor's error text, exit code 1, nothing replaced.
head -c 500 bank.qsr > cut.qsr
cp cut.qsr cut-before.qsr
"$TOOL" preset cut.qsr clear 1 2>err.txt; rc=$?
[ $rc -eq 1 ] || fail "damaged bank: exit code $rc"
grep -q 'File has Illegal data' err.txt || fail "damaged bank: message"
cmp -s cut.qsr cut-before.qsr || fail "damaged bank was rewritten"
head -c 700 live.xpc > cut.xpc
cp cut.xpc cut-before.xpc
"$TOOL" preset bank.qsr recall 1 --to cut.xpc 2>err.txt; rc=$?
[ $rc -eq 1 ] || fail "recall into a damaged set: exit code $rc"
cmp -s cut.xpc cut-before.xpc || fail "a damaged set was replaced"
"$TOOL" preset start.xpc list 2>err.txt; [ $? -eq 1 ] || fail "a set as the bank: exit code"
grep -q 'File has Illegal data' err.txt || fail "a set as the bank: message"
"$TOOL" preset missing.qsr list 2>err.txt; [ $? -eq 1 ] || fail "missing bank: exit code"
grep -q 'No such file' err.txt || fail "missing bank: message"

# Wrong usage: exit code 2 and nothing written.
cp bank.qsr before.qsr
for args in "bank.qsr" "bank.qsr list 3" "bank.qsr store 0 --from start.xpc --name a" \
            "bank.qsr store 61 --from start.xpc --name a" "bank.qsr store 2 --name a" \
            "bank.qsr recall 2" "bank.qsr clear 2 --to x.xpc" "bank.qsr swap 2" "bank.qsr recall x --to y.xpc"; do
    # shellcheck disable=SC2086
    "$TOOL" preset $args >/dev/null 2>&1; rc=$?
    [ $rc -eq 2 ] || fail "preset $args: exit code $rc, not 2"
done
cmp -s bank.qsr before.qsr || fail "wrong usage changed the bank"

# The files were replaced safely: nothing else is left in the folder.
ls -A | grep -Ev '^(bank|before|cut|cut-before)\.qsr$|^(start|live|cut|cut-before)\.xpc$|^err\.txt$' \
    && fail "files left behind"
echo "all preset command checks passed"
