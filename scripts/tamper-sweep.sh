#!/usr/bin/env bash
# Changes every byte of a small signed catalog in turn, loads each copy through Initialize and
# prints how many were refused, loaded identically, or anything else (a fault, listed by offset).
# The unit test does the same for every 17th byte. Takes the build folder as its argument.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target QVPackager test_Deployment_QVPackager
QV_TAMPER_STRIDE=1 QV_LIBRARY_PATH="$PWD/$build/libQVPackager.so" \
    "$build/test_Deployment_QVPackager" --gtest_filter='CPackagerTamper.*'
