#!/usr/bin/env bash
# The main job on the bundled sample data: builds what is needed, makes and signs the sample catalog
# with the reference deployer core inside, lists its patches, builds the packages of three sample
# machines, checks vendor files' signatures (under a vendor that trusts any root and under one that
# lists its signer's names), extracts the deploy interpreter, inspects one package
# and prints where everything is.
#
# Keys and certificates (a catalog CA and signer, vendor CAs) are made on first use in the build
# tree; none is kept in the repository. Outputs go to BUILD/sample/.
#
# Usage: scripts/run-sample.sh [--no-build] [BUILD_DIR]     (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/sample-job.sh
source scripts/sample-job.sh
sample_arguments build "$@"

if ((build_first)); then
    step "Building the library, the deployer core and qvpkg in $build"
    scripts/install-deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target QVPackager QVDeployerCore qvpkg
fi
qvpkg=$build/tools/qvpkg
core=$build/tools/QVDeployerCore.so
for f in "$qvpkg" "$core"; do
    [ -e "$f" ] || { echo "run-sample: $f is missing; run without --no-build" >&2; exit 1; }
done

sample_prepare "$build"
sample_job strip "$core" QVDeployerCore.so "$qvpkg"
