#!/usr/bin/env bash
# scripts/check-platform-calls.sh: passes on the real tree with the platform layer the configure step
# listed, and on scratch trees fails naming each file and line that includes a system header outside
# the platform layer, and only those.
#   check_platform_calls_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source=${1:?} build=${2:?}
check=$source/scripts/check-platform-calls.sh
. "$(dirname "$0")/cases.sh"

if ! output=$("$check" "$build" "$source" 2>&1); then
    fail "the real tree is refused: $output"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src/Lib" "$scratch/src/Os" "$scratch/build/layers"
printf '%s\n' '#include "Lib/Good.h"' '' '#include <unistd.h>' >"$scratch/src/Lib/Bad.cpp"
printf '%s\n' '#pragma once' '  #  include <Windows.h>' >"$scratch/src/Lib/Bad.h"
printf '%s\n' '#include <sys/stat.h>' >"$scratch/src/Lib/Nested.cpp"
printf '%s\n' '#include "QVWin32/FileApi.h"' '#include <vector>' '// #include <unistd.h> in a comment' \
    >"$scratch/src/Lib/Good.h"
printf '%s\n' '#include <fcntl.h>' '#include <sys/file.h>' >"$scratch/src/Os/Files.cpp"
printf 'src/Os/Files.cpp\n' >"$scratch/build/layers/qv_platform.files"

output=$("$check" "$scratch/build" "$scratch" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "exit $status, not 1, with system headers above the platform layer: $output"
for expected in 'src/Lib/Bad.cpp:3:#include <unistd.h>' 'src/Lib/Bad.h:2:' 'src/Lib/Nested.cpp:1:'; do
    grep -qF "$expected" <<<"$output" || fail "'$expected' not named in: $output"
done
for unexpected in Good.h Os/Files.cpp; do
    if grep -qF "$unexpected" <<<"$output"; then
        fail "$unexpected named in: $output"
    fi
done

rm "$scratch/src/Lib/Bad.cpp" "$scratch/src/Lib/Bad.h" "$scratch/src/Lib/Nested.cpp"
output=$("$check" "$scratch/build" "$scratch" 2>&1) || fail "a clean scratch tree is refused: $output"

# Membership comes from the list: the same platform file outside it is refused.
: >"$scratch/build/layers/qv_platform.files"
output=$("$check" "$scratch/build" "$scratch" 2>&1)
status=$?
if [ "$status" -ne 1 ] || ! grep -qF 'src/Os/Files.cpp:2:' <<<"$output"; then
    fail "a system header in a file the list leaves out is not refused (exit $status): $output"
fi

rm "$scratch/build/layers/qv_platform.files"
"$check" "$scratch/build" "$scratch" >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "exit $status, not 2, without the configured list"

finish check-platform-calls
