#!/usr/bin/env python3
"""Median seconds of each phase over the completed tasks of a batch report.

    phases.py REPORT.jsonl

Prints one line: "open 0.25  load 0.08  settle 1.00 ..." (medians, seconds).
"""

import json
import statistics
import sys


def main():
    phases = {}
    with open(sys.argv[1], encoding="utf-8") as report:
        for line in report:
            task = json.loads(line)
            if task.get("status") != "completed":
                continue
            for name, seconds in task.get("phases", {}).items():
                phases.setdefault(name, []).append(seconds)
    print("  ".join(f"{name} {statistics.median(values):.2f}" for name, values in phases.items()))


if __name__ == "__main__":
    main()
