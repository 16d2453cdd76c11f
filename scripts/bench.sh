#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each; every benchmark prints its ratio against the raw
# library or tool measured in the same run. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON -DQV_BUILD_TESTS=OFF
cmake --build build-bench
for b in build-bench/*Bench; do
    "$b"
done
