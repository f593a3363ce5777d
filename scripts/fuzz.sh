#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-fuzz) and runs each of them:
#   scripts/fuzz.sh         every seed of the committed corpus once
#   scripts/fuzz.sh 600     each target for 600 seconds, from the seeds, growing a
#                           working corpus in build-fuzz/corpus (never committed)
#   scripts/fuzz.sh build   only builds them
# Prints the executions run per target; a crash stops with the input that made it.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-0}
# One target for each folder of seeds.
targets=$(ls tests/fuzz/corpus)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTGW_WERROR=ON -DTGW_SANITIZE=ON -DTGW_FUZZ=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
for target in $targets; do
  cmake --build build-fuzz -j "$(nproc)" --target "fuzz_$target" >/dev/null
done
[ "$seconds" = build ] && exit 0
mkdir -p build-fuzz/logs
for target in $targets; do
  program=build-fuzz/tests/fuzz/fuzz_$target
  seeds=tests/fuzz/corpus/$target
  log=build-fuzz/logs/$target.log
  if [ "$seconds" -eq 0 ]; then
    "$program" -runs=0 -print_final_stats=1 "$seeds" >"$log" 2>&1 || { cat "$log"; exit 1; }
  else
    work=build-fuzz/corpus/$target
    mkdir -p "$work"
    "$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/logs/$target-" \
      "$work" "$seeds" >"$log" 2>&1 || { tail -n 60 "$log"; exit 1; }
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$target: ${runs:-0} executions, no failure"
done
