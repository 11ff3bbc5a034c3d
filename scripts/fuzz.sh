#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (address and undefined-behaviour
# sanitizers on) and runs every target for SECONDS (default 60) each, starting
# from the seed corpus in fuzz/corpus. New inputs go to build-fuzz/corpus;
# crash inputs to build-fuzz/crashes/<target>: copy a crash input into
# fuzz/crashes/<target>/ once it is fixed, so every build replays it.
# FUZZ_JOBS=N runs N targets side by side (default 1: one after the other).
#   bash scripts/fuzz.sh [SECONDS] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
bash scripts/deps.sh
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang libclang-rt-dev
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(chunk_reader set_roundtrip ini_reader control_text virtual_device receive_dispatch osc_command json_command http_head auth_answer osc_bundle_time)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQSR_FUZZ=ON -DQSR_BUILD_TESTS=OFF -DQSR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
jobs="${FUZZ_JOBS:-1}"
run_one() {
  local t="$1"
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/crashes/$t"
  ./build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$t/" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
    2> "build-fuzz/$t.log"
}
report() {
  local t="$1" rc="$2"
  echo "== $t: ${seconds} s"
  if [ "$rc" -ne 0 ]; then
    echo "   FOUND A CRASH: see build-fuzz/$t.log and build-fuzz/crashes/$t/"
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "build-fuzz/$t.log" | sed 's/^/   /' || true
  grep -E "^#[0-9]+ +DONE" "build-fuzz/$t.log" | tail -1 | sed 's/^/   /' || true
  echo "   corpus: $(ls "build-fuzz/corpus/$t" | wc -l) inputs"
}
status=0
i=0
while [ $i -lt ${#targets[@]} ]; do
  batch=("${targets[@]:$i:$jobs}")
  pids=()
  for t in "${batch[@]}"; do
    run_one "$t" &
    pids+=($!)
  done
  for k in "${!batch[@]}"; do
    rc=0
    wait "${pids[$k]}" || rc=$?
    [ "$rc" -ne 0 ] && status=1
    report "${batch[$k]}" "$rc"
  done
  i=$((i + jobs))
done
exit $status
