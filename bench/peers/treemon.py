#!/usr/bin/env python3
"""Runs one batch command and measures it.

    treemon.py RESULT.json LIMIT_SECONDS -- COMMAND [ARG...]

Measures the wall time of the command and the peak of the summed resident
memory of its whole process tree, sampled every 100 ms from /proc. The
monitor makes itself a child subreaper, so processes whose parent dies (a
browser's helpers, a daemonised child) stay in the tree and keep counting.
Processes still alive two seconds after the command has ended are counted
as left over, then killed, so the next measurement starts clean. A command still running
after LIMIT_SECONDS is killed with its tree.

The result file holds one JSON object: seconds, exit, peak_rss_kib, samples,
cpu_seconds (user and system time of every process of the tree that was
waited for), other_cpu (the share of the machine's CPU time, in percent,
that went to processes outside the tree during the run, the page server
included: other work on the machine skews every figure), leftover (the names
of the processes left behind) and killed (true when the limit was reached).
"""

import ctypes
import json
import os
import resource
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
TICKS = os.sysconf("SC_CLK_TCK")
INTERVAL = 0.1


def process_table():
    """Every process as pid -> (parent pid, name, state, process group,
    start in seconds after the boot)."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        # The name sits in parentheses and may itself hold spaces or ")".
        close = stat.rfind(")")
        fields = stat[close + 2:].split()
        table[int(entry)] = (int(fields[1]), stat[stat.find("(") + 1:close], fields[0], int(fields[2]),
                             int(fields[19]) / TICKS)
    return table


def descendants(root, table):
    children = {}
    for pid, (ppid, *_) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * PAGE_KIB
    except (OSError, IndexError, ValueError):
        return 0


def busy_seconds():
    """CPU time the whole machine has spent busy since boot."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    # user nice system idle iowait irq softirq steal: all but idle and iowait.
    busy = sum(fields[:8]) - fields[3] - fields[4]
    return busy / os.sysconf("SC_CLK_TCK")


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def reap_orphans(me, keep, table):
    """Collects ended orphans that were handed to us, but never the command
    itself, whose exit status belongs to subprocess."""
    for pid, (ppid, _, state, *_) in table.items():
        if ppid == me and state == "Z" and pid != keep:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def reap():
    """Collects every ended child once the command is done."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit(__doc__)
    result_path, limit, command = sys.argv[1], float(sys.argv[2]), sys.argv[4:]
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    me = os.getpid()

    def interrupted(*_):
        kill_all(descendants(me, process_table()))
        reap()
        sys.exit(130)

    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)

    busy_before = busy_seconds()
    start = time.monotonic()
    child = subprocess.Popen(command, start_new_session=True)
    peak = samples = 0
    killed = False
    status = None
    while status is None:
        table = process_table()
        tree = descendants(me, table)
        peak = max(peak, sum(rss_kib(pid) for pid in tree))
        samples += 1
        reap_orphans(me, child.pid, table)
        if time.monotonic() - start > limit and not killed:
            kill_all(tree)
            killed = True
        try:
            status = child.wait(timeout=INTERVAL)
        except subprocess.TimeoutExpired:
            pass
    seconds = time.monotonic() - start

    # A browser's helpers may need a moment to follow it out.
    deadline = time.monotonic() + 2
    while True:
        reap()
        table = process_table()
        left = [pid for pid in descendants(me, table) if table[pid][2] != "Z"]
        if not left or time.monotonic() > deadline:
            break
        time.sleep(INTERVAL)
    leftover = sorted(table[pid][1] for pid in left)
    kill_all(left)
    time.sleep(0.2)
    reap()
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    tree_cpu = usage.ru_utime + usage.ru_stime
    mine = resource.getrusage(resource.RUSAGE_SELF)
    other = busy_seconds() - busy_before - tree_cpu - (mine.ru_utime + mine.ru_stime)
    other_share = max(0.0, 100.0 * other / (seconds * os.cpu_count()))

    with open(result_path, "w") as f:
        json.dump({"seconds": round(seconds, 3), "exit": status, "peak_rss_kib": peak, "samples": samples,
                   "cpu_seconds": round(tree_cpu, 2), "other_cpu": round(other_share, 1),
                   "leftover": leftover, "killed": killed}, f)
        f.write("\n")


if __name__ == "__main__":
    main()
