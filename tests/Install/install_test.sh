#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs a small caller against it
# twice: once through pkg-config, once through find_package(QVPackager).
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libQVPackager.so' -print -quit)")
soname=$(readelf -d "$libdir/libQVPackager.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libQVPackager.so.9" ] || { echo "soname is '$soname', expected libQVPackager.so.9"; exit 1; }
[ -f "$prefix/include/QVPackager.h" ] && [ -f "$prefix/include/QVPackager.hpp" ]

# qvpkg's JSON Schemas, manual page and bash completion, where the documentation says they are.
for schema in "$source"/tools/qvpkg/schemas/*.schema.json; do
    cmp -s "$schema" "$prefix/share/qvpkg/schemas/$(basename "$schema")" ||
        { echo "schema $(basename "$schema") is not installed under share/qvpkg/schemas"; exit 1; }
done
page=$prefix/share/man/man1/qvpkg.1
[ -f "$page" ] || { echo "no manual page share/man/man1/qvpkg.1"; exit 1; }
! grep -q '@PROJECT_VERSION@' "$page" || { echo "the manual page's version is not filled in"; exit 1; }
cmp -s "$source/tools/qvpkg/completion/qvpkg.bash" "$prefix/share/bash-completion/completions/qvpkg" ||
    { echo "no bash completion share/bash-completion/completions/qvpkg"; exit 1; }

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++20 -Wall -Wextra -Werror -o "$scratch/consumer-pc" "$source/tests/Install/consumer/consumer.cpp" \
    $(pkg-config --cflags --libs QVPackager)
LD_LIBRARY_PATH=$libdir "$scratch/consumer-pc"

# find_package
cmake -S "$source/tests/Install/consumer" -B "$scratch/consumer-build" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/consumer-build" >/dev/null
LD_LIBRARY_PATH=$libdir "$scratch/consumer-build/consumer"
echo "installed tree usable through pkg-config and find_package"
