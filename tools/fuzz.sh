#!/usr/bin/env bash
# Builds the fuzz programs of fuzz/ (clang, libFuzzer, AddressSanitizer +
# UBSan) in build-fuzz/, makes their seed corpora and runs each program in
# turn, one at a time, for the given number of seconds (default 60).
# Usage: tools/fuzz.sh [--no-build] [seconds] [program...]
#   --no-build  run the programs as last built (no cmake)
#   programs: trade_framing_fuzz quote_framing_fuzz price_diff_fuzz
#             formula_fuzz definitions_fuzz data_files_fuzz sim_requests_fuzz
# Corpora grow in build-fuzz/corpus/<program>/; a crashing input is saved as
# build-fuzz/artifacts/<program>/crash-* and the script ends with status 1.
# Runs under `nice`: the machine stays usable while it works.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build_first=1
if [ "${1:-}" = "--no-build" ]; then build_first=0; shift; fi
seconds=${1:-60}
shift || true
all=(trade_framing_fuzz quote_framing_fuzz price_diff_fuzz formula_fuzz definitions_fuzz
     data_files_fuzz sim_requests_fuzz)
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then programs=("${all[@]}"); fi

build=${BUILD_DIR:-build-fuzz}
cxx=${CXX_FUZZ:-clang++-14}
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx is missing (tools/setup-deps.sh installs clang-14)" >&2
  exit 2
fi

if [ $build_first -eq 1 ]; then
  cmake -S . -B "$build" -DCHENGLING_FUZZ=ON -DCHENGLING_GUI=OFF -DCHENGLING_BENCH=OFF \
    -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
  nice -n 19 cmake --build "$build" -j2 --target cl_fuzzers
fi

corpus=$build/corpus
if [ ! -d "$corpus/trade_framing_fuzz" ]; then
  "$build/fuzz/make_seeds" "$corpus" "$root"
fi
# Formulas and definition files shipped or kept as test cases start the
# text programs.
mkdir -p "$corpus/formula_fuzz" "$corpus/definitions_fuzz"
cp -n tests/indicator/script/cases/*.fml tests/indicator/data/*.fml "$corpus/formula_fuzz/"
cp -n data/TargetCondition.dat tests/indicator/data/*.dat "$corpus/definitions_fuzz/"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
summary=()
for p in "${programs[@]}"; do
  mkdir -p "$corpus/$p" "$build/artifacts/$p"
  log=$build/artifacts/$p/last-run.log
  echo "fuzz: $p for ${seconds}s"
  if nice -n 19 "$build/fuzz/$p" "$corpus/$p" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$p/" >"$log" 2>&1; then
    result=clean
  else
    result="FAILED (see $log)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
  files=$(find "$corpus/$p" -type f | wc -l)
  line="$p: $result, $runs executions, coverage $cov edges, $ft features, corpus $files inputs"
  echo "fuzz: $line"
  summary+=("$line")
done
echo
printf '%s\n' "${summary[@]}"
exit $status
