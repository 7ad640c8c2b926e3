"""Counts, in each tool's picture of each page of the lazy corpus, the
images and frames that are drawn: a fixture's image or frame is drawn when
its colour fills the middle of its place, the late font's text when its
line holds dark pixels. The manual's pages have no such images: their
pictures' sizes are shown instead (a tool that cut or lost a page shows
it there).

    count_images.py OUTDIR JOBS TOOL...
"""
import os
import sys

from PIL import Image

# Whole pages are tall pictures, not bombs.
Image.MAX_IMAGE_PIXELS = None

# (x, y, colour) of every image and frame of each fixture, at 1024 x 768.
TOPS = [200, 3200, 6200, 9200]
COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 0, 255)]
SPOTS = {
    "native": [(250, t + 100, c) for t, c in zip(TOPS, COLOURS)],
    "observer": [(250, t + 100, c) for t, c in zip(TOPS, COLOURS)],
    "scroll": [(250, t + 100, c) for t, c in zip(TOPS, COLOURS)],
    "frame": [(250, 300, (0, 255, 255)), (250, 4300, (0, 255, 255))],
    "hero": [(250, 60 + 768 + 3100, (0, 0, 255))],
}


def found(picture, spots):
    hits = 0
    for x, y, colour in spots:
        if y < picture.height and picture.getpixel((x, y))[:3] == colour:
            hits += 1
    return hits


def font_drawn(picture):
    dark = 0
    for y in range(20, min(110, picture.height)):
        for x in range(20, 600, 3):
            if picture.getpixel((x, y))[:3] == (0, 0, 0):
                dark += 1
    return dark > 100


def main():
    out, jobs, tools = sys.argv[1], sys.argv[2], sys.argv[3:]
    ids = [line.split("\t")[0] for line in open(jobs) if line.strip()]
    print("%-16s" % "page" + "".join("%16s" % t for t in tools))
    for page in ids:
        cells = []
        for tool in tools:
            path = os.path.join(out, tool, page + ".png")
            if not os.path.exists(path):
                cells.append("no picture")
                continue
            picture = Image.open(path).convert("RGB")
            if page in SPOTS:
                cells.append("%d of %d" % (found(picture, SPOTS[page]), len(SPOTS[page])))
            elif page == "late-font":
                cells.append("text" if font_drawn(picture) else "blank")
            else:
                cells.append("%dx%d" % picture.size)
        print("%-16s" % page + "".join("%16s" % c for c in cells))
    print("%-16s" % "seconds" + "".join(
        "%16s" % open(os.path.join(out, t + ".seconds")).read().strip() for t in tools))


if __name__ == "__main__":
    main()
