#!/usr/bin/env bash
# A fuzz campaign: each target (all of fuzz/*Fuzz.cpp, or those named) in turn, one process at a
# time under nice, until 1,000,000 executions or the time cap (seconds, QV_FUZZ_SECONDS, 1800).
# Grown corpora and crash inputs stay in the build folder; the seeds in fuzz/corpus are only read.
# Prints each target's final libFuzzer statistics.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QV_FUZZ_BUILD:-build-fuzz}"
seconds="${QV_FUZZ_SECONDS:-1800}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_BUILD_FUZZ=ON \
    -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/*Fuzz.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi
for target in "${targets[@]}"; do
    grown="$build/corpus/$target" log="$build/fuzz-logs/$target.log"
    mkdir -p "$grown" "$build/fuzz-logs" "$build/fuzz-crashes"
    status=0
    nice -n 19 "$build/$target" -runs=1000000 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$target-" "$grown" "fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    echo "== $target (exit $status)"
    grep -E '^Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true
done
