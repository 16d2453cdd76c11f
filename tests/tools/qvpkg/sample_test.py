#!/usr/bin/env python3
"""Runs the main job (scripts/run-sample.sh) on an already built tree, then reads back the JSON that
qvpkg printed at each step and checks it against the sample data.

Usage: sample_test.py SOURCE_DIR BUILD_DIR
"""
import json
import pathlib
import shutil
import subprocess
import sys

source, build = map(pathlib.Path, sys.argv[1:3])
# What a first run stopped after its first certificate leaves behind: the run must make the whole
# set again rather than take it for finished.
pki = build / "sample-pki"
if pki.exists():
    shutil.rmtree(pki)
pki.mkdir(parents=True)
(pki / "catalog-signer.pem").write_text("interrupted\n")
run = subprocess.run([source / "scripts" / "run-sample.sh", "--no-build", build], cwd=source,
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

work = build / "sample"
P1, P2 = "6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A01", "6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A02"
ID5001, SP17 = "00001389-0000-0000-0000-000000000000", "00000011-0001-0000-0000-000000000000"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


patches = json.loads((work / "patches.json").read_text())
installable = {(p["patch"], p["region"]): p for p in patches["installable"]}
check(set(installable) == {(P1, 1033), (P2, 1031), (ID5001, 1033), (SP17, 1033)},
      f"installable patches: {sorted(installable)}")
check(patches["unresolved"] == [{"patch": "00000000-0000-0000-0000-0000000000FF", "region": 1033}],
      f"unresolved: {patches['unresolved']}")
if (P2, 1031) in installable:
    german = installable[(P2, 1031)]
    check(german["fileName"] == "kb5001002-x64_DEU.exe", f"German file name: {german['fileName']}")
    check(german["download"]["url"].endswith("kb5001002-x64_DEU.exe") and german["download"]["size"] == 204900,
          f"German download: {german['download']}")

build_report = json.loads((work / "build.json").read_text())
packages = {pathlib.Path(p["package"]).name: p for p in build_report["packages"]}
check(set(packages) == {"server-01.zip", "workstation-01.zip", "workstation-02.zip"}, f"packages: {sorted(packages)}")
for name, package in packages.items():
    check(package.get("size", 0) > 0 and (work / "packages" / name).is_file(), f"package {name}: {package}")

# Vendor a's file is valid and vendor b's (untrusted root) is not; vendor i's file (trusted root) is
# valid for the vendor that trusts any root, not for the one that lists vendor a's names.
for name, expected in (("signatures.json", [True, False, True]), ("signatures-listed.json", [True, False])):
    if (work / name).exists():
        files = json.loads((work / name).read_text())["files"]
        check([entry["valid"] for entry in files] == expected, f"{name}: {files}")
    else:
        check(False, f"no signature check wrote {name}")

if (work / "inspect.json").exists():
    inspect = json.loads((work / "inspect.json").read_text())
    names = {part["name"] for part in inspect["parts"]}
    for expected in ("machineManifest.xml", "patchSpecifiers.xml", "coreDeploymentOptions.xml",
                     "nonCoreDeploymentOptions.xml", "kb5001001-x64.exe"):
        check(any(name.endswith(expected) for name in names), f"package part {expected} missing from {sorted(names)}")
    check(inspect["digests"] == "verified", "digests")
else:
    check(False, "no package was inspected")

interpreter = sorted(p.name for p in (work / "interpreter").iterdir()) if (work / "interpreter").is_dir() else []
check(len(interpreter) == 3, f"deploy interpreter files: {interpreter}")

if failures or run.returncode != 0:
    # The verdict and the end of the run come first: that is where the failing step is, and a long log
    # is often cut in the middle by whatever shows it.
    print(f"run-sample.sh exited with {run.returncode}; sample outputs differ from the sample data:\n  " +
          "\n  ".join(failures))
    print("last lines of the run:\n" + "\n".join(run.stdout.splitlines()[-60:]))
    sys.exit(1)
print(run.stdout)
print("sample outputs match the sample data")
