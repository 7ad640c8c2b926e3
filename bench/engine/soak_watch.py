#!/usr/bin/env python3
"""Runs a soak batch, kills one of its browsers now and then, and watches it.

    soak_watch.py RESULT.json REPORT.jsonl KILL_EVERY -- COMMAND [ARG...]

Starts the command (pageloom-batch writing REPORT.jsonl) and, once a second,
samples the summed resident memory of its whole process tree (the program,
its browsers and their helpers). Every KILL_EVERY seconds it kills one of the
program's browsers with SIGKILL, as a crash would end it: a browser process
of the program's that has run for at least ten seconds, chosen at random
(only the browser itself; its helpers are left to the program). Every 500
finished pages it prints a line. The monitor collects orphans, so processes
whose parent dies stay in the tree; what is still alive two seconds after the
command ended is counted as left over, then killed.

RESULT.json gets: seconds, exit, kills, leftover (names) and samples
([seconds, KiB] pairs).
"""

import ctypes
import json
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "peers"))
from treemon import PR_SET_CHILD_SUBREAPER, descendants, process_table, rss_kib  # noqa: E402

MIN_AGE = 10


def uptime():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


def lines(path):
    try:
        with open(path, "rb") as f:
            return sum(1 for _ in f)
    except OSError:
        return 0


def reap(keep):
    """Collects ended orphans handed to the monitor, never the command
    itself, whose status belongs to subprocess."""
    while True:
        try:
            info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return
        if info is None or info.si_pid == keep:
            return
        os.waitpid(info.si_pid, os.WNOHANG)


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.exit(__doc__)
    result_path, report, every = sys.argv[1], sys.argv[2], float(sys.argv[3])
    command = sys.argv[5:]
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    me = os.getpid()
    rnd = random.Random(1)
    start = time.monotonic()
    child = subprocess.Popen(command)
    samples, kills, mark, next_kill = [], 0, 500, every
    status = None
    print(f"{'pages':>6} {'minutes':>8} {'tree MiB':>9} {'kills':>6}", flush=True)
    while status is None:
        now = time.monotonic() - start
        table = process_table()
        tree = descendants(me, table)
        samples.append([round(now, 1), sum(rss_kib(pid) for pid in tree)])
        if now >= next_kill:
            next_kill += every
            up = uptime()
            browsers = [pid for pid, row in table.items()
                        if row[0] == child.pid and row[3] == pid and up - row[4] >= MIN_AGE]
            if browsers:
                victim = rnd.choice(sorted(browsers))
                try:
                    os.kill(victim, signal.SIGKILL)
                    kills += 1
                except ProcessLookupError:
                    pass
        done = lines(report)
        if done >= mark:
            print(f"{done:>6} {now / 60:>8.1f} {samples[-1][1] / 1024:>9.0f} {kills:>6}", flush=True)
            mark += 500
        reap(child.pid)
        try:
            status = child.wait(timeout=1)
        except subprocess.TimeoutExpired:
            pass
    seconds = time.monotonic() - start
    deadline = time.monotonic() + 2
    while True:
        reap(None)
        table = process_table()
        left = [pid for pid in descendants(me, table) if table[pid][2] != "Z"]
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    leftover = sorted(table[pid][1] for pid in left)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    time.sleep(0.2)
    reap(None)
    with open(result_path, "w") as f:
        json.dump({"seconds": round(seconds, 1), "exit": status, "kills": kills, "leftover": leftover,
                   "samples": samples}, f)
        f.write("\n")


if __name__ == "__main__":
    main()
