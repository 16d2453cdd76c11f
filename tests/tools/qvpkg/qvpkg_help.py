"""The commands and options that qvpkg itself lists, read from its help, for the tests that keep the
manual page and the bash completion in step with the program."""
import re
import subprocess

# Options every command's help lists; the manual page and the completion treat them as global.
HELP_OPTIONS = {"-h", "--help", "--help-all"}


def _parse(text):
    """{command: [options]} from one help text: "" for the program (or the command whose --help this
    is), each command of a --help-all listing by name, and the nested subcommands as "parent child"
    with no options (their help is separate)."""
    options = {"": []}
    current, block, listing_commands = "", None, False
    for line in text.splitlines():
        stripped = line.strip()
        indent = len(line) - len(line.lstrip())
        if stripped in ("Options:", "Positionals:", "Subcommands:"):
            block = stripped[:-1]
            listing_commands = listing_commands or (block == "Subcommands" and indent == 0)
            continue
        if listing_commands and indent == 0 and re.fullmatch(r"[a-z][\w-]*", stripped):
            current, block = stripped, None
            options[current] = []
        elif block == "Subcommands" and indent > 0 and stripped:
            options[f"{current} {stripped.split()[0]}".strip()] = []
        elif block == "Options" and stripped.startswith("-"):
            options[current].extend(stripped.split()[0].split(","))
    return options


def commands(qvpkg):
    """{command path: set of options}: "" holds the program's own options, "build" the options of
    build, "catalog make" those of a subcommand. A command that only groups subcommands ("catalog")
    is left out; its subcommands stand for it."""
    listing = _parse(subprocess.run([qvpkg, "--help-all"], check=True, capture_output=True, text=True).stdout)
    result = {}
    for path, options in listing.items():
        if any(other.startswith(path + " ") for other in listing if path):
            continue
        if " " in path:
            help_text = subprocess.run([qvpkg, *path.split(), "--help"], check=True, capture_output=True,
                                       text=True).stdout
            options = _parse(help_text)[""]
        result[path] = set(options) - (HELP_OPTIONS if path else set())
    return result
