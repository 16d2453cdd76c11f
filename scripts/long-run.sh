#!/usr/bin/env bash
# 1,000 Initialize/build cycles in one process (bench/LongRunBench.cpp): the resident set after
# the first and the last cycle. With --sanitize, the same in the AddressSanitizer build, whose leak
# checker reports at exit anything the cycles left behind.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build preset=RelWithDebInfo sanitize=OFF
if [ "${1:-}" = "--sanitize" ]; then
    build=build-asan preset=Debug sanitize=ON
fi
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$preset" -DQV_SANITIZE="$sanitize" -DQV_BUILD_BENCH=ON
cmake --build "$build" --target LongRunBench
ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" "$build/LongRunBench"
