# Sourced by the end-to-end scripts, with the tool as the script's first
# argument: TOOL, a scratch folder WORK (the current directory) removed at
# exit, and fail. A script that starts programs of its own defines
# on_cleanup, which runs first at exit; a library sourced beside this one
# defines lib_cleanup, which runs next.
TOOL="$1"
WORK=$(mktemp -d)
cleanup() {
    if declare -F on_cleanup >/dev/null; then on_cleanup; fi
    if declare -F lib_cleanup >/dev/null; then lib_cleanup; fi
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
# The programs' configuration and state folders are the scratch folder's:
# nothing is read from or written to the real user's.
export XDG_CONFIG_HOME="$WORK/.config" XDG_STATE_HOME="$WORK/.state"
