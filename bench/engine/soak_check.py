#!/usr/bin/env python3
"""Checks what a soak batch left and prints its figures.

    soak_check.py INPUTS.tsv REPORT.jsonl RESULT.json

INPUTS.tsv holds one input a line: "good" or "bad", a tab, the input as given
to the program. REPORT.jsonl is the program's report, RESULT.json what
soak_watch.py measured. Every completed line's PNG is read whole: each chunk's
CRC, the image data inflated to its end and of the size the header gives, the
end chunk last, and the header's size compared with the size the line
reports. Exits with 1 when a figure shows a fault: a lost input, a
duplicated line, an image that is broken or of another size, an innocent page
that did not complete, a process left over.
"""

import json
import multiprocessing
import os
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def check_png(job):
    """'whole' and the (width, height) of the header, or a reason."""
    path, width, height = job
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return f"unreadable: {e.strerror}", None
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "not a PNG", None
    at, header, inflate, ended = 8, None, zlib.decompressobj(), False
    size = 0
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(body) != length or len(crc) != 4:
            return "cut short", None
        if zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            return f"bad CRC in {kind.decode('latin-1')}", None
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            size += len(inflate.decompress(body))
        elif kind == b"IEND":
            ended = at + 12 + length == len(data)
            break
        at += 12 + length
    if not header or not ended:
        return "no header or no end", None
    w, h, depth, colour, _, _, interlace = header
    size += len(inflate.flush())
    row = (w * CHANNELS.get(colour, 4) * depth + 7) // 8 + 1
    if interlace or not inflate.eof or size != h * row:
        return "image data incomplete", (w, h)
    return ("whole" if (w, h) == (width, height) else "other size"), (w, h)


def main():
    inputs_path, report_path, result_path = sys.argv[1:4]
    kinds = {}
    with open(inputs_path, encoding="utf-8") as f:
        for line in f:
            kind, text = line.rstrip("\n").split("\t", 1)
            kinds[text] = kind
    seen, jobs, statuses, errors = {}, [], {}, {}
    with open(report_path, encoding="utf-8") as f:
        for line in f:
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            text = entry.get("input")
            seen[text] = seen.get(text, 0) + 1
            statuses[text] = entry.get("status")
            errors[text] = entry.get("error", "")
            if entry.get("status") == "completed" and entry.get("file"):
                jobs.append((entry["file"], entry.get("width"), entry.get("height")))
    with open(result_path, encoding="utf-8") as f:
        result = json.load(f)

    lost = [text for text in kinds if text not in seen]
    duplicated = sum(n - 1 for n in seen.values() if n > 1)
    with multiprocessing.Pool() as pool:
        checks = pool.map(check_png, jobs, chunksize=16)
    whole = sum(1 for verdict, _ in checks if verdict == "whole")
    readable = sum(1 for verdict, _ in checks if verdict in ("whole", "other size"))
    broken = [f"{job[0]}: {verdict}" for job, (verdict, _) in zip(jobs, checks)
              if verdict not in ("whole", "other size")]
    innocent = [text for text, kind in kinds.items()
                if kind == "good" and statuses.get(text) not in (None, "completed")]
    bad = [text for text, kind in kinds.items() if kind == "bad"]
    bad_failed = sum(1 for text in bad if statuses.get(text) not in (None, "completed"))

    seconds = result["seconds"]
    samples = result["samples"]
    quarter = seconds / 4
    first = max((kib for t, kib in samples if t < quarter), default=0) / 1024
    last = max((kib for t, kib in samples if t >= seconds - quarter), default=0) / 1024
    completed = sum(1 for s in statuses.values() if s == "completed")

    print(f"pages                {len(kinds)} ({len(kinds) - len(bad)} good, {len(bad)} bad inputs)")
    print(f"lost                 {len(lost)} (inputs without a report line)")
    print(f"duplicated lines     {duplicated}")
    print(f"images checked       {whole} whole and of the reported size, of {len(jobs)} completed"
          f" ({readable - whole} of another size, {len(broken)} broken)")
    print(f"innocent failed      {len(innocent)} (the bad inputs: {bad_failed} of {len(bad)} failed)")
    print(f"pages per minute     {completed * 60 / seconds:.1f} completed"
          f" ({len(seen) * 60 / seconds:.1f} finished) in {seconds / 60:.1f} min")
    change = (last - first) * 100 / first if first else 0
    print(f"peak memory MiB      {first:.0f} in the first quarter, {last:.0f} in the last"
          f" ({change:+.1f} %)")
    print(f"browsers killed      {result['kills']}")
    print(f"browsers left        {len(result['leftover'])} {' '.join(result['leftover'])}".rstrip())
    for text in lost[:5]:
        print(f"  lost: {text}")
    for text in innocent[:10]:
        print(f"  innocent failure: {text}: {statuses[text]} ({errors[text]})")
    for reason in broken[:10]:
        print(f"  broken: {reason}")
    faults = lost or duplicated or broken or whole != len(jobs) or innocent or result["leftover"]
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
