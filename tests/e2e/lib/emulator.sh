# Sourced by the end-to-end scripts that talk to `qsr-tool emulate`, with the
# tool as the script's first argument. Gives a scratch folder WORK (the
# current directory), a cleanup at exit that stops the virtual unit (and
# runs on_cleanup when the script defines it), fail, and the virtual unit on
# the link "$WORK/line".
TOOL="$1"
WORK=$(mktemp -d)
EMU_PID=""
cleanup() {
    if declare -F on_cleanup >/dev/null; then on_cleanup; fi
    if [ -n "$EMU_PID" ]; then kill "$EMU_PID" 2>/dev/null; wait "$EMU_PID" 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
# fail MESSAGE: says it, shows what the programs wrote to *.err, exits 1.
fail() {
    echo "FAIL: $*"
    for f in "$WORK"/*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
    exit 1
}
cd "$WORK" || exit 1

# start_emulator OPTION...: a virtual unit; returns once "$WORK/line" leads
# to its pseudo-terminal (also when an earlier unit left a link behind).
start_emulator() {
    rm -f "$WORK/emu.out"
    "$TOOL" emulate --link "$WORK/line" "$@" >"$WORK/emu.out" 2>"$WORK/emu.err" &
    EMU_PID=$!
    for _ in $(seq 1 50); do
        [ -s "$WORK/emu.out" ] && [ "$(readlink "$WORK/line")" = "$(head -1 "$WORK/emu.out")" ] && return 0
        sleep 0.1
    done
    fail "emulator did not make its link"
}
stop_emulator() {
    kill "$EMU_PID" 2>/dev/null; wait "$EMU_PID" 2>/dev/null; EMU_PID=""
}
