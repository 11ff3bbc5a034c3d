# Sourced by the end-to-end scripts that talk to `qsr-tool emulate`, with the
# tool as the script's first argument: what scratch.sh gives, and the
# virtual unit on the link "$WORK/line", stopped at exit.
source "$(dirname "${BASH_SOURCE[0]}")/scratch.sh"
EMU_PID=""
# The virtual unit stops at exit, after the script's own on_cleanup.
lib_cleanup() {
    if [ -n "$EMU_PID" ]; then kill "$EMU_PID" 2>/dev/null; wait "$EMU_PID" 2>/dev/null; fi
}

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
