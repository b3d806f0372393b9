#!/usr/bin/env python3
"""Keeps the layers of the project: every #include of a source file must name a header of a folder that
the file's folder may use, the plain folders include no toolkit header (GTK, GLib, WebKit and what
comes with them), and no module depends on itself through others (a module is a .h with its .cpp; it
depends on each module whose header either file includes). Prints each forbidden include as file:line
and each cycle with the includes that close it, and ends with status 1 when there is one.

Usage: check_layers.py [PROJECT_ROOT]
"""

import os
import re
import sys

PLAIN = ("timing", "options", "user_files", "pages", "run", "tracking")
PRODUCT = PLAIN + ("platform", "process", "engine", "app")
EVERYTHING = PRODUCT + ("tests", "bench")

# The arrows allowed between folders: a file of the folder on the left may include headers of the
# folders on the right. The most specific folder of a file decides (tests/unit before tests).
ALLOWED = {
    "timing": ("timing",),
    "options": ("options", "timing"),
    "user_files": ("user_files",),
    "pages": ("pages", "timing"),
    "run": ("run", "timing", "pages", "user_files"),
    "tracking": PLAIN,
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


def module_of(path):
    """The module of a source file: its path without the suffix, so that a.h and a.cpp are one."""
    return os.path.splitext(path)[0]


def check_file(root, path, dependencies):
    """The forbidden includes of `path`; records in `dependencies` each module that it includes, as
    {module: {included module: "file:line"}}."""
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
            if module_of(target) != module_of(path):
                dependencies.setdefault(module_of(path), {}).setdefault(module_of(target), where)
            target_folder = folder_of(target)
            if target_folder is None or not (
                target_folder in allowed or any(target == f or target.startswith(f + "/") for f in allowed)
            ):
                may = ", ".join(f + "/" for f in sorted(allowed))
                problems.append(f'{where}: includes "{target}": {folder}/ may include only {may}')
    return problems


def strongly_connected(dependencies):
    """The groups of modules that reach each other (Tarjan's algorithm), each with more than one module,
    sorted."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(module):
        index[module] = low[module] = len(index)
        stack.append(module)
        on_stack.add(module)
        for used in sorted(dependencies.get(module, {})):
            if used not in index:
                visit(used)
                low[module] = min(low[module], low[used])
            elif used in on_stack:
                low[module] = min(low[module], index[used])
        if low[module] == index[module]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == module:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for module in sorted(dependencies):
        if module not in index:
            visit(module)
    return sorted(groups)


def cycle_through(group, dependencies):
    """One cycle inside `group` from its first module back to it, as a list of modules."""
    start = group[0]
    members = set(group)
    path, seen = [start], {start}

    def walk(module):
        for used in sorted(dependencies.get(module, {})):
            if used == start:
                return True
            if used in members and used not in seen:
                seen.add(used)
                path.append(used)
                if walk(used):
                    return True
                path.pop()
        return False

    walk(start)
    return path + [start]


def cycle_problems(dependencies):
    problems = []
    for group in strongly_connected(dependencies):
        cycle = cycle_through(group, dependencies)
        steps = ", ".join(dependencies[a][b] for a, b in zip(cycle, cycle[1:]))
        problems.append(f"module cycle: {' -> '.join(cycle)} (includes at {steps})")
    return problems


def check_tree(root):
    """The problems of the project at `root` and the number of source files checked."""
    problems = []
    dependencies = {}
    checked = 0
    for top in EVERYTHING:
        for directory, folders, files in os.walk(os.path.join(root, top)):
            folders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                problems += check_file(root, path, dependencies)
                checked += 1
    problems += cycle_problems(dependencies)
    return problems, checked


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
    problems, checked = check_tree(root)
    if checked == 0:
        print(f"check_layers: no source file under {root}", file=sys.stderr)
        return 1
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} forbidden include(s) or cycle(s) in {checked} files", file=sys.stderr)
        return 1
    print(f"check_layers: {checked} files keep their layers, no module cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
