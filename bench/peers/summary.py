#!/usr/bin/env python3
"""Turns the measurements of the batch benchmark into lines and a table.

    summary.py line TOOL N ROUND DIR          one tab-separated line of a run
    summary.py progress LINE PAGES            that line for people
    summary.py table RUNS.tsv ALIKE.json REF "NS" PAGES

A run's speed is its converted pages per minute of wall time, start-up of
the tool included: pages that failed do not count, so a tool gains nothing
by giving up early. Speed is the median over the rounds; memory is the
highest peak of the tool's process tree in any round; failed is the most
pages that failed in one round.
"""

import json
import statistics
import sys
from pathlib import Path

FIELDS = ["tool", "n", "round", "seconds", "ok", "failed", "failed_pages", "peak_kib", "exit", "leftover",
          "killed", "cpu_seconds", "other_cpu"]


def line(tool, n, rnd, d):
    d = Path(d)
    m = json.loads((d / "measure.json").read_text())
    o = json.loads((d / "outputs.json").read_text())
    values = [tool, n, rnd, f"{m['seconds']:.3f}", str(o["ok"]), str(len(o["failed"])),
              ",".join(sorted(o["failed"])) or "-", str(m["peak_rss_kib"]), str(m["exit"]),
              ",".join(m["leftover"]) or "-", "yes" if m["killed"] else "no", f"{m['cpu_seconds']:.1f}",
              f"{m['other_cpu']:.1f}"]
    print("\t".join(values))


def parse(text):
    return dict(zip(FIELDS, text.rstrip("\n").split("\t")))


def per_minute(run):
    return int(run["ok"]) * 60.0 / max(float(run["seconds"]), 1e-9)


def progress(text, pages):
    r = parse(text)
    extra = ""
    if r["failed"] != "0":
        extra += f"  failed: {r['failed_pages']}"
    if r["leftover"] != "-":
        extra += f"  left running: {r['leftover']}"
    if r["killed"] == "yes":
        extra += "  (killed at the batch limit)"
    print(f"round {r['round']}  N={r['n']:<2} {r['tool']:<15} {r['ok']:>4}/{pages} pages "
          f"{float(r['seconds']):8.1f} s {per_minute(r):7.1f} pages/min "
          f"{int(r['peak_kib']) / 1024:8.0f} MiB {float(r['cpu_seconds']):7.1f} s CPU  others {r['other_cpu']}%{extra}")


def table(runs_path, alike_path, ref, ns, pages):
    runs = [parse(t) for t in Path(runs_path).read_text().splitlines() if t.strip()]
    try:
        alike = json.loads(Path(alike_path).read_text())
    except (OSError, ValueError):
        alike = {}
    tools = []
    for r in runs:
        if r["tool"] not in tools:
            tools.append(r["tool"])
    # The reference first, then the others in the order they ran.
    tools.sort(key=lambda t: t != ref)
    rows = {}
    for tool in tools:
        for n in ns.split():
            mine = [r for r in runs if r["tool"] == tool and r["n"] == n]
            if not mine:
                continue
            speeds = [per_minute(r) for r in mine]
            a = alike.get(f"{tool}/{n}", {})
            if tool == ref and n == ns.split()[0]:
                a = {}  # The reference itself.
            rows[(tool, n)] = {
                "speed": statistics.median(speeds),
                "low": min(speeds),
                "high": max(speeds),
                "peak": max(int(r["peak_kib"]) for r in mine) / 1024,
                "failed": max(int(r["failed"]) for r in mine),
                "others": statistics.median(float(r["other_cpu"]) for r in mine),
                "cpu": statistics.median(float(r["cpu_seconds"]) / max(int(r["ok"]), 1) for r in mine),
                "alike": f"{a['matched']}/{a['compared']}" if a else ("ref" if tool == ref else "-"),
                "leftover": sorted({p for r in mine if r["leftover"] != "-" for p in r["leftover"].split(",")}),
                "failed_pages": sorted({p for r in mine if r["failed_pages"] != "-"
                                        for p in r["failed_pages"].split(",")}),
            }
    head = (f"{'tool':<15} {'N':>2} {'pages/min':>9} {'(min-max)':>13} {'CPU s/page':>10} {'peak MiB':>9} {'failed':>6} "
            f"{'alike':>7} {'speed ratio':>11} {'memory ratio':>12} {'others %':>8}")
    print(f"Ratios against {ref} at the same N.")
    print(head)
    print("-" * len(head))
    for (tool, n), row in rows.items():
        base = rows.get((ref, n))
        speed_ratio = f"{row['speed'] / base['speed']:.2f}" if base and base["speed"] else "-"
        mem_ratio = f"{row['peak'] / base['peak']:.2f}" if base and base["peak"] else "-"
        spread = f"{row['low']:.1f}-{row['high']:.1f}"
        print(f"{tool:<15} {n:>2} {row['speed']:>9.1f} {spread:>13} {row['cpu']:>10.2f} {row['peak']:>9.0f} {row['failed']:>6} "
              f"{row['alike']:>7} {speed_ratio:>11} {mem_ratio:>12} {row['others']:>8.0f}")
    print()
    print(f"pages/min: converted pages per minute of wall time, median of the rounds (min-max); "
          f"CPU s/page: user and system time of the tool's processes per converted page (median); peak MiB: highest summed RSS of the tool's process tree; failed: most pages failed in a round "
          f"(of {pages}); alike: pictures of round 1 that match {ref}'s at N={ns.split()[0]} in size and "
          f"content; ratios: the tool's figure over {ref}'s at the same N; others %: share of the machine's CPU taken by "
          f"other processes during the runs (median).")
    notes = []
    for (tool, n), row in rows.items():
        if row["failed_pages"]:
            notes.append(f"{tool} N={n} failed: {', '.join(row['failed_pages'])}")
        if row["leftover"]:
            notes.append(f"{tool} N={n} left processes running: {', '.join(row['leftover'])}")
    others = [float(r["other_cpu"]) for r in runs]
    if others and max(others) > 5:
        notes.append(f"The machine was not idle: other processes took up to {max(others):.0f}% of its CPU "
                     f"during a run (median {statistics.median(others):.0f}%); that skews these figures.")
    for note in notes:
        print(note)
    if alike:
        print("Pictures not alike, with reasons: alike.json")


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "line" and len(args) == 4:
        line(*args)
    elif cmd == "progress" and len(args) == 2:
        progress(*args)
    elif cmd == "table" and len(args) == 5:
        table(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
