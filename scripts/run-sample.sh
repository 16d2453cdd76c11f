#!/usr/bin/env bash
# Runs the main job on the bundled sample data. Until the command-line tool exists this builds the
# library and runs the smoke program that loads it through CreatePackager.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
if [ -x build/tools/qvsmoke ]; then
    build/tools/qvsmoke build/libQVPackager.so
else
    echo "The smoke program is not built yet; the library is at build/libQVPackager.so"
fi
