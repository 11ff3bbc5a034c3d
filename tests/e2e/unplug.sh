#!/bin/bash
# The adapter pulled out in the middle of a transfer: the emulator is killed
# while a backup runs, so the pseudo-terminal goes away under the reader.
# The backup ends (no hang) with a message and an exit code other than 0 and
# leaves no half file; with a unit back on the line the next backup works.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
BACKUP_PID=""
on_cleanup() {
    [ -n "$BACKUP_PID" ] && { kill "$BACKUP_PID" 2>/dev/null; wait "$BACKUP_PID" 2>/dev/null; }
}

"$TOOL" factory-bank bank.qsr || fail "factory bank"
# A line as slow as the real one, so that the card bank takes seconds.
for when in card internal; do
    start_emulator --card bank.qsr --line-rate 38400
    "$TOOL" backup --port "$WORK/line" "out-$when" >"$when.out" 2>"$when.err" &
    BACKUP_PID=$!
    # Pull the plug once the wanted data set is under way.
    want="sending card data set"
    [ $when = internal ] && want="sending internal data set of kind 0"
    for _ in $(seq 1 100); do grep -q "$want" emu.err && break; sleep 0.05; done
    grep -q "$want" emu.err || fail "$when: the backup did not start"
    sleep 0.5
    kill -KILL "$EMU_PID"; wait "$EMU_PID" 2>/dev/null; EMU_PID=""
    # It ends on its own within the transfer timeout, with a message.
    for _ in $(seq 1 300); do kill -0 "$BACKUP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$BACKUP_PID" 2>/dev/null && fail "$when: the backup hangs after the unplug"
    wait "$BACKUP_PID"; rc=$?; BACKUP_PID=""
    [ $rc -ne 0 ] || fail "$when: the backup reported success"
    [ -s "$when.err" ] || fail "$when: no message"
    # Whatever was written is whole: the data sets that arrived before the plug.
    for f in out-"$when"/*; do
        [ -e "$f" ] || continue
        "$TOOL" info "$f" >/dev/null 2>&1 || fail "$when: a broken file was left: $f"
    done
    [ -e "out-$when/current.xpc" ] && fail "$when: the current settings were never sent, yet a file exists"
done

# The unit is back: the next backup works.
start_emulator --card bank.qsr
"$TOOL" backup --port "$WORK/line" again >again.out 2>again.err || fail "backup after the unplug: exit code $?"
for f in card.qsr internal.qsr current.xpc; do [ -s "again/$f" ] || fail "again/$f missing"; done
cmp -s again/card.qsr bank.qsr || fail "the card bank differs from what the unit holds"
echo "PASS"
