#!/usr/bin/env bash
# Fails (exit 1, naming binary and finding) when a program or library that ships holds test code
# (a symbol of the QVTest namespace) or the build machine's folders (the source or build directory
# as text in what the program loads). Checked are the symbols, static and dynamic, and the loaded
# sections; not the run path of a build-tree binary (install replaces it) nor the debug information
# (it names the folder it was compiled in by design; strip it to ship without).
#   check-shipped-binaries.sh SOURCE_DIR BUILD_DIR BINARY...
set -euo pipefail
usage="usage: check-shipped-binaries.sh SOURCE_DIR BUILD_DIR BINARY..."
source=$(realpath -m "${1:?$usage}")
build=$(realpath -m "${2:?$usage}")
shift 2
[ "$#" -gt 0 ] || { echo "$usage" >&2; exit 2; }

status=0
for binary in "$@"; do
    if ! sections=$(readelf -SW "$binary" 2>/dev/null); then
        echo "check-shipped-binaries: $binary cannot be read as ELF" >&2
        exit 2
    fi
    symbols=$( (nm -C "$binary" 2>/dev/null; nm -CD "$binary" 2>/dev/null) | grep -F 'QVTest::' | sort -u || true)
    if [ -n "$symbols" ]; then
        echo "$binary: $(wc -l <<<"$symbols") QVTest:: symbols, among them:"
        head -5 <<<"$symbols" | sed 's/^/    /'
        status=1
    fi
    # Loaded sections with contents (flag A, not NOBITS), but the dynamic string table: it holds the
    # build tree's run path.
    loaded=$(sed -E 's/^ *\[ *[0-9]+\] *//' <<<"$sections" |
        awk '$2 != "NOBITS" && $1 != ".dynstr" && NF >= 10 && $7 ~ /A/ { print $1 }')
    args=()
    for section in $loaded; do
        args+=(-p "$section")
    done
    text=$(readelf -W "${args[@]}" "$binary" 2>/dev/null || true)
    for folder in "$build" "$source"; do
        # A literal longer than 16 characters may be built from a 16-byte piece in the data and the
        # rest as immediate operands in the code, so its first 16 characters are what is sure to be found.
        if found=$(grep -F -- "${folder:0:16}" <<<"$text"); then
            echo "$binary: holds the path $folder (its first 16 characters):"
            head -5 <<<"$found" | sed 's/^/    /'
            status=1
            break
        fi
    done
done
if [ "$status" -ne 0 ]; then
    echo "check-shipped-binaries: the binaries above hold test code or build paths: link the catalog" \
        "authoring library (tools/QVCatalogAuthoring), not tests/support, and pass no build path in" >&2
else
    echo "check-shipped-binaries: no QVTest:: symbol and no build path in $*"
fi
exit "$status"
