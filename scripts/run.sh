#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor. When no serial
# adapter is attached, a virtual QSR4800 is started on a pseudo-terminal and the
# editor is pointed at it, so everything can be tried without hardware.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
args=("$@")
emu_pid=""
if ! ls /dev/ttyUSB* /dev/ttyACM* >/dev/null 2>&1 || [ "${QSR_VIRTUAL:-}" = 1 ]; then
  link="${XDG_RUNTIME_DIR:-/tmp}/qsr4800-virtual"
  # The virtual units hold a memory card with the factory presets, so a first
  # Synchronize moves all three data sets without waiting for a missing card.
  card="${XDG_RUNTIME_DIR:-/tmp}/qsr4800-virtual-card.qsr"
  ./build/qsr-tool factory-bank "$card" >/dev/null
  ./build/qsr-tool emulate --link "$link" --devices 0,1 --wiggle 20 --card "$card" &
  emu_pid=$!
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  echo "Virtual QSR4800 on $link"
  args=(--port "$link" "${args[@]}")
fi
trap '[ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null || true' EXIT
./build/qsr-remote "${args[@]}"
