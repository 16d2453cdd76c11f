#!/usr/bin/env python3
"""Builds one folder of requests from the sample catalog: once in one process, once as two shards run
side by side by GNU parallel, and once more as two shards of two threads each. Together the shards
must produce exactly the packages of the single run, part for part (the OPC bookkeeping parts, which
carry fresh names and times, aside).

Usage: shard_test.py SOURCE_DIR BUILD_DIR     (after the sample_main_job test made the catalog)
"""
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

source, build = map(pathlib.Path, sys.argv[1:3])
sample, work = build / "sample", build / "shard-test"
shutil.rmtree(work, ignore_errors=True)
requests = work / "requests"
requests.mkdir(parents=True)
# Twelve machines from the three sample requests.
for i in range(12):
    template = sorted((source / "samples" / "requests").glob("*.json"))[i % 3]
    request = json.loads(template.read_text())
    request["machine"] = f"{request['machine']}-{i:02d}"
    (requests / f"m{i:02d}.json").write_text(json.dumps(request))

qvpkg = [str(build / "tools" / "qvpkg"), "-q", "build", "--catalog", str(sample / "catalog.zip"),
         "--vendor-files", str(sample / "vendor"), "--support-files", str(source / "samples" / "support"),
         "--deployment-id", "0B5E7A1C-2D3E-4F50-8A6B-7C8D9E0F1A2B", "--requests", str(requests)]
env = {"QV_TRUSTED_ROOTS": str(build / "sample-pki" / "roots.pem"),
       "PATH": "/usr/bin:/bin"}
# A sanitizer build's settings reach the tool as the test was given them.
env.update({name: value for name, value in os.environ.items() if name.endswith("SAN_OPTIONS")})
single = subprocess.run(qvpkg + ["--out-dir", str(work / "single")], env=env, capture_output=True, text=True)
if single.returncode != 0:
    print(single.stderr)
    sys.exit(f"the unsharded build exited with {single.returncode}")
for folder, jobs in (("sharded", "1"), ("threaded", "2")):
    sharded = subprocess.run(["parallel", "-j2", "--halt", "now,fail=1"] + qvpkg +
                             ["--out-dir", str(work / folder), "--jobs", jobs, "--shard", "{}/2", ":::", "0", "1"],
                             env=env, capture_output=True, text=True)
    if sharded.returncode != 0:
        print(sharded.stdout, sharded.stderr)
        sys.exit(f"the sharded build of {jobs} thread(s) each exited with {sharded.returncode}")


def contents(package):
    """Every part but the OPC bookkeeping ones: plain parts by digest, obfuscated tables decoded (each
    build encrypts them under a fresh key)."""
    report = json.loads(subprocess.run([str(build / "tools" / "qvpkg"), "--json", "inspect", "--tables", str(package)],
                                       env=env, check=True, capture_output=True, text=True).stdout)
    tables = report.get("tables", {})
    with zipfile.ZipFile(package) as archive:
        return {name: tables[name] if name in tables else hashlib.sha256(archive.read(name)).hexdigest()
                for name in archive.namelist() if not name.startswith(("package/", "_rels/", "[Content_Types]"))}


single_names = sorted(p.name for p in (work / "single").glob("*.zip"))
for folder in ("sharded", "threaded"):
    sharded_names = sorted(p.name for p in (work / folder).glob("*.zip"))
    if single_names != sharded_names or len(single_names) != 12:
        sys.exit(f"package names differ:\n single  {single_names}\n {folder} {sharded_names}")
    for name in single_names:
        if contents(work / "single" / name) != contents(work / folder / name):
            sys.exit(f"{name}: the {folder} package differs from the unsharded one")
print(f"{len(single_names)} packages: two shards under GNU parallel, of one thread or two each, match one unsharded run")
