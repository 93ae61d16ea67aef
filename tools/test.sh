#!/usr/bin/env bash
# Builds everything and runs every test.
# Usage: tools/test.sh [--sanitize | --tsan] [extra cmake args]
#   --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer (leaks included),
#               in build-asan/; any report fails the test that caused it
#   --tsan      ThreadSanitizer, in build-tsan/; Qt's own internals are
#               suppressed (tools/sanitizers/tsan.supp says why), ours never
# Without an option the plain build in build/ runs, as CI does. BUILD_DIR
# overrides the folder in every mode. Warnings are errors only when CI=true;
# give -DCHENGLING_WERROR=ON after the option to keep a folder configured so
# (otherwise every compile line changes and the whole tree is rebuilt).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=plain
case "${1:-}" in
  --sanitize) mode=asan; shift ;;
  --tsan) mode=tsan; shift ;;
esac

if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
  bash tools/setup-deps.sh
fi

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

timeout=300
case $mode in
  plain)
    build=${BUILD_DIR:-build}
    cmake -S . -B "$build" -DCHENGLING_WERROR=$werror "$@"
    ;;
  asan)
    build=${BUILD_DIR:-build-asan}
    # The benchmarks measure nothing useful under a sanitizer.
    cmake -S . -B "$build" -DCHENGLING_WERROR=$werror -DCHENGLING_ASAN=ON \
      -DCHENGLING_BENCH=OFF "$@"
    export ASAN_OPTIONS=suppressions=$root/tools/sanitizers/asan.supp:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:abort_on_error=0
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    export LSAN_OPTIONS=suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0
    timeout=900
    ;;
  tsan)
    build=${BUILD_DIR:-build-tsan}
    cmake -S . -B "$build" -DCHENGLING_WERROR=$werror -DCHENGLING_TSAN=ON \
      -DCHENGLING_BENCH=OFF "$@"
    export TSAN_OPTIONS=suppressions=$root/tools/sanitizers/tsan.supp:halt_on_error=0:second_deadlock_stack=1:print_suppressions=0
    timeout=1200
    ;;
esac

cmake --build "$build" -j2
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2 --timeout $timeout
