#!/usr/bin/env bash
# Builds the library and its tests and runs them. With --windows, the Windows x64 build
# (build-windows/: QVPackager.dll and the test programs that build for Windows), cross-compiled
# with mingw-w64 over the dependencies of scripts/build-windows-deps.sh, its exports checked and its
# test programs and C interface tests run under Wine in a new Wine prefix. With --sanitize, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer in a separate build folder. With --tsan, the
# programs whose code runs on more than one thread under ThreadSanitizer (build-tsan/): the packager
# interface (several packagers and callers at once), the catalog (tables decoded on a second
# thread), the package builder (vendor files read ahead on a second thread), the XML reader (large
# documents parsed on a thread of its own) and the IO streams (overlapped I/O pool). The rest runs on one thread and would only
# double the CI time.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --windows ]; then
    scripts/install-deps.sh --windows
else
    scripts/install-deps.sh
fi
# The machine is shared: two compile jobs unless the caller says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
build=build preset=RelWithDebInfo sanitize=OFF tsan=OFF
case "${1:-}" in
--sanitize) build=build-asan preset=Debug sanitize=ON ;;
--tsan) build=build-tsan preset=RelWithDebInfo tsan=ON ;;
esac
# ccache, when present, lets a fresh clone reuse the objects of earlier builds on this machine.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ "${1:-}" = --windows ]; then
    deps=$(scripts/build-windows-deps.sh | tail -n1)
    cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
        -DQV_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON "${launcher[@]}"
    cmake --build build-windows
    # The library and the deployer core export their factory and nothing else, and carry their
    # version resource.
    for library in QVPackager.dll:CreatePackager tools/QVDeployerCore64.dll:CreateDeployer; do
        factory=${library#*:} library=build-windows/${library%%:*}
        exports=$(x86_64-w64-mingw32-objdump -p "$library" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[ *[0-9]+\]/ {print $NF}')
        if [ "$exports" != "$factory" ]; then
            echo "$library exports '$exports', not $factory alone" >&2
            exit 1
        fi
        if [[ "$(x86_64-w64-mingw32-objdump -h "$library")" != *" .rsrc "* ]]; then
            echo "$library has no resource section" >&2
            exit 1
        fi
    done
    # shellcheck source=scripts/wine-env.sh
    source scripts/wine-env.sh
    wine_new_prefix
    status=0
    while IFS= read -r program; do
        echo "== $program"
        (cd build-windows && "$wine" "$program" --gtest_brief=1) || status=1
    done <build-windows/windows-tests.txt
    # The C interface tests, with the arguments and environment ctest gives them on Linux, under
    # Wine (their emulator).
    ctest --test-dir build-windows --output-on-failure -j "$(nproc)" || status=1
    # The packages the Windows build writes are the Linux build's, byte for byte, on a fixed clock
    # and random source in both.
    echo "== the reference packages of both builds"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON "${launcher[@]}" >/dev/null
    cmake --build build --target qvtest_reference_packages
    reference=build-windows/reference-packages
    { build/tests/qvtest_reference_packages "$reference/linux" &&
        (cd build-windows && "$wine" qvtest_reference_packages.exe reference-packages/windows) &&
        tests/Reproducible/compare-packages.sh "$reference/linux/packages" "$reference/windows/packages"; } ||
        status=1
    # The sample job through qvpkg.exe and QVDeployerCore64.dll, in the same prefix.
    echo "== the sample job under Wine"
    scripts/run-sample-windows.sh --no-build build-windows || status=1
    exit "$status"
fi
# Warnings are errors here, not in a user's build (a newer compiler may warn where this one does not).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$preset" -DQV_SANITIZE="$sanitize" -DQV_TSAN="$tsan" \
    -DQV_WERROR=ON "${launcher[@]}"
# Code above the platform layer may not include the operating system's headers.
if [ "$build" = build ]; then
    scripts/check-platform-calls.sh "$build"
fi
if [ "$tsan" = ON ]; then
    programs=(test_Deployment_QVPackager test_Deployment_QVDeployment_QVDeployment_Catalog
              test_Deployment_QVDeployment_QVDeployment_PackageBuilder test_NativeFramework_QVCore_QVXml
              test_NativeFramework_QVCore_QVCore_IO)
    cmake --build "$build" --target QVPackager "${programs[@]}"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
    export QV_LIBRARY_PATH="$PWD/$build/libQVPackager.so"
    for p in "${programs[@]}"; do
        echo "== $p"
        "$build/$p" --gtest_brief=1
    done
    exit 0
fi
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
