#!/usr/bin/env bash
# Runs the reference package program twice and holds the two runs' packages to the same bytes.
# Usage: same_packages_test.sh PROGRAM WORK_FOLDER
set -euo pipefail
program=$1
work=$2
here=$(dirname "$0")
"$program" "$work/first"
"$program" "$work/second"
"$here/compare-packages.sh" "$work/first/packages" "$work/second/packages"
