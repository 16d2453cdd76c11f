# Sourced by the tests of the scripts: fail records a failed case and goes on; finish ends the run,
# exit 1 when a case failed.
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
finish() { # finish NAME
    if [ "$failures" -ne 0 ]; then
        echo "$failures failed"
        exit 1
    fi
    echo "$1: all cases passed"
}
