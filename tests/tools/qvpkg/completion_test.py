#!/usr/bin/env python3
"""Runs qvpkg's bash completion as bash runs it (the file sourced, COMP_WORDS and COMP_CWORD set,
the completion function called) for commands, subcommands, option values and paths, and checks
that every option qvpkg's help lists for a command is offered for that command.

Usage: completion_test.py SOURCE_DIR BUILD_DIR
"""
import pathlib
import subprocess
import sys
import tempfile

import qvpkg_help

source, build = map(pathlib.Path, sys.argv[1:3])
script = source / "tools" / "qvpkg" / "completion" / "qvpkg.bash"
failures = []

# Prints what the completion offers for the words given, the last being the one under the cursor,
# one per line.
DRIVER = """
source "$1"
shift
[ "$(complete -p qvpkg)" = "complete -F _qvpkg qvpkg" ] || { echo "qvpkg is not completed by _qvpkg" >&2; exit 1; }
COMP_WORDS=(qvpkg "$@")
COMP_CWORD=$#
_qvpkg
printf '%s\\n' "${COMPREPLY[@]}"
"""


def offered(*words):
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER, "bash", str(script), *words],
                         capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        failures.append(f"qvpkg {' '.join(words)}<TAB>: bash exited with {run.returncode}: {run.stderr}")
    return [line for line in run.stdout.splitlines() if line]


help_commands = qvpkg_help.commands(build / "tools" / "qvpkg")
top_level = {path.split()[0] for path in help_commands if path}

with tempfile.TemporaryDirectory() as scratch:
    folder = pathlib.Path(scratch)
    (folder / "requests").mkdir()
    (folder / "request.json").write_text("{}")
    (folder / "readme.txt").write_text("")
    cases = [
        # (words, what must be offered exactly)
        (("",), top_level),
        (("b",), {"build"}),
        (("ch",), {"check-signature"}),
        (("--json", "-q", "in"), {"inspect"}),
        (("--trace-level", "8", "p"), {"patches"}),
        (("catalog", ""), {"make", "synth"}),
        (("catalog", "s"), {"synth"}),
        (("build", "--req"), {"--request", "--requests"}),
        (("catalog", "make", "d.json", "--sig", ""), {"p7s", "bin"}),
        (("build", "--patch", ""), set()),
        (("build", "--vendor-files", f"{folder}/"), {f"{folder}/requests"}),
        (("build", "--request", f"{folder}/req"), {f"{folder}/request.json", f"{folder}/requests"}),
        (("build", "--out", "=", f"{folder}/rea"), {f"{folder}/readme.txt"}),
        (("inspect", f"{folder}/rea"), {f"{folder}/readme.txt"}),
        (("check-signature", "--catalog", "c.zip", f"{folder}/rea"), {f"{folder}/readme.txt"}),
    ]
    for words, expected in cases:
        got = set(offered(*words))
        if got != set(expected):
            failures.append(f"qvpkg {' '.join(words)}<TAB>: offered {sorted(got)}, expected {sorted(expected)}")

# Every option the help lists, for its command, after the command; the program's own options
# everywhere, since they may follow the command too.
for path, options in help_commands.items():
    got = set(offered(*path.split(), "-"))
    missing = sorted((options | help_commands[""]) - got)
    if missing:
        failures.append(f"qvpkg {path} -<TAB>: {', '.join(missing)} not offered")

if failures:
    print("the bash completion is out of step with qvpkg:\n  " + "\n  ".join(failures))
    sys.exit(1)
print(f"the bash completion offers the {len(help_commands)} commands' options and the values checked")
