#!/usr/bin/env python3
"""Checks one site's report after the cluster test: read with Python's csv module, it starts with TAV's
header row, names only that site, and holds every target (each line of web.txt followed by the site)
exactly once as done (linked, mentioned or loaded). A failed row, or a page cut short by the end of a
run (`unchecked`, or `loaded` with a reason that starts with "not checked"), is allowed only for a target
that is done later: a requeue or a kill may land while any page is shown, and the resumed run asks that
page again. Prints what is wrong and exits 1, else prints a one-line summary.

    check_report.py REPORT WEB SITE"""

import csv
import os
import re
import sys

# The header row as the Slurm wrapper knows it (report_csv_test holds the wrapper's copy equal to the
# program's).
WRAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../cluster/slurm/tav-site")


def wrapper_header():
    with open(WRAPPER, encoding="utf-8") as f:
        for line in f:
            match = re.match(r"^readonly report_header='([^']*)'$", line.rstrip("\n"))
            if match:
                return match.group(1).split(",")
    sys.exit(f"check_report: {WRAPPER} sets no report_header")


HEADER = wrapper_header()
DONE = {"linked", "mentioned", "loaded"}


def outcome(row):
    """The row's outcome, a cut-short page's as unchecked whichever way the report spells it."""
    if row[5] == "loaded" and row[6].startswith("not checked"):
        return "unchecked"
    return row[5]


def main():
    report, web, site = sys.argv[1:4]
    with open(web, newline="", encoding="utf-8") as f:
        services = [line for line in f.read().replace("\r\n", "\r").split("\r") if line]
    targets = [service + site for service in services]
    with open(report, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    faults = []
    if not rows or rows[0] != HEADER:
        faults.append("the first row is not the header: %r" % (rows[:1],))
    rows = rows[1:]
    done = {}
    for number, row in enumerate(rows, 2):
        if len(row) != len(HEADER):
            faults.append("row %d has %d cells" % (number, len(row)))
            continue
        if row[1] != site:
            faults.append("row %d names the site %r" % (number, row[1]))
        if row[4] not in targets:
            faults.append("row %d has a target not in web.txt: %r" % (number, row[4]))
        if outcome(row) in DONE:
            if row[4] in done:
                faults.append("row %d: %s is done a second time (first in row %d)" %
                              (number, row[4], done[row[4]]))
            done.setdefault(row[4], number)
        elif outcome(row) not in ("failed", "unchecked") or any(
                r[4] == row[4] and outcome(r) in DONE for r in rows[:number - 2]):
            faults.append("row %d: %s is %s %s" % (number, row[4], row[5], row[6]))
    for target in targets:
        if target not in done:
            faults.append("%s is never done" % target)
    if faults:
        print("%s:\n  %s" % (report, "\n  ".join(faults)))
        sys.exit(1)
    print("%s: %d targets done once, %d rows" % (site, len(done), len(rows)))


if __name__ == "__main__":
    main()
