#!/usr/bin/env python3
"""Holds the three lists of the program's options equal: `tav --help`, the OPTIONS section of the
manual page (packaging/tav.1) and the option table of README.md. Each list is read into option name ->
argument name (None for an option without one); any option missing from a list, or shown there with
another argument, fails the check with the difference. An option written with an argument in the
prose of README.md or docs/ (`--site SITE`) must name the same argument.

    check_options.py SOURCE_DIR [TAV]

Without TAV (a build without the window) only the manual page and the README are compared.
"""

import re
import subprocess
import sys
from pathlib import Path


def help_options(tav):
    """--help prints a line '  --name=ARG   what it does' (or '  -h, --name ...') for each option."""
    shown = subprocess.run([tav, "--help"], capture_output=True, text=True, timeout=60, check=True).stdout
    options = {}
    for line in shown.splitlines():
        found = re.match(r"^\s+(?:-\w, )?(--[a-z][a-z-]*)(?:=(\S+))?(?:\s|$)", line)
        if found:
            options[found.group(1)] = found.group(2)
    return options


def manual_options(text):
    """In OPTIONS, each option is a .TP entry whose tag is '.B \\-\\-name' or '.BI \\-\\-name " ARG"'."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", text, re.S | re.M)
    if not section:
        raise SystemExit("packaging/tav.1 has no OPTIONS section")
    options = {}
    lines = section.group(1).splitlines()
    for tag_line, tag in zip(lines, lines[1:]):
        if tag_line != ".TP":
            continue
        found = re.match(r'^\.BI? ((?:\\-)+[a-z\\-]+)(?: "\s*(\S+)")?$', tag)
        if not found:
            raise SystemExit(f"packaging/tav.1: an option's tag that is not an option: {tag!r}")
        options[found.group(1).replace("\\-", "-")] = found.group(2)
    return options


def readme_options(text):
    """Under '## Options', each row of the table starts with the option in backticks: `--name ARG`."""
    section = re.search(r"^## Options\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        raise SystemExit("README.md has no Options section")
    options = {}
    for row in section.group(1).splitlines():
        found = re.match(r"^\| `(--[a-z][a-z-]*)(?: ([A-Z]+))?` \|", row)
        if found:
            options[found.group(1)] = found.group(2)
    return options


def argument_mentions(source, known):
    """Every `--name ARG` in the docs' prose names an option of the README's table with its argument."""
    said = []
    for page in [source / "README.md", *sorted((source / "docs").glob("*.md"))]:
        for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
            for name, argument in re.findall(r"`(--[a-z][a-z-]*) ([A-Z]+)`", line):
                if name in known and known[name] != argument:
                    said.append(f"{page.relative_to(source)}:{number}: {name} {argument}, "
                                f"but the option's argument is {known[name] or '(none)'}")
    return said


def differences(lists):
    """The lines that say where the lists differ, empty when they agree."""
    said = []
    names = sorted(set().union(*(options.keys() for options in lists.values())))
    for name in names:
        seen = {where: options.get(name, "(missing)") for where, options in lists.items()}
        if len(set(seen.values())) > 1:
            shown = (f"{where} {arg or '(no argument)'}" for where, arg in seen.items())
            said.append(f"{name}: " + ", ".join(shown))
    return said


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    source = Path(sys.argv[1])
    lists = {
        "tav.1": manual_options((source / "packaging/tav.1").read_text(encoding="utf-8")),
        "README.md": readme_options((source / "README.md").read_text(encoding="utf-8")),
    }
    if len(sys.argv) == 3:
        lists["--help"] = help_options(sys.argv[2])
    for where, options in lists.items():
        if not options:
            raise SystemExit(f"{where}: no options found")
    said = differences(lists) + argument_mentions(source, lists["README.md"])
    if said:
        print("The option lists differ:\n  " + "\n  ".join(said))
        return 1
    print(f"{len(lists['tav.1'])} options agree in " + ", ".join(lists))
    return 0


if __name__ == "__main__":
    sys.exit(main())
