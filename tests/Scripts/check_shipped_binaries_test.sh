#!/usr/bin/env bash
# scripts/check-shipped-binaries.sh: on small programs built here, refuses a QVTest:: symbol and a
# source or build folder compiled in as text, naming them, and passes a clean program and one whose
# only mention of the build folder is its run path.
#   check_shipped_binaries_test.sh SOURCE_DIR CXX
set -uo pipefail
source=${1:?} cxx=${2:?}
check=$source/scripts/check-shipped-binaries.sh
. "$(dirname "$0")/cases.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/checkout-of-the-project
mkdir -p "$tree/build"
build() { # build NAME SOURCE [FLAGS...]
    local name=$1 text=$2
    shift 2
    printf '%s\n' "$text" >"$scratch/$name.cpp"
    "$cxx" -O2 -o "$scratch/$name" "$scratch/$name.cpp" "$@" || fail "cannot build $name"
}
build clean '#include <cstdio>
int main() { std::puts("qvpkg"); }' -Wl,-rpath,"$tree/build"
build symbol '#include <cstdio>
namespace QVTest { __attribute__((noinline)) int SourceMarker(int n) { return n * 3; } }
int main(int argc, char**) { std::printf("%d\n", QVTest::SourceMarker(argc)); }'
build path "#include <string>
#include <cstdio>
int main() { std::string folder = \"$tree/build\"; std::puts(folder.c_str()); }"

output=$("$check" "$tree" "$tree/build" "$scratch/clean" 2>&1) || fail "a clean program is refused: $output"

output=$("$check" "$tree" "$tree/build" "$scratch/clean" "$scratch/symbol" "$scratch/path" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "exit $status, not 1, with test code and a build path: $output"
for expected in "$scratch/symbol: 1 QVTest:: symbols" 'QVTest::SourceMarker(int)' \
    "$scratch/path: holds the path $tree/build"; do
    grep -qF -- "$expected" <<<"$output" || fail "'$expected' not named in: $output"
done
if grep -qF -- "$scratch/clean:" <<<"$output"; then
    fail "the clean program is named in: $output"
fi

# The path is searched for as the folders given, not as any folder.
output=$("$check" /elsewhere/checkout /elsewhere/checkout/build "$scratch/path" 2>&1) ||
    fail "a program holding another folder is refused: $output"

printf 'not a program\n' >"$scratch/text"
"$check" "$tree" "$tree/build" "$scratch/text" >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "exit $status, not 2, for a file that is not ELF"

finish check-shipped-binaries
