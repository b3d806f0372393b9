#!/usr/bin/env python3
"""Keeps the layers of the project: every #include of a source file must name a header of a folder that
the file's folder may use, and the plain folders include no toolkit header (GTK, GLib, WebKit and what
comes with them). Prints each forbidden include as file:line and ends with status 1 when there is one.

Usage: check_layers.py [PROJECT_ROOT]
"""

import os
import re
import sys

PLAIN = ("options", "user_files", "pages", "run", "tracking")
PRODUCT = PLAIN + ("platform", "process", "engine", "app")
EVERYTHING = PRODUCT + ("tests", "bench")

# The arrows allowed between folders: a file of the folder on the left may include headers of the
# folders on the right. The most specific folder of a file decides (tests/unit before tests).
ALLOWED = {
    "options": ("options",),
    "user_files": ("user_files",),
    "pages": ("pages",),
    "run": ("run", "options", "pages", "user_files"),
    "tracking": ("tracking", "run"),
    "platform": ("platform", "run"),
    "process": ("process", "platform"),
    "engine": ("engine", "tracking", "process", "platform") + PLAIN,
    "app": PRODUCT,
    "tests/unit": PLAIN + ("tests/unit",),
    "tests/fuzz": PLAIN + ("tests/fuzz",),
    "tests": EVERYTHING,
    "bench": EVERYTHING,
}

# Folders whose code must build and run without a display, so without any toolkit header.
NO_TOOLKIT = PLAIN + ("tests/unit", "tests/fuzz")
TOOLKIT_HEADER = re.compile(
    r"^(gtk|gtkmm|gdk|gdkmm|glib|glibmm|gio|giomm|gobject|webkit|jsc|libsoup|sigc\+\+|pango|pangomm|"
    r"cairo|cairomm|X11|epoxy)[-./0-9]"
)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def folder_of(path):
    """The most specific folder of ALLOWED that holds `path` (relative to the root), or None."""
    best = None
    for folder in ALLOWED:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def resolve(root, source, name):
    """The project path that a quoted include names: beside the including file first, then from the
    root, as the compiler looks. None when it names no file of the project."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), name))
    if os.path.isfile(os.path.join(root, beside)) and not beside.startswith(".."):
        return beside
    if os.path.isfile(os.path.join(root, name)):
        return os.path.normpath(name)
    return None


def check_file(root, path):
    problems = []
    folder = folder_of(path)
    allowed = ALLOWED[folder]
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = f"{path}:{number}"
            if kind == "<":
                if folder in NO_TOOLKIT and TOOLKIT_HEADER.match(name):
                    problems.append(f"{where}: includes the toolkit header <{name}>: {folder}/ is plain C++")
                continue
            target = resolve(root, path, name)
            if target is None:
                problems.append(f'{where}: includes "{name}", which is no file of the project')
                continue
            target_folder = folder_of(target)
            if target_folder is None or not (
                target_folder in allowed or any(target == f or target.startswith(f + "/") for f in allowed)
            ):
                may = ", ".join(f + "/" for f in sorted(allowed))
                problems.append(f'{where}: includes "{target}": {folder}/ may include only {may}')
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
    problems = []
    checked = 0
    for top in EVERYTHING:
        for directory, folders, files in os.walk(os.path.join(root, top)):
            folders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                problems += check_file(root, path)
                checked += 1
    if checked == 0:
        print(f"check_layers: no source file under {root}", file=sys.stderr)
        return 1
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} forbidden include(s) in {checked} files", file=sys.stderr)
        return 1
    print(f"check_layers: {checked} files keep their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
