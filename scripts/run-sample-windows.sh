#!/usr/bin/env bash
# The main job on the bundled sample data, as scripts/run-sample.sh runs it, with the Windows build
# under Wine: qvpkg.exe makes and signs the sample catalog with QVDeployerCore64.dll inside, lists its
# patches, builds the packages of three sample machines, extracts the deploy interpreter, inspects
# one package and has QVDeployerCore64.dll judge vendor files' signatures. Exits non-zero when any
# step fails.
#
# The certificates are made on first use in BUILD/sample-pki, as run-sample.sh makes them; outputs go
# to BUILD/sample/. Wine runs in the caller's WINEPREFIX, or else in a new one that goes at the end.
#
# Usage: scripts/run-sample-windows.sh [--no-build] [BUILD_DIR]     (BUILD_DIR defaults to build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/sample-job.sh
source scripts/sample-job.sh
sample_arguments build-windows "$@"

if ((build_first)); then
    step "Building QVPackager.dll, QVDeployerCore64.dll and qvpkg.exe in $build"
    scripts/install-deps.sh --windows
    deps=$(scripts/build-windows-deps.sh | tail -n1)
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
        -DQV_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target QVPackager QVDeployerCore qvpkg
fi
qvpkg=$build/tools/qvpkg.exe
core=$build/tools/QVDeployerCore64.dll
for f in "$qvpkg" "$core"; do
    [ -e "$f" ] || { echo "run-sample-windows: $f is missing; run without --no-build" >&2; exit 1; }
done

# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh
# The caller's prefix when it gives one (scripts/test.sh --windows does), else a new one.
[ -n "${WINEPREFIX:-}" ] || wine_new_prefix

sample_prepare "$build"
sample_job x86_64-w64-mingw32-strip "$core" deployer-core/QVDeployerCore64.dll "$wine" "$qvpkg"
