#!/usr/bin/env bash
# Holds the packages (*.zip) of two folders to the same names and the same bytes; names the first
# difference. The deployer cores the library leaves beside them are each system's own binaries.
# Usage: compare-packages.sh FOLDER_A FOLDER_B
set -euo pipefail
a=$1
b=$2
names_a=$(cd "$a" && ls -- *.zip 2>/dev/null || true)
names_b=$(cd "$b" && ls -- *.zip 2>/dev/null || true)
if [ "$names_a" != "$names_b" ]; then
    echo "compare-packages: $a holds [$names_a], $b holds [$names_b]" >&2
    exit 1
fi
[ -n "$names_a" ] || { echo "compare-packages: $a holds no package" >&2; exit 1; }
status=0
for name in $names_a; do
    if ! cmp "$a/$name" "$b/$name"; then
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "compare-packages: $(echo "$names_a" | wc -w) packages, the same bytes"
exit "$status"
