#!/usr/bin/env python3
"""Tells which pictures of two runs are the same, pixel for pixel.

    same_pixels.py JOBS REFDIR DIR [RESULT.json]

JOBS has one "identifier<TAB>url" a line; REFDIR/identifier.png and
DIR/identifier.png are compared after decoding (as RGB), so two encoders'
files of the same pixels count as the same. For each page that differs the
reason is given: a missing picture, another size, or the rows and columns
within which the pixels differ and how many pixels do.

Prints "k/n the same", then one line for every page that differs; writes the
same as JSON to RESULT.json when given.
"""

import json
import os
import sys
from multiprocessing import Pool
from pathlib import Path

from PIL import Image, ImageChops

# Our own captures reach 1024 x 30000 pixels; not untrusted input.
Image.MAX_IMAGE_PIXELS = None


def pixels(path):
    with Image.open(path) as im:
        return im.convert("RGB")


def compare(task):
    ident, refdir, outdir = task
    try:
        ref = pixels(Path(refdir) / f"{ident}.png")
    except (OSError, ValueError) as e:
        return ident, f"no reference picture ({e.__class__.__name__})"
    try:
        pic = pixels(Path(outdir) / f"{ident}.png")
    except (OSError, ValueError) as e:
        return ident, f"no picture ({e.__class__.__name__})"
    if ref.size != pic.size:
        return ident, f"size {pic.size[0]}x{pic.size[1]}, reference {ref.size[0]}x{ref.size[1]}"
    if ref.tobytes() == pic.tobytes():
        return ident, None
    diff = ImageChops.difference(ref, pic)
    left, top, right, bottom = diff.getbbox()
    # A pixel differs when any of its channels does.
    r, g, b = diff.split()
    mask = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v else 0)
    count = mask.histogram()[255]
    return ident, f"{count} pixels differ within x {left}..{right}, y {top}..{bottom}"


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    jobs = [line.split("\t")[0] for line in Path(sys.argv[1]).read_text().splitlines() if line.strip()]
    tasks = [(ident, sys.argv[2], sys.argv[3]) for ident in jobs]
    # Two tall pictures decoded at once take about 200 MB a worker.
    with Pool(min(4, os.cpu_count() or 1)) as pool:
        results = pool.map(compare, tasks, chunksize=1)
    differ = {ident: why for ident, why in results if why}
    print(f"{len(jobs) - len(differ)}/{len(jobs)} the same")
    for ident, why in differ.items():
        print(f"  {ident}: {why}")
    if len(sys.argv) == 5:
        with open(sys.argv[4], "w") as f:
            json.dump({"same": len(jobs) - len(differ), "pages": len(jobs), "differ": differ}, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
