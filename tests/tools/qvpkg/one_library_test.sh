#!/usr/bin/env bash
# qvpkg holds one copy of the library: making a packager must not load libQVPackager.so beside the
# copy linked into the program. The dynamic loader's own log (LD_DEBUG=files) names every object a
# process loads; the C interface test, which loads the library as a console does, shows that the
# log would name it.
# Usage: one_library_test.sh QVPKG C_ABI_TEST LIBRARY
set -euo pipefail
qvpkg=$1 c_abi=$2 library=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

loaded() { grep -E "file=[^ ]*libQVPackager\.so[^ ]* .*(needed|dynamically loaded)" "$1" >/dev/null; }

LD_DEBUG=files LD_DEBUG_OUTPUT=$scratch/abi "$c_abi" "$library" >/dev/null
if ! loaded "$scratch"/abi.*; then
    echo "FAIL: the loader's log does not name the library that the C interface test loads" >&2
    exit 1
fi

# Any command that makes a packager; the catalog need not exist.
LD_DEBUG=files LD_DEBUG_OUTPUT=$scratch/qvpkg "$qvpkg" extract-interpreter --catalog "$scratch/none.zip" \
    --to "$scratch/out" >/dev/null 2>&1 || true
if ! ls "$scratch"/qvpkg.* >/dev/null 2>&1; then
    echo "FAIL: qvpkg did not run" >&2
    exit 1
fi
if loaded "$scratch"/qvpkg.*; then
    echo "FAIL: qvpkg loaded a second copy of the library:" >&2
    grep -h "libQVPackager" "$scratch"/qvpkg.* >&2
    exit 1
fi
echo "qvpkg makes its packagers from the one copy of the library it holds"
