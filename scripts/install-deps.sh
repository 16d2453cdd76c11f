#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when any is missing;
# with --windows, also Wine, which runs the Windows build's tests (the cross compilers come with
# scripts/build-windows-deps.sh).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl
          libxml2-dev libxml2-utils zlib1g-dev libisal-dev zip unzip python3 binutils)
missing=()
# The package builder's tests check its packages with 7-Zip and libarchive as well.
packages+=(p7zip-full libarchive-tools)
# The deployer core's tests build, pack and sign their samples with MinGW, gcab and osslsigncode.
packages+=(gcc-mingw-w64-x86-64 gcab osslsigncode)
# qvpkg reads JSON and options with nlohmann-json and CLI11; its shard test runs GNU parallel.
packages+=(nlohmann-json3-dev libcli11-dev parallel)
# qvpkg's manual page is rendered with groff to check it; its JSON Schemas are checked with
# python3-jsonschema (draft 2020-12 needs 4.0 or later; bookworm has 4.10).
packages+=(groff-base python3-jsonschema)
if [ "${1:-}" = --windows ]; then
    packages+=(wine64)
fi
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
