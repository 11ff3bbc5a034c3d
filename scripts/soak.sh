#!/usr/bin/env bash
# The long soak: the editor's link against `qsr-tool emulate` through a
# pseudo-terminal for MINUTES (default 30), with random edits from both sides
# and transfers in between; at the end the editor's settings must equal the
# unit's. Prints the figures (edits, unit changes, transfers, seconds).
#   scripts/soak.sh [MINUTES] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES="${1:-30}"
SEED="${2:-$RANDOM}"
case "$MINUTES" in ''|*[!0-9]*) echo "usage: scripts/soak.sh [MINUTES] [SEED]" >&2; exit 2 ;; esac
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target qsr-tool qsr-soak
echo "soak: $MINUTES minute(s), seed $SEED"
exec build/tests/qsr-soak --tool build/qsr-tool --seconds $((MINUTES * 60)) --seed "$SEED"
