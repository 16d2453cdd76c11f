# The main job on the bundled sample data, shared by scripts/run-sample.sh (Linux) and
# scripts/run-sample-windows.sh (qvpkg.exe under Wine); sourced, not run. Both call sample_prepare,
# then sample_job with their own qvpkg command and deployer core.

step() { printf '\n== %s\n' "$*"; }

# The name the messages of a failed step start with; the source tree, the current folder.
sample_script=$(basename "$0" .sh)
root=$PWD

# sample_arguments DEFAULT_BUILD [--no-build] [BUILD_DIR]: build_first (0 with --no-build) and
# build, the full path of the build folder (DEFAULT_BUILD when none is given).
sample_arguments() {
    local default=$1
    shift
    build_first=1
    if [ "${1:-}" = "--no-build" ]; then
        build_first=0
        shift
    fi
    build=$(realpath -m "${1:-$default}")
}

# sample_prepare BUILD: an empty BUILD/sample for the outputs (in $work) and the sample certificates
# in BUILD/sample-pki (in $pki), made on first use; QV_TRUSTED_ROOTS names this run's "Root" store.
sample_prepare() {
    work=$1/sample
    pki=$1/sample-pki
    rm -rf "$work"
    mkdir -p "$work"
    # The certificates are made in a staging folder that takes the final name only once complete, so a
    # first run stopped half-way leaves nothing that a later run would take for a finished set.
    if [ ! -f "$pki/.complete" ]; then
        step "Making the sample certificates (first use only) in $pki"
        local final=$pki
        pki=$final.partial
        rm -rf "$pki"
        mkdir -p "$pki"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/catalog-ca.key" -out "$pki/catalog-ca.pem" \
            -days 3650 -subj "/CN=QV Sample Catalog Root/O=QV Sample" \
            -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
        openssl req -newkey rsa:2048 -nodes -keyout "$pki/catalog-signer.key" -out "$pki/catalog-signer.csr" \
            -subj "/CN=QV Sample Catalog Signer/O=QV Sample" 2>/dev/null
        printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n' > "$pki/signer.cnf"
        openssl x509 -req -in "$pki/catalog-signer.csr" -CA "$pki/catalog-ca.pem" -CAkey "$pki/catalog-ca.key" \
            -CAcreateserial -out "$pki/catalog-signer.pem" -days 3650 -extfile "$pki/signer.cnf" 2>/dev/null
        # Vendor CAs and signed vendor files (a Windows program and a cabinet), as the deployer core's
        # tests make them.
        tools/QVDeployerCore/make-signed-samples.sh "$pki/vendor"
        touch "$pki/.complete"
        rm -rf "$final"
        mv "$pki" "$final"
        pki=$final
    fi
    # The "Root" store of this run: the catalog's root and vendor a's root; vendor b stays untrusted.
    cat "$pki/catalog-ca.pem" "$pki/vendor/ca-a.pem" > "$pki/roots.pem"
    export QV_TRUSTED_ROOTS=$pki/roots.pem
}

# sample_job STRIP CORE CORE_COPY QVPKG...: the job, run with the command QVPKG... (qvpkg and any
# program that runs it) and the deployer core CORE, which STRIP copies without its debug information
# to $work/CORE_COPY for the catalog. The copy is kept out of the folder of the single package built
# (there a core under a deployer core's file name would be taken for a local core). Fails at the
# first step that fails.
sample_job() {
    local strip=$1 core=$2 core_copy=$work/$3
    shift 3
    local qvpkg=("$@")
    local status

    step "Making and signing the sample catalog"
    # Catalogs carry the core without its debug information.
    mkdir -p "$(dirname "$core_copy")"
    "$strip" --strip-debug "$core" -o "$core_copy"
    "${qvpkg[@]}" catalog make samples/catalog/catalog.json --out "$work/catalog.zip" --deployer-core "$core_copy" \
        --sign-cert "$pki/catalog-signer.pem" --sign-key "$pki/catalog-signer.key" --sig p7s

    # The vendor patch files under the names the catalog gives them, all signed by vendor a.
    mkdir -p "$work/vendor"
    for name in kb5001001-x64.exe kb5001002-x64.exe kb5001002-x64_DEU.exe tool-5001.exe sp17.exe; do
        cp "$pki/vendor/a-signed.exe" "$work/vendor/$name"
    done

    local catalog=(--catalog "$work/catalog.zip" --vendor-files "$work/vendor" --support-files "$root/samples/support")
    local deployment=(--deployment-id 0B5E7A1C-2D3E-4F50-8A6B-7C8D9E0F1A2B)

    step "Listing the catalog's patches (one unknown to it)"
    local patches=(--patch 6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A01:1033 --patch 6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A02:1031
             --patch id:5001:1033 --patch sp:17:1033 --patch 00000000-0000-0000-0000-0000000000FF:1033)
    "${qvpkg[@]}" --json --trace-level 799 --trace-log "$work/QVPackager.log" patches "${catalog[@]}" "${patches[@]}" \
        > "$work/patches.json"
    "${qvpkg[@]}" patches "${catalog[@]}" "${patches[@]}"

    step "Building the packages of three machines"
    "${qvpkg[@]}" --json build "${catalog[@]}" "${deployment[@]}" --requests samples/requests --out-dir "$work/packages" \
        > "$work/build.json"
    "${qvpkg[@]}" -q build "${catalog[@]}" "${deployment[@]}" --request samples/requests/workstation-01.json \
        --out "$work/workstation-01-again.zip"

    step "Extracting the deploy interpreter"
    "${qvpkg[@]}" extract-interpreter --catalog "$work/catalog.zip" --to "$work/interpreter"

    step "Inspecting the package of WS-0001"
    "${qvpkg[@]}" --json inspect "$work/packages/workstation-01.zip" > "$work/inspect.json"
    "${qvpkg[@]}" inspect "$work/packages/workstation-01.zip"

    step "Checking vendor files' signatures for 6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A01,1033"
    "${qvpkg[@]}" check-signature "${catalog[@]}" --patch 6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A01:1033 \
        "$work/vendor/kb5001001-x64.exe"
    # A file signed by a vendor whose root this machine does not trust: the check answers "not valid"
    # (exit code 3), which is the expected outcome here. Vendor i's file chains to a trusted root.
    set +e
    "${qvpkg[@]}" --json check-signature "${catalog[@]}" --patch 6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A01:1033 \
        "$work/vendor/kb5001001-x64.exe" "$pki/vendor/b-signed.exe" "$pki/vendor/i-signed.exe" > "$work/signatures.json"
    status=$?
    set -e
    [ "$status" -eq 3 ] || { echo "$sample_script: expected the untrusted vendor file to be reported not valid" >&2; exit 1; }

    step "Checking vendor files' signatures for 6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A02,1031 (vendor listed by name)"
    # Its vendor accepts only the signer and issuer the catalog names: vendor a's file is valid, vendor
    # i's file (same trusted root, another name) is not.
    set +e
    "${qvpkg[@]}" --json check-signature "${catalog[@]}" --patch 6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A02:1031 \
        "$work/vendor/kb5001002-x64_DEU.exe" "$pki/vendor/i-signed.exe" > "$work/signatures-listed.json"
    status=$?
    set -e
    [ "$status" -eq 3 ] || { echo "$sample_script: expected vendor i's file to be reported not valid for a listed vendor" >&2; exit 1; }

    step "Summary"
    python3 - "$work" <<'PY'
import json, pathlib, sys
work = pathlib.Path(sys.argv[1])
patches = json.loads((work / "patches.json").read_text())
build = json.loads((work / "build.json").read_text())
signatures = json.loads((work / "signatures.json").read_text())["files"]
signatures += json.loads((work / "signatures-listed.json").read_text())["files"]
print(f"catalog      {work / 'catalog.zip'} (signed)")
print(f"patches      {len(patches['installable'])} installable, {len(patches['uninstallable'])} uninstallable, "
      f"{len(patches['unresolved'])} unresolved")
for package in build["packages"]:
    print(f"package      {package['package']} ({package['size']} bytes)")
for entry in signatures:
    print(f"signature    {entry['file']}: {'valid' if entry['valid'] else 'not valid'}")
print(f"interpreter  {work / 'interpreter'}")
print(f"trace log    {work / 'QVPackager.log'}")
PY
}
