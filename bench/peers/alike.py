#!/usr/bin/env python3
"""Compares the pictures of several runs with those of a reference run.

    alike.py JOBS REFDIR RESULT.json LABEL=DIR [LABEL=DIR ...]

A faster tool that captures less must not pass for a faster tool, so each
picture is held against the reference picture of the same page:

- size: width and height each within SIZE_TOL pixels of the reference;
- content: both pictures are cut to their common area and averaged over
  cells of CELL x CELL pixels (the samples); a cell differs when one of its
  colour channels differs by more than CELL_TOL (of 255). The content is
  alike when in every band of BAND cell rows across the page at most
  BAD_BAND percent of the cells differ.

The cell averages absorb what may differ between two renderings of the same
page (anti-aliasing, a line or the whole page moved by a few pixels). Bands
rather than the whole page are counted because a missing part is local: a
picture or a frame left empty, or a section a script did not build, is a
small share of a tall page but most of a band.

The tolerances come from the environment (defaults in brackets): SIZE_TOL
[8], CELL [32], CELL_TOL [24], BAND [4], BAD_BAND [2].

Writes, per label, how many pages were compared and matched, and for each
page that did not match the reason. Prints one line per label.
"""

import json
import os
import sys
from multiprocessing import Pool
from pathlib import Path

from PIL import Image, ImageChops

Image.MAX_IMAGE_PIXELS = None

SIZE_TOL = int(os.environ.get("SIZE_TOL", "8"))
CELL = int(os.environ.get("CELL", "32"))
CELL_TOL = int(os.environ.get("CELL_TOL", "24"))
BAND = int(os.environ.get("BAND", "4"))
BAD_BAND = float(os.environ.get("BAD_BAND", "2"))


def load(path):
    """The picture as RGB on white, its full size, and its cell averages."""
    with Image.open(path) as im:
        im.load()
        size = im.size
        if im.mode in ("RGBA", "LA") or (im.mode == "P" and "transparency" in im.info):
            im = im.convert("RGBA")
            flat = Image.new("RGB", im.size, "white")
            flat.paste(im, mask=im.getchannel("A"))
            im = flat
        else:
            im = im.convert("RGB")
    # reduce() averages each CELL x CELL box in C; a partial box at the
    # right or bottom edge is dropped later by the crop to whole cells.
    return size, im.reduce(CELL)


def compare(ref, pic):
    (rw, rh), rcells = ref
    (w, h), cells = pic
    reasons = []
    if abs(w - rw) > SIZE_TOL or abs(h - rh) > SIZE_TOL:
        reasons.append(f"size {w}x{h}, reference {rw}x{rh}")
    cols, rows = min(w, rw) // CELL, min(h, rh) // CELL
    if cols and rows:
        box = (0, 0, cols, rows)
        diff = ImageChops.difference(rcells.crop(box), cells.crop(box))
        r, g, b = diff.split()
        worst = ImageChops.lighter(ImageChops.lighter(r, g), b)
        differs = worst.point(lambda v: 255 if v > CELL_TOL else 0)
        # One value per band: the share of its cells that differ.
        bands = list(differs.reduce((cols, BAND)).getdata())
        top = max(range(len(bands)), key=bands.__getitem__)
        share = 100.0 * bands[top] / 255
        if share > BAD_BAND:
            y = top * BAND * CELL
            reasons.append(f"content differs in {share:.0f}% of the band at y={y}..{y + BAND * CELL}")
    elif not reasons:
        reasons.append("too small to compare")
    return "; ".join(reasons)


def page(task):
    ident, refdir, dirs = task
    ref_path = Path(refdir) / f"{ident}.png"
    try:
        ref = load(ref_path)
    except Exception:  # A missing or broken reference: nothing to compare.
        return ident, None
    out = {}
    for label, d in dirs:
        try:
            pic = load(Path(d) / f"{ident}.png")
        except FileNotFoundError:
            out[label] = "no picture"
            continue
        except Exception as e:
            out[label] = f"unreadable ({e})"
            continue
        out[label] = compare(ref, pic)
    return ident, out


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    jobs = [line.split("\t")[0] for line in Path(sys.argv[1]).read_text().splitlines() if line.strip()]
    refdir, result_path = sys.argv[2], sys.argv[3]
    dirs = [tuple(arg.split("=", 1)) for arg in sys.argv[4:]]
    with Pool(os.cpu_count()) as pool:
        results = pool.map(page, [(ident, refdir, dirs) for ident in jobs], chunksize=1)
    summary = {label: {"compared": 0, "matched": 0, "pages": {}} for label, _ in dirs}
    for ident, out in results:
        if out is None:
            continue
        for label, reason in out.items():
            s = summary[label]
            s["compared"] += 1
            if reason:
                s["pages"][ident] = reason
            else:
                s["matched"] += 1
    with open(result_path, "w") as f:
        json.dump(summary, f, indent=1)
        f.write("\n")
    for label, s in summary.items():
        print(f"{label}: {s['matched']}/{s['compared']} alike")


if __name__ == "__main__":
    main()
