#!/usr/bin/env bash
# Builds the library and its tests and runs them. With --sanitize, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer in a separate build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build preset=RelWithDebInfo sanitize=OFF
if [ "${1:-}" = "--sanitize" ]; then
    build=build-asan preset=Debug sanitize=ON
fi
# ccache, when present, lets a fresh clone reuse the objects of earlier builds on this machine.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$preset" -DQV_SANITIZE="$sanitize" "${launcher[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
