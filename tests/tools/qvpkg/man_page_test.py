#!/usr/bin/env python3
"""Keeps qvpkg(1) true to the program: every command that qvpkg's help lists has a subsection of the
manual page, every option an entry (the program's own under OPTIONS, a command's in its subsection
or in one its text names, such as "Initialisation options"), and groff renders the page without a
warning.

Usage: man_page_test.py BUILD_DIR
"""
import pathlib
import re
import subprocess
import sys

import qvpkg_help

build = pathlib.Path(sys.argv[1])
page = build / "tools" / "qvpkg.1"
failures = []


def plain(roff):
    """A line of the page without its macro name, font changes, quotes and escaped hyphens."""
    text = re.sub(r"^\.\w+\s*", "", roff)
    text = re.sub(r"\\f[BIRP]|\\&|\\c", "", text).replace("\\-", "-")
    return text.replace('"', "")


# Headings (.SH and .SS) with their body lines and the tags of their .TP entries.
sections, lines = [], page.read_text().splitlines()
for i, line in enumerate(lines):
    if line.startswith((".SH ", ".SS ")):
        sections.append({"title": plain(line).strip(), "body": [], "tags": set()})
    elif sections:
        sections[-1]["body"].append(plain(line))
        if lines[i - 1] == ".TP":
            sections[-1]["tags"].update(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", plain(line)))
by_title = {section["title"]: section for section in sections}


def documented(title):
    """The options with an entry under `title` or under a heading its text names."""
    section = by_title[title]
    body = " ".join(section["body"])
    tags = set(section["tags"])
    for other in sections:
        if other is not section and other["title"] in body:
            tags |= other["tags"]
    return tags


for command, options in qvpkg_help.commands(build / "tools" / "qvpkg").items():
    title = command or "OPTIONS"
    if title not in by_title:
        failures.append(f"no subsection for the command \"{command}\"" if command else "no OPTIONS section")
        continue
    missing = sorted(options - documented(title))
    if missing:
        failures.append(f"{title}: no manual entry for {', '.join(missing)}")

# groff names every problem it meets (an unknown macro, a bad escape, a line it cannot break) with -ww.
render = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", str(page)], capture_output=True, text=True)
if render.returncode != 0 or render.stderr:
    failures.append(f"groff exited with {render.returncode}:\n{render.stderr}")

if failures:
    print("qvpkg(1) is out of step with the program:\n  " + "\n  ".join(failures))
    sys.exit(1)
print(f"qvpkg(1) documents every command and option of {len(sections)} sections and renders cleanly")
