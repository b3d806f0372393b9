#!/usr/bin/env python3
"""The layer check on small project trees, each of which keeps or breaks one rule."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


class CheckLayersTest(unittest.TestCase):
    def check(self, files):
        """The problems that the check finds in a tree of `files` ({path: text})."""
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as source:
                    source.write(text)
            problems, _ = check_layers.check_tree(root)
            return problems

    def test_a_tree_that_keeps_every_rule_has_no_problem(self):
        self.assertEqual(
            self.check({
                "user_files/a.h": "#pragma once\n",
                "user_files/a.cpp": '#include "user_files/a.h"\n',
                "run/b.h": '#include "user_files/a.h"\n',
                "run/b.cpp": '#include "run/b.h"\n#include "user_files/a.h"\n',
                "app/c.cpp": "#include <gtkmm.h>\n#include \"run/b.h\"\n",
            }),
            [],
        )

    def test_refuses_module_cycles(self):
        cases = {
            "two modules, closed in a .cpp": {
                "run/a.h": '#include "run/b.h"\n',
                "run/b.h": "#pragma once\n",
                "run/b.cpp": '#include "run/b.h"\n#include "run/a.h"\n',
            },
            "three modules across folders": {
                "tests/a.h": '#include "tests/b.h"\n',
                "tests/b.h": '#include "bench/c.h"\n',
                "bench/c.h": "",
                "bench/c.cpp": '#include "tests/a.h"\n',
            },
        }
        expected = {
            "two modules, closed in a .cpp": ["module cycle: run/a -> run/b -> run/a (includes at run/a.h:1, run/b.cpp:2)"],
            "three modules across folders": [
                "module cycle: bench/c -> tests/a -> tests/b -> bench/c "
                "(includes at bench/c.cpp:1, tests/a.h:1, tests/b.h:1)"
            ],
        }
        for name, files in cases.items():
            with self.subTest(name):
                self.assertEqual(self.check(files), expected[name])

    def test_refuses_includes_against_the_layers(self):
        cases = {
            "options may not use run": ({"options/a.h": '#include "run/b.h"\n', "run/b.h": ""}, "options/a.h:1"),
            "run may not use the engine": ({"run/a.cpp": '#include "engine/b.h"\n', "engine/b.h": ""}, "run/a.cpp:1"),
            "tracking is plain": ({"tracking/a.h": "#include <webkit/webkit.h>\n"}, "tracking/a.h:1"),
            "unit tests are plain": ({"tests/unit/a.cpp": "#include <glib.h>\n"}, "tests/unit/a.cpp:1"),
            "no such file": ({"app/a.cpp": '#include "app/missing.h"\n'}, "app/a.cpp:1"),
        }
        for name, (files, where) in cases.items():
            with self.subTest(name):
                problems = self.check(files)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(where + ": "), problems)


if __name__ == "__main__":
    unittest.main()
