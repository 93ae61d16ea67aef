#!/usr/bin/env bash
# Builds the benchmarks (in build/, the optimised build tools/test.sh makes),
# runs every program of bench/ once and writes docs/performance.md: each
# figure beside the ceiling or peer measured in the same run, with the ratio
# and the goal.
# Usage: tools/bench.sh [--quick]
#   --quick  shorter runs (0.05 s a figure) for trying the script; the
#            published table comes from a full run
# Run it on a quiet machine: the table says how loaded the machine was.
set -euo pipefail
cd "$(dirname "$0")/.."

min_time=0.5
if [ "${1:-}" = "--quick" ]; then min_time=0.05; fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCHENGLING_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target perf_report \
  $(cd bench && ls *_bench.cpp | sed 's/\.cpp$//')

out=$build/bench-results
rm -rf "$out"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for src in bench/*_bench.cpp; do
  name=$(basename "$src" .cpp)
  prog=$build/bench/$name
  [ -x "$prog" ] || { echo "bench: $name was not built (its library is switched off)"; continue; }
  echo "bench: $name"
  # The benchmarks that set their own iterations ignore min_time.
  "$prog" --benchmark_min_time="$min_time" --benchmark_out="$out/$name.json" \
    --benchmark_out_format=json >"$out/$name.txt" 2>&1 || echo "bench: $name failed (see $out/$name.txt)"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cores=$(nproc)
load="1/5/15-minute load average $load_before before and $load_after after, on $cores cores"
"$build/bench/perf_report" docs/performance.md "$load" "$out"/*.json >/dev/null
echo "bench: wrote docs/performance.md ($load)"
