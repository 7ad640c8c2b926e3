#!/usr/bin/env python3
"""Runs a long batch and watches the browsers' memory.

    soak.py REPORT.jsonl EVERY -- COMMAND [ARG...]

Starts the command (pageloom-batch with --report REPORT.jsonl), samples the
summed resident memory of every process below it (the browsers and their
helpers) once a second, and after every EVERY finished pages prints the
highest sample since the last line, with the command's own resident memory,
threads and open files at that moment. Memory, threads or files that keep
climbing from line to line would be a leak; figures that level off (or drop
when a browser is replaced) are bounded. Exits with the command's status.
"""

import os
import subprocess
import sys
import time

PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            found.append(child)
            todo.append(child)
    return found


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/statm", encoding="ascii") as statm:
                total += int(statm.read().split()[1]) * PAGE_KIB
        except OSError:
            pass
    return total


def own_figures(pid):
    """Resident MiB, threads and open files of the process itself."""
    try:
        with open(f"/proc/{pid}/statm", encoding="ascii") as statm:
            rss = int(statm.read().split()[1]) * PAGE_KIB / 1024
        threads = len(os.listdir(f"/proc/{pid}/task"))
        files = len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return "", "", ""
    return f"{rss:.0f}", threads, files


def finished(report):
    try:
        with open(report, encoding="utf-8") as lines:
            return sum(1 for _ in lines)
    except OSError:
        return 0


def main():
    report, every = sys.argv[1], int(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    process = subprocess.Popen(command)
    mark, peak, start = every, 0, time.monotonic()
    print(f"{'pages':>6} {'seconds':>8} {'browsers MiB':>13} {'own MiB':>8} {'threads':>8} {'files':>6}")
    while process.poll() is None:
        peak = max(peak, rss_kib(descendants(process.pid)))
        done = finished(report)
        if done >= mark:
            rss, threads, files = own_figures(process.pid)
            print(f"{done:>6} {time.monotonic() - start:>8.0f} {peak / 1024:>13.0f} "
                  f"{rss:>8} {threads:>8} {files:>6}", flush=True)
            mark += every
            peak = 0
        time.sleep(1)
    print(f"{finished(report):>6} {time.monotonic() - start:>8.0f}   (done)")
    if process.returncode < 0 or process.returncode > 2:
        print(f"the batch program ended with status {process.returncode}", file=sys.stderr)
    sys.exit(process.returncode)


if __name__ == "__main__":
    main()
