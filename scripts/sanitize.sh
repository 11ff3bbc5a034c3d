#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs the whole test suite under them. Any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
QSR_TEST_DEPS=1 bash scripts/deps.sh
source scripts/compiler_cache.sh
# -O1 with line tables only: a fast build that still names file and line in
# every report.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DQSR_BUILD_BENCH=OFF "${QSR_LAUNCHER[@]}" >/dev/null
cmake --build build-asan -j"$(nproc)"
cd build-asan
leaks=1
# The leak checker needs to stop the process it checks (ptrace); where a
# sandbox forbids that it cannot run at all, and the rest is still worth it.
if ASAN_OPTIONS=detect_leaks=1 ./tests/wire_test --gtest_filter=-* 2>&1 | grep -q "LeakSanitizer has encountered a fatal error"; then
  echo "sanitize.sh: leak checks are not possible here (no ptrace); running without them" >&2
  leaks=0
fi
export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Qt's own libraries are not instrumented; their one-time allocations are not ours.
export LSAN_OPTIONS="suppressions=$(pwd)/../scripts/lsan.supp:print_suppressions=0"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600
