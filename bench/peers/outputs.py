#!/usr/bin/env python3
"""Checks what one batch run wrote.

    outputs.py JOBS OUTDIR [REPORT]

JOBS has one "identifier<TAB>url" a line. A page counts as converted when
OUTDIR/identifier.png is a complete PNG file: an independent reader
(Pillow) finds every chunk with its checksum up to the end. The pixels are
decoded later, by the comparison of the pictures. When a REPORT of the batch program is given (one JSON
object per task and line with "input", "status" and "file"), the files it
names are first moved to OUTDIR/identifier.png, so every tool's pictures can
be compared by name afterwards.

Prints one JSON object: ok (how many pages were converted) and failed (the
identifiers of the others, with the reason).
"""

import json
import os
import sys
from pathlib import Path

from PIL import Image

# The tallest pages give 1024 x 30000 pixels and more; these are our own
# files, not untrusted input.
Image.MAX_IMAGE_PIXELS = None


def read_jobs(path):
    jobs = []
    for line in Path(path).read_text().splitlines():
        if line.strip():
            ident, url = line.split("\t")
            jobs.append((ident, url))
    return jobs


def adopt_report(jobs, outdir, report):
    """Renames the files of a batch report to the pages' identifiers and
    returns the reasons of the tasks that did not complete."""
    by_url = {url: ident for ident, url in jobs}
    reasons = {}
    try:
        lines = Path(report).read_text().splitlines()
    except OSError as e:
        return {ident: f"no report ({e.strerror})" for ident, _ in jobs}
    for line in lines:
        try:
            task = json.loads(line)
        except ValueError:
            continue
        ident = by_url.get(task.get("input"))
        if ident is None:
            continue
        if task.get("status") != "completed":
            reasons[ident] = f"status {task.get('status')}"
            continue
        src = task.get("file") or ""
        dest = outdir / f"{ident}.png"
        if src and os.path.isfile(src) and Path(src).resolve() != dest.resolve():
            os.replace(src, dest)
    return reasons


def check_png(path):
    """None when the file is a complete PNG, otherwise why not."""
    if not path.is_file():
        return "no file"
    try:
        with Image.open(path) as im:
            if im.format != "PNG":
                return f"not a PNG ({im.format})"
            # Reads every chunk up to IEND and checks its CRC: a file cut
            # short or written over fails here.
            im.verify()
    except Exception as e:  # Pillow raises many kinds for bad files.
        return f"unreadable ({e})"
    return None


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    jobs = read_jobs(sys.argv[1])
    outdir = Path(sys.argv[2])
    reasons = adopt_report(jobs, outdir, sys.argv[3]) if len(sys.argv) == 4 else {}
    failed = {}
    for ident, _ in jobs:
        why = check_png(outdir / f"{ident}.png")
        if why:
            failed[ident] = reasons.get(ident, why)
    print(json.dumps({"ok": len(jobs) - len(failed), "failed": failed}))


if __name__ == "__main__":
    main()
