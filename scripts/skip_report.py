#!/usr/bin/env python3
"""Lists every skipped test of the given builds, with its reason, from GoogleTest's XML reports.

Usage: skip_report.py <build folder>...   (say, build/linux build/win64)

Each test run writes its report under <build>/test-reports/ (cmake/TalvexPackage.cmake): one file
per case on linux, one per binary under Wine, where ctest sees a single entry and no skips at all.
Prints one line per skipped case, "  <build> <Suite.Case>: <reason>", or that nothing was skipped.

With TALVEX_CI=1 (set by .ci/run), a skip whose reason starts with "missing peer: " or
"missing tool: " (tests/support/missing_peer.hpp) fails the run: CI's set-up installs every peer
program and tool, so such a skip means a test silently stopped running there.

Exit status: 0; 1 under CI when a missing peer or tool was skipped; 2 on bad usage.
"""

import os
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

MISSING_PREFIXES = ("missing peer: ", "missing tool: ")


def reason_of(skipped):
    """The message the test gave, without GoogleTest's "file:line" and "Skipped" lines before it."""
    text = skipped.text or skipped.get("message") or ""
    lines = [line for line in text.splitlines() if line.strip()]
    if lines and ":" in lines[0] and lines[0].rsplit(":", 1)[-1].isdigit():
        lines = lines[1:]
    if lines and lines[0] == "Skipped":
        lines = lines[1:]
    return " / ".join(lines) if lines else "(no reason given)"


def skips_in(report):
    """(Suite.Case, reason) for each skipped case of one report file."""
    try:
        root = ET.parse(report).getroot()
    except (ET.ParseError, OSError) as error:
        print(f"skip_report: cannot read {report}: {error}", file=sys.stderr)
        return []
    found = []
    for case in root.iter("testcase"):
        skipped = case.find("skipped")
        if skipped is None:
            continue
        found.append((f"{case.get('classname')}.{case.get('name')}", reason_of(skipped)))
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    ci = os.environ.get("TALVEX_CI", "") not in ("", "0")
    rows = []
    for build in argv[1:]:
        reports = Path(build) / "test-reports"
        if not reports.is_dir():
            continue
        for report in sorted(reports.rglob("*.xml")):
            rows += [(Path(build).name, name, reason) for name, reason in skips_in(report)]
    rows.sort()

    print("==> skipped tests")
    if not rows:
        print("    none")
    for build, name, reason in rows:
        print(f"    {build} {name}: {reason}")

    missing = [row for row in rows if row[2].startswith(MISSING_PREFIXES)]
    if ci and missing:
        print(f"==> {len(missing)} skipped for a missing peer or tool, which CI's set-up installs: failing the run")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
