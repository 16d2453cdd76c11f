#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl
          libxml2-dev libxml2-utils zlib1g-dev libisal-dev zip unzip python3 binutils)
# The package builder's tests check its packages with 7-Zip and libarchive as well.
packages+=(p7zip-full libarchive-tools)
# The deployer core's tests build, pack and sign their samples with MinGW, gcab and osslsigncode.
packages+=(gcc-mingw-w64-x86-64 gcab osslsigncode)
missing=()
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
