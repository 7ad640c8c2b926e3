#!/usr/bin/env python3
"""Builds the served tree of the batch benchmark.

The pages stand for the web as people convert it: long articles with
pictures, pages with web fonts, tables, frames, pages whose content is built
by scripts, very tall pages, small pages, and real documentation manuals
installed from Debian packages. Everything is generated or copied here, at
bench time, so nothing is fetched and nothing large is committed.

The output folder gets the tree and a file "pages.txt" with one page per
line: an identifier, a tab, and the path under the tree's root.

Every page is made from a fixed seed, so two runs build the same corpus.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

WORDS = """
able account across action active actual adapt address advance advice afford
agency agenda airport allow almost amount analysis ancient angle annual answer
anyone appear apply approach archive area argue around arrive article artist
aspect assume attempt author autumn average balance basic battery beach become
before behind belief benefit better beyond border branch bridge brief bring
budget build button cable camera canvas capital carbon career carry castle
center chance change chapter charge choice circle citizen claim classic clear
climate closed coast collect colour column common compare complex concept
concern conduct connect consider contain content context control corner
council country county course create credit culture current custom cycle daily
damage debate decade decide define degree deliver demand depend design detail
develop device differ digital direct display distance divide domain double
draft dream drive during early earth economy edge editor effect effort either
element emerge energy engine enough ensure entire escape estate event evidence
exact example expand expect expert explain export extend factor family
feature field figure final finance finger follow forest format forward frame
freedom friend future garden gather general gentle global ground growth guide
habit handle harbor health height hidden history holiday honest horizon house
human idea image impact import income index inside island itself journey
judge kitchen label ladder language launch layer leader league learn letter
level library light limit linear listen little local logic machine manage
market master matter meadow measure medium member memory method middle minute
mirror model modern moment motion mountain museum narrow nation native nature
network normal notice number object office online option orange order origin
output owner packet paper parent partner pattern people period person phrase
picture planet player pocket policy portal powder practice predict present
pressure private process produce profile project proper public purpose
quality quarter question quiet random rapid reader reason record region relate
remote render report result return review river rocket routine sample scale
school screen season second section select series server settle shadow signal
silver simple single sister source space special spirit spring square stable
standard station status steady stone storage street string studio subject
summer supply surface system table talent target teacher theory thought timber
toward tower trade travel trend union unique update useful valley value vendor
version vessel village vision visual volume weather window winter wonder worker
yellow youth
""".split()

CONVERT = "/usr/bin/convert"


# --- text ------------------------------------------------------------------


def sentence(rnd, lo=6, hi=18):
    words = [rnd.choice(WORDS) for _ in range(rnd.randint(lo, hi))]
    text = " ".join(words)
    return text[0].upper() + text[1:] + rnd.choice([".", ".", ".", "?", "!"])


def paragraph(rnd, lo=3, hi=7):
    return " ".join(sentence(rnd) for _ in range(rnd.randint(lo, hi)))


def title(rnd, lo=3, hi=7):
    return " ".join(w.capitalize() for w in (rnd.choice(WORDS) for _ in range(rnd.randint(lo, hi))))


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def page(head_title, body, css=("site.css",), head_extra="", body_attr=""):
    links = "".join(f'<link rel="stylesheet" href="/assets/css/{c}">\n' for c in css)
    return (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"<title>{esc(head_title)}</title>\n{links}{head_extra}</head>\n"
        f"<body{body_attr}>\n{body}\n</body>\n</html>\n"
    )


def nav(rnd):
    items = "".join(f'<li><a href="#">{esc(rnd.choice(WORDS).capitalize())}</a></li>' for _ in range(6))
    return f'<header class="top"><div class="brand">{esc(title(rnd, 1, 2))}</div><nav><ul>{items}</ul></nav></header>'


def footer(rnd):
    cols = "".join(
        "<div><h4>{}</h4><ul>{}</ul></div>".format(
            esc(title(rnd, 1, 2)),
            "".join(f'<li><a href="#">{esc(title(rnd, 1, 3))}</a></li>' for _ in range(4)),
        )
        for _ in range(3)
    )
    return f'<footer class="bottom"><div class="cols">{cols}</div><p>{esc(sentence(rnd))}</p></footer>'


# --- assets ----------------------------------------------------------------


def run_convert(args):
    subprocess.run([CONVERT, *args], check=True)


def make_images(root):
    """Real picture files: photographs stand-ins in JPEG (fractal noise has
    the texture of photos), diagrams and icons in PNG, one animated GIF."""
    img = root / "assets" / "img"
    img.mkdir(parents=True, exist_ok=True)
    sizes = [(960, 540), (800, 600), (640, 480), (1200, 500), (720, 720), (880, 400)]
    for i in range(12):
        w, h = sizes[i % len(sizes)]
        run_convert(["-seed", str(100 + i), "-size", f"{w}x{h}", "plasma:fractal", "-blur", "0x1",
                     "-quality", "85", str(img / f"photo-{i:02d}.jpg")])
    run_convert(["-seed", "7", "-size", "1600x900", "plasma:tomato-steelblue", "-quality", "82",
                 str(img / "hero.jpg")])
    palette = ["steelblue", "seagreen", "darkorange", "slateblue", "firebrick", "teal"]
    for i in range(6):
        c = palette[i]
        run_convert(["-size", "600x320", f"gradient:white-{c}", "-fill", "none", "-stroke", "black",
                     "-strokewidth", "3", "-draw", f"rectangle 40,40 {200 + 40 * i},280",
                     "-draw", f"circle 450,160 {450 + 30 + 10 * i},160",
                     "-draw", "line 0,319 599,0", str(img / f"diagram-{i}.png")])
    for i in range(8):
        c = palette[i % len(palette)]
        run_convert(["-size", "64x64", f"xc:{c}", "-fill", "white", "-draw",
                     f"roundrectangle 12,12 52,52 {4 + i},{4 + i}", str(img / f"icon-{i}.png")])
    for i in range(24):
        run_convert(["-seed", str(300 + i), "-size", "400x300", "plasma:fractal", "-quality", "80",
                     str(img / f"gallery-{i:02d}.jpg")])
    run_convert(["-delay", "20", "-size", "120x120", "xc:gold", "xc:orange", "xc:tomato", "-loop", "0",
                 str(img / "spinner.gif")])
    (img / "logo.svg").write_text(
        '<svg xmlns="http://www.w3.org/2000/svg" width="160" height="48" viewBox="0 0 160 48">'
        '<rect width="160" height="48" rx="8" fill="#234"/>'
        '<circle cx="24" cy="24" r="14" fill="#f90"/>'
        '<rect x="48" y="16" width="96" height="16" rx="4" fill="#9cf"/></svg>\n'
    )


FONT_FILES = {
    "LiberationSerif-Regular.ttf": "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "LiberationSerif-Bold.ttf": "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "LiberationSans-Regular.ttf": "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "LiberationMono-Regular.ttf": "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "NotoSans-Regular.ttf": "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "NotoSans-Bold.ttf": "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "NotoSerif-Regular.ttf": "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf",
    "NotoSerif-Italic.ttf": "/usr/share/fonts/truetype/noto/NotoSerif-Italic.ttf",
    "DejaVuSansMono.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "DejaVuSansCondensed.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
}

FONT_FACES = [
    ("Page Serif", "LiberationSerif-Regular.ttf", "normal", "normal"),
    ("Page Serif", "LiberationSerif-Bold.ttf", "bold", "normal"),
    ("Page Sans", "LiberationSans-Regular.ttf", "normal", "normal"),
    ("Page Mono", "LiberationMono-Regular.ttf", "normal", "normal"),
    ("Body Sans", "NotoSans-Regular.ttf", "normal", "normal"),
    ("Body Sans", "NotoSans-Bold.ttf", "bold", "normal"),
    ("Body Serif", "NotoSerif-Regular.ttf", "normal", "normal"),
    ("Body Serif", "NotoSerif-Italic.ttf", "normal", "italic"),
    ("Body Mono", "DejaVuSansMono.ttf", "normal", "normal"),
    ("Narrow", "DejaVuSansCondensed.ttf", "normal", "normal"),
]


def copy_fonts(root):
    """Web fonts as sites serve them: TrueType files under their own family
    names (so the browser must download them rather than use the installed
    copy) and an icon font in WOFF2 with its style sheet."""
    fonts = root / "assets" / "fonts"
    fonts.mkdir(parents=True, exist_ok=True)
    for name, src in FONT_FILES.items():
        shutil.copyfile(src, fonts / name)
    faces = "".join(
        f'@font-face {{ font-family: "{fam}"; src: url("/assets/fonts/{f}") format("truetype"); '
        f"font-weight: {wt}; font-style: {st}; font-display: block; }}\n"
        for fam, f, wt, st in FONT_FACES
    )
    (root / "assets" / "css" / "fonts.css").write_text(faces)
    fa = root / "assets" / "fa"
    (fa / "css").mkdir(parents=True, exist_ok=True)
    (fa / "fonts").mkdir(parents=True, exist_ok=True)
    shutil.copyfile("/usr/share/fonts-font-awesome/css/font-awesome.css", fa / "css" / "font-awesome.css")
    for ext in ("woff2", "woff", "ttf"):
        shutil.copyfile(f"/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.{ext}",
                        fa / "fonts" / f"fontawesome-webfont.{ext}")


def write_styles(root):
    css = root / "assets" / "css"
    css.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(HERE / "site.css", css / "site.css")


def write_data(root):
    rnd = random.Random(4242)
    data = root / "assets" / "data"
    data.mkdir(parents=True, exist_ok=True)
    items = [
        {"id": i, "name": title(rnd, 2, 4), "city": rnd.choice(WORDS).capitalize(),
         "score": round(rnd.uniform(0, 100), 2), "count": rnd.randint(1, 99999),
         "note": sentence(rnd, 4, 10)}
        for i in range(240)
    ]
    (data / "items.json").write_text(json.dumps(items))
    posts = [{"title": title(rnd), "author": title(rnd, 2, 2), "image": f"/assets/img/photo-{i % 12:02d}.jpg",
              "body": [paragraph(rnd, 2, 5) for _ in range(rnd.randint(1, 3))]} for i in range(20)]
    (data / "posts.json").write_text(json.dumps(posts))


# --- page families ----------------------------------------------------------


class Corpus:
    def __init__(self, root):
        self.root = root
        self.pages = []

    def add(self, ident, rel, text):
        path = self.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
        self.pages.append((ident, rel))

    def write(self, rel, text):
        """A document that pages load (a frame's content) but that is not a
        page of the benchmark itself."""
        path = self.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def articles(c):
    for i in range(10):
        rnd = random.Random(1000 + i)
        theme = ["", " theme-warm", " theme-dark"][i % 3]
        fonts = i % 4 == 1
        parts = [nav(rnd), '<main class="article">']
        parts.append(f"<h1>{esc(title(rnd, 4, 9))}</h1>")
        parts.append(f'<p class="byline">By {esc(title(rnd, 2, 2))} &middot; {rnd.randint(3, 28)} min read</p>')
        parts.append(f'<figure class="hero"><img src="/assets/img/photo-{i:02d}.jpg" alt=""><figcaption>'
                     f"{esc(sentence(rnd))}</figcaption></figure>")
        for s in range(rnd.randint(6, 14)):
            parts.append(f"<h2>{esc(title(rnd))}</h2>")
            for _ in range(rnd.randint(2, 5)):
                parts.append(f"<p>{esc(paragraph(rnd))}</p>")
            kind = rnd.randrange(5)
            if kind == 0:
                n = rnd.randrange(12)
                side = rnd.choice(["left", "right"])
                parts.append(f'<figure class="float-{side}"><img src="/assets/img/photo-{n:02d}.jpg" alt="">'
                             f"<figcaption>{esc(sentence(rnd, 4, 9))}</figcaption></figure>")
            elif kind == 1:
                parts.append(f"<blockquote>{esc(paragraph(rnd, 1, 2))}</blockquote>")
            elif kind == 2:
                items = "".join(f"<li>{esc(sentence(rnd, 4, 12))}</li>" for _ in range(rnd.randint(3, 7)))
                parts.append(f"<ul>{items}</ul>")
            elif kind == 3:
                parts.append(f'<figure><img src="/assets/img/diagram-{s % 6}.png" alt="" width="600" height="320">'
                             f"<figcaption>{esc(sentence(rnd, 4, 9))}</figcaption></figure>")
            else:
                code = "\n".join(f"{rnd.choice(WORDS)}({rnd.choice(WORDS)}, {rnd.randint(0, 99)})" for _ in range(6))
                parts.append(f"<pre><code>{esc(code)}</code></pre>")
        parts.append("</main>")
        parts.append(footer(rnd))
        css = ("site.css", "fonts.css") if fonts else ("site.css",)
        body_attr = f' class="{theme.strip()}{" webfonts" if fonts else ""}"'
        c.add(f"article-{i + 1:02d}", f"gen/article-{i + 1:02d}.html",
              page(title(rnd), "\n".join(parts), css=css, body_attr=body_attr))


def font_pages(c):
    scripts = {
        "greek": "Η γρήγορη καφέ αλεπού πηδά πάνω από το τεμπέλικο σκυλί.",
        "cyrillic": "Съешь же ещё этих мягких французских булок да выпей чаю.",
        "latin": "Quizdeltagerne spiste jordbær med fløde, mens cirkusklovnen Wolther spillede på xylofon.",
        "cjk": "日本語のテキストと中文文本和한국어 텍스트가 함께 표시됩니다.",
        "arabic": "نص عربي قصير للاختبار يكتب من اليمين إلى اليسار",
    }
    families = ["Page Serif", "Page Sans", "Page Mono", "Body Sans", "Body Serif", "Body Mono", "Narrow"]
    for i in range(7):
        rnd = random.Random(2000 + i)
        fam = families[i]
        parts = [f'<main class="specimen" style="font-family: \'{fam}\', monospace">',
                 f"<h1>{esc(fam)}: {esc(title(rnd, 2, 4))}</h1>"]
        for size in (12, 14, 16, 20, 28, 40, 64):
            parts.append(f'<p style="font-size:{size}px">{size}px &mdash; {esc(sentence(rnd, 6, 12))}</p>')
        parts.append('<p style="font-weight:bold">Bold: ' + esc(sentence(rnd)) + "</p>")
        parts.append('<p style="font-style:italic">Italic: ' + esc(sentence(rnd)) + "</p>")
        for name, text in scripts.items():
            parts.append(f'<p lang="{name}"><b>{name}</b>: {text}</p>')
        for _ in range(rnd.randint(6, 12)):
            parts.append(f"<h2>{esc(title(rnd))}</h2><p>{esc(paragraph(rnd, 4, 9))}</p>")
        parts.append("</main>")
        c.add(f"fonts-{i + 1:02d}", f"gen/fonts-{i + 1:02d}.html",
              page(fam, "\n".join(parts), css=("site.css", "fonts.css")))
    # An icon font, the way many sites still draw their buttons and menus.
    rnd = random.Random(2100)
    icons = ["home", "search", "envelope", "heart", "star", "user", "film", "check", "close", "cog", "trash",
             "clock-o", "download", "upload", "camera", "bell", "calendar", "comment", "globe", "lock"]
    grid = "".join(f'<div class="icon-cell"><i class="fa fa-{n} fa-3x"></i><span>fa-{n}</span></div>' for n in icons * 3)
    menu = "".join(f'<li><i class="fa fa-{rnd.choice(icons)}"></i> {esc(title(rnd, 1, 2))}</li>' for _ in range(10))
    body = (nav(rnd) + '<main class="article"><h1>Icons</h1>'
            f'<ul class="icon-menu">{menu}</ul><div class="icon-grid">{grid}</div>'
            f"<p>{esc(paragraph(rnd))}</p></main>" + footer(rnd))
    c.add("fonts-08", "gen/fonts-08.html", page("Icons", body,
          head_extra='<link rel="stylesheet" href="/assets/fa/css/font-awesome.css">\n'))


def table_pages(c):
    for i, rows in enumerate([40, 80, 150, 220, 300]):
        rnd = random.Random(3000 + i)
        cols = rnd.randint(5, 9)
        head = "".join(f"<th>{esc(rnd.choice(WORDS).capitalize())}</th>" for _ in range(cols - 2))
        body = []
        for r in range(rows):
            cells = [f"<td>{r + 1}</td>", f"<td>{esc(title(rnd, 2, 3))}</td>"]
            for _ in range(cols - 2):
                cells.append(f'<td class="num">{rnd.uniform(-5000, 99999):,.2f}</td>')
            body.append("<tr>" + "".join(cells) + "</tr>")
        sticky = " sticky" if i % 2 else ""
        html = (nav(rnd) + f'<main class="wide"><h1>{esc(title(rnd))}</h1><p>{esc(paragraph(rnd))}</p>'
                f'<table class="data{sticky}"><thead><tr><th>#</th><th>Name</th>{head}</tr></thead>'
                f'<tbody>{"".join(body)}</tbody></table></main>' + footer(rnd))
        c.add(f"table-{i + 1:02d}", f"gen/table-{i + 1:02d}.html", page(title(rnd), html))
    # Spanning cells and nested tables.
    rnd = random.Random(3100)
    rows = []
    for g in range(12):
        rows.append(f'<tr><th rowspan="4">{esc(title(rnd, 1, 2))}</th><td colspan="3">{esc(sentence(rnd))}</td></tr>')
        for _ in range(3):
            rows.append("<tr>" + "".join(f"<td>{esc(sentence(rnd, 2, 5))}</td>" for _ in range(3)) + "</tr>")
    inner = "".join(f"<tr><td>{esc(rnd.choice(WORDS))}</td><td>{rnd.randint(1, 999)}</td></tr>" for _ in range(6))
    html = (f'<main class="article"><h1>{esc(title(rnd))}</h1><table class="data span">{"".join(rows)}</table>'
            f'<h2>Nested</h2><table class="data"><tr><td><table class="inner">{inner}</table></td>'
            f'<td><table class="inner">{inner}</table></td><td>{esc(paragraph(rnd))}</td></tr></table></main>')
    c.add("table-06", "gen/table-06.html", page(title(rnd), html))
    # The layout of older sites: the whole page is a table.
    rnd = random.Random(3200)
    side = "".join(f'<p><a href="#">{esc(title(rnd, 1, 3))}</a></p>' for _ in range(14))
    content = "".join(f"<h3>{esc(title(rnd))}</h3><p>{esc(paragraph(rnd))}</p>" for _ in range(10))
    html = ('<table width="100%" cellpadding="8" cellspacing="0" border="0" bgcolor="#eeeeee">'
            f'<tr><td colspan="2" bgcolor="#335577"><font color="white" size="6">{esc(title(rnd))}</font></td></tr>'
            f'<tr><td width="200" valign="top" bgcolor="#ddddcc">{side}</td><td valign="top" bgcolor="white">'
            f"{content}</td></tr></table>")
    c.add("table-07", "gen/table-07.html",
          "<html><head><title>Old layout</title></head><body bgcolor=\"#cccccc\">" + html + "</body></html>\n")
    # A table wider than the window: the page itself becomes wider.
    rnd = random.Random(3300)
    head = "".join(f"<th>{esc(rnd.choice(WORDS))}</th>" for _ in range(16))
    body = "".join("<tr>" + "".join(f"<td>{rnd.randint(0, 10 ** 7):,}</td>" for _ in range(16)) + "</tr>"
                   for _ in range(60))
    html = (f'<main class="free"><h1>{esc(title(rnd))}</h1><table class="data nowrap" style="min-width:1400px">'
            f"<thead><tr>{head}</tr></thead><tbody>{body}</tbody></table></main>")
    c.add("table-08", "gen/table-08.html", page(title(rnd), html))


def frame_pages(c):
    rnd = random.Random(4000)
    html = (nav(rnd) + f'<main class="article"><h1>{esc(title(rnd))}</h1><p>{esc(paragraph(rnd))}</p>'
            '<iframe src="/gen/small-03.html" width="100%" height="420"></iframe>'
            f"<p>{esc(paragraph(rnd))}</p>"
            '<iframe src="/gen/table-01.html" width="100%" height="600"></iframe>'
            f"<p>{esc(paragraph(rnd))}</p></main>" + footer(rnd))
    c.add("frames-01", "gen/frames-01.html", page("Two frames", html))
    # Frames inside frames.
    c.write("gen/frames/level-2.html", page("Level 2", (
        '<div class="box"><h2>Level two</h2><iframe src="/gen/frames/level-3.html" width="90%" height="260">'
        "</iframe></div>")))
    c.write("gen/frames/level-3.html",
            page("Level 3", f'<div class="box warm"><h3>Level three</h3><p>{esc(paragraph(rnd))}</p>'
                 '<img src="/assets/img/photo-03.jpg" width="300" alt=""></div>'))
    html = (f'<main class="article"><h1>{esc(title(rnd))}</h1><p>{esc(paragraph(rnd))}</p>'
            '<iframe src="/gen/frames/level-2.html" width="100%" height="420"></iframe>'
            f"<p>{esc(paragraph(rnd))}</p></main>")
    c.add("frames-02", "gen/frames-02.html", page("Nested frames", html))
    # A frameset: the window is split, the document has no body of its own.
    c.write("gen/frames/nav.html", page("Nav", "<ul>" + "".join(
        f'<li><a href="#">{esc(title(rnd, 1, 2))}</a></li>' for _ in range(12)) + "</ul>"))
    c.add("frames-03", "gen/frames-03.html", (
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">\n<html><head><title>Frameset</title></head>"
        '<frameset cols="220,*"><frame src="/gen/frames/nav.html" name="nav">'
        '<frameset rows="30%,*"><frame src="/gen/small-02.html"><frame src="/gen/article-02.html">'
        "</frameset></frameset></html>\n"))
    # Inline documents given in the frame element itself.
    inner = esc(page("srcdoc", f"<h2>Inline</h2><p>{esc(paragraph(rnd))}</p>"))
    html = (f'<main class="article"><h1>{esc(title(rnd))}</h1>'
            f'<iframe srcdoc="{inner}" width="100%" height="300"></iframe>'
            f"<p>{esc(paragraph(rnd))}</p></main>")
    c.add("frames-04", "gen/frames-04.html", page("srcdoc", html))
    # A frame filled by a script of the parent after load.
    html = (f'<main class="article"><h1>{esc(title(rnd))}</h1><iframe id="f" width="100%" height="500"></iframe>'
            f"<p>{esc(paragraph(rnd))}</p></main>"
            "<script>window.addEventListener('load', () => {"
            " const d = document.getElementById('f').contentDocument; d.open();"
            " d.write('<body style=\"font:16px sans-serif;background:#eef\">' +"
            " Array.from({length: 30}, (_, i) => '<p>Row ' + i + ' written by the parent</p>').join('') + '</body>');"
            " d.close(); });</script>")
    c.add("frames-05", "gen/frames-05.html", page("Scripted frame", html))
    # An article with embedded players and maps, as news pages have.
    html = (nav(rnd) + f'<main class="article"><h1>{esc(title(rnd))}</h1><p>{esc(paragraph(rnd))}</p>'
            '<iframe src="/gen/script-04.html" width="100%" height="360" style="border:0"></iframe>'
            f"<p>{esc(paragraph(rnd))}</p>"
            '<iframe src="/gen/layout-03.html" width="640" height="360"></iframe>'
            f"<p>{esc(paragraph(rnd))}</p></main>" + footer(rnd))
    c.add("frames-06", "gen/frames-06.html", page("Embeds", html))


def script_pages(c):
    rnd = random.Random(5000)
    # Cards built from inline data at DOMContentLoaded.
    data = json.dumps([{"t": title(rnd), "d": sentence(rnd), "i": k % 8} for k in range(120)])
    html = ('<main class="wide"><h1>Cards</h1><div id="cards" class="cards"></div></main>'
            f"<script>const data = {data};\n"
            "document.addEventListener('DOMContentLoaded', () => {"
            " const root = document.getElementById('cards');"
            " for (const item of data) { const el = document.createElement('div'); el.className = 'card';"
            " el.innerHTML = `<img src=\"/assets/img/icon-${item.i}.png\" width=\"32\" height=\"32\">"
            "<h3>${item.t}</h3><p>${item.d}</p>`; root.appendChild(el); } });</script>")
    c.add("script-01", "gen/script-01.html", page("Cards", html))
    # A table filled from a JSON request.
    html = ('<main class="wide"><h1>Loaded data</h1><p id="state">Loading&hellip;</p>'
            '<table class="data"><thead><tr><th>#</th><th>Name</th><th>City</th><th>Score</th><th>Count</th>'
            '<th>Note</th></tr></thead><tbody id="rows"></tbody></table></main>'
            "<script>fetch('/assets/data/items.json').then(r => r.json()).then(items => {"
            " document.getElementById('rows').innerHTML = items.map(x => `<tr><td>${x.id}</td><td>${x.name}</td>"
            "<td>${x.city}</td><td class=\"num\">${x.score}</td><td class=\"num\">${x.count}</td><td>${x.note}</td></tr>`).join('');"
            " document.getElementById('state').textContent = items.length + ' rows'; });</script>")
    c.add("script-02", "gen/script-02.html", page("Fetched table", html))
    # Content that appears only after a short timer.
    html = (f'<main class="article"><h1>{esc(title(rnd))}</h1><div id="late" class="late"></div></main>'
            "<script>setTimeout(() => { const el = document.getElementById('late');"
            f" el.innerHTML = {json.dumps(''.join(f'<h2>{esc(title(rnd))}</h2><p>{esc(paragraph(rnd))}</p>' for _ in range(8)))};"
            " el.classList.add('shown'); }, 250);</script>")
    c.add("script-03", "gen/script-03.html", page("Late content", html))
    # A chart drawn on a canvas.
    html = ('<main class="article"><h1>Canvas chart</h1><canvas id="c" width="720" height="420"></canvas>'
            f"<p>{esc(paragraph(rnd))}</p></main>"
            "<script>const g = document.getElementById('c').getContext('2d');"
            " g.fillStyle = '#f4f6fa'; g.fillRect(0, 0, 720, 420);"
            " for (let i = 0; i < 30; i++) { const h = 40 + ((i * 97) % 330);"
            " g.fillStyle = `hsl(${i * 12}, 60%, 50%)`; g.fillRect(12 + i * 23, 400 - h, 18, h); }"
            " g.strokeStyle = '#222'; g.lineWidth = 3; g.beginPath();"
            " for (let x = 0; x <= 720; x += 10) { const y = 210 + 150 * Math.sin(x / 70);"
            " x ? g.lineTo(x, y) : g.moveTo(x, y); } g.stroke();"
            " g.fillStyle = '#000'; g.font = '20px sans-serif'; g.fillText('Quarterly volume', 20, 30);</script>")
    c.add("script-04", "gen/script-04.html", page("Canvas", html))
    # An SVG chart made by script.
    html = ('<main class="article"><h1>SVG chart</h1><div id="chart"></div>'
            f"<p>{esc(paragraph(rnd))}</p></main>"
            "<script>const ns = 'http://www.w3.org/2000/svg'; const s = document.createElementNS(ns, 'svg');"
            " s.setAttribute('width', 720); s.setAttribute('height', 500);"
            " for (let i = 0; i < 12; i++) { const a0 = i / 12 * 2 * Math.PI, a1 = (i + 1) / 12 * 2 * Math.PI;"
            " const p = document.createElementNS(ns, 'path');"
            " p.setAttribute('d', `M360,250 L${360 + 200 * Math.cos(a0)},${250 + 200 * Math.sin(a0)} A200,200 0 0,1 "
            "${360 + 200 * Math.cos(a1)},${250 + 200 * Math.sin(a1)} Z`);"
            " p.setAttribute('fill', `hsl(${i * 30}, 70%, 55%)`); s.appendChild(p); }"
            " document.getElementById('chart').appendChild(s);</script>")
    c.add("script-05", "gen/script-05.html", page("SVG", html))
    # A small single-page application that renders its posts from JSON.
    html = ('<div id="app"><p>Starting&hellip;</p></div>'
            "<script>(async () => { const posts = await (await fetch('/assets/data/posts.json')).json();"
            " const app = document.getElementById('app');"
            " app.innerHTML = '<header class=\"top\"><div class=\"brand\">Journal</div></header>"
            "<main class=\"article\">' + posts.map(p => `<article class=\"post\"><img src=\"${p.image}\" alt=\"\">"
            "<h2>${p.title}</h2><p class=\"byline\">${p.author}</p>${p.body.map(b => `<p>${b}</p>`).join('')}"
            "</article>`).join('') + '</main>'; })();</script>")
    c.add("script-06", "gen/script-06.html", page("Journal", html))
    # A page that keeps growing for a while after it has loaded.
    html = ('<main class="article"><h1>Live feed</h1><ol id="feed"></ol></main>'
            "<script>let n = 0; window.addEventListener('load', () => { const t = setInterval(() => {"
            " const li = document.createElement('li'); li.textContent = 'Update ' + (++n) + ': ' +"
            f" {json.dumps([sentence(rnd) for _ in range(6)])}[n % 6];"
            " document.getElementById('feed').appendChild(li); if (n === 12) clearInterval(t); }, 30); });</script>")
    c.add("script-07", "gen/script-07.html", page("Feed", html))
    # Old-style document.write while the page is parsed.
    rows = json.dumps([title(rnd) for _ in range(60)])
    html = (f'<main class="article"><h1>{esc(title(rnd))}</h1><script>const r = {rows};'
            " document.write('<table class=\"data\">');"
            " for (let i = 0; i < r.length; i++) document.write('<tr><td>' + (i + 1) + '</td><td>' + r[i] + '</td></tr>');"
            " document.write('</table>');</script></main>")
    c.add("script-08", "gen/script-08.html", page("document.write", html))


def tall_pages(c):
    for i, target in enumerate([10000, 16000, 22000, 29800]):
        rnd = random.Random(6000 + i)
        # Fixed-height rows make the page height known in advance, and
        # coloured bands show at once where a capture stops.
        rows = (target - 200) // 100
        band = "".join(
            f'<div class="band" style="background:hsl({(k * 7) % 360},55%,{80 - (k % 5) * 6}%)">'
            f"<b>{k + 1}</b> {esc(sentence(rnd, 5, 10))}</div>"
            for k in range(rows)
        )
        html = f'<div class="tall-head"><h1>{esc(title(rnd))}</h1><p>{target} pixels</p></div>{band}'
        c.add(f"tall-{i + 1:02d}", f"gen/tall-{i + 1:02d}.html", page(f"{target} px", html, body_attr=' class="tall"'))


def small_pages(c):
    rnd = random.Random(7000)
    c.add("small-01", "gen/small-01.html", "<!DOCTYPE html><title>Hello</title><p>Hello, world.</p>\n")
    c.add("small-02", "gen/small-02.html", page("Notice", f'<div class="notice"><h2>Notice</h2>'
          f"<p>{esc(sentence(rnd))}</p></div>"))
    c.add("small-03", "gen/small-03.html", page("Card", (
        '<div class="center"><div class="login"><img src="/assets/img/logo.svg" alt=""><h2>Sign in</h2>'
        '<label>E-mail<input type="email" value="someone@example.org"></label>'
        '<label>Password<input type="password" value="secret"></label>'
        '<label><input type="checkbox" checked> Keep me signed in</label><button>Sign in</button>'
        "</div></div>")))
    c.add("small-04", "gen/small-04.html", page("Not found", (
        '<div class="center"><div><h1 class="huge">404</h1><p>The page you asked for is not here.</p>'
        '<p><a href="/">Home</a></p></div></div>')))
    c.add("small-05", "gen/small-05.html",
          '<!DOCTYPE html><title>Picture</title><body style="margin:0;background:#111">'
          '<img src="/assets/img/photo-05.jpg" style="display:block;margin:auto"></body>\n')
    rnd2 = random.Random(7100)
    text = "\n\n".join(paragraph(rnd2, 2, 5) for _ in range(14))
    c.add("small-06", "gen/small-06.txt", "README\n======\n\n" + text + "\n")
    c.add("small-07", "gen/small-07.html", page("Prices", (
        '<main class="article"><h1>Prices</h1><table class="data"><tr><th>Plan</th><th>Price</th></tr>'
        "<tr><td>Basic</td><td>4.00</td></tr><tr><td>Plus</td><td>9.00</td></tr>"
        "<tr><td>Team</td><td>29.00</td></tr></table></main>")))
    # A page with a picture that is not there, as real pages often have.
    c.add("small-08", "gen/small-08.html", page("Broken image", (
        f'<main class="article"><h1>{esc(title(rnd))}</h1><img src="/assets/img/missing.png" width="200" '
        f'height="120" alt="missing picture"><p>{esc(paragraph(rnd))}</p></main>')))


def layout_pages(c):
    rnd = random.Random(8000)
    sections = "".join(
        f'<section class="feature{" alt" if k % 2 else ""}"><div><h2>{esc(title(rnd))}</h2>'
        f"<p>{esc(paragraph(rnd))}</p></div><img src=\"/assets/img/diagram-{k % 6}.png\" alt=\"\"></section>"
        for k in range(6)
    )
    html = ('<section class="hero-screen" style="background-image:url(/assets/img/hero.jpg)">'
            f"<h1>{esc(title(rnd, 2, 4))}</h1><p>{esc(sentence(rnd))}</p><button>Get started</button></section>"
            + sections + footer(rnd))
    c.add("layout-01", "gen/layout-01.html", page("Landing", html, css=("site.css", "fonts.css")))
    cells = "".join(f'<figure><img src="/assets/img/gallery-{k:02d}.jpg" alt=""><figcaption>'
                    f"{esc(title(rnd, 1, 3))}</figcaption></figure>" for k in range(24))
    c.add("layout-02", "gen/layout-02.html", page("Gallery", nav(rnd) + f'<main class="gallery">{cells}</main>'))
    tiles = "".join(f'<div class="tile t{k % 4}"><h3>{esc(title(rnd, 1, 2))}</h3><p class="big">'
                    f'{rnd.randint(10, 9999):,}</p><p>{esc(sentence(rnd, 3, 7))}</p></div>' for k in range(16))
    c.add("layout-03", "gen/layout-03.html", page("Dashboard", f'<div class="dash"><aside>'
          + "".join(f"<p>{esc(title(rnd, 1, 2))}</p>" for _ in range(10))
          + f'</aside><div class="tiles">{tiles}</div></div>'))
    body = "".join(f"<h2>{esc(title(rnd))}</h2><p>{esc(paragraph(rnd, 4, 8))}</p>" for _ in range(14))
    c.add("layout-04", "gen/layout-04.html", page("Fixed bars", (
        f'<header class="fixed-top">{esc(title(rnd, 2, 3))}</header><main class="article pad-top">{body}</main>'
        '<div class="fixed-bottom">We use no cookies. <button>OK</button></div>')))
    cards = "".join(f'<article class="post-card"><img src="/assets/img/photo-{k % 12:02d}.jpg" alt="">'
                    f"<h3>{esc(title(rnd))}</h3><p>{esc(sentence(rnd, 10, 20))}</p></article>" for k in range(18))
    c.add("layout-05", "gen/layout-05.html", page("Blog", nav(rnd) + f'<main class="cards3">{cards}</main>'
          + footer(rnd), css=("site.css", "fonts.css"), body_attr=' class="webfonts"'))
    cols = "".join(f"<p>{esc(paragraph(rnd, 4, 8))}</p>" for _ in range(16))
    c.add("layout-06", "gen/layout-06.html", page("Columns", (
        f'<main class="columns"><h1>{esc(title(rnd))}</h1>{cols}</main>'), body_attr=' class="theme-dark"'))


def doc_pages(c, listing):
    """Copies real manuals from Debian's documentation packages: each
    listed page with the folders it needs next to it."""
    copied = set()
    for line in listing.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        ident, name, src_root, rel, *extra = line.split()
        src_root = Path(src_root)
        dest_root = c.root / "docs" / name
        for folder in extra:
            key = (str(src_root), folder)
            if key not in copied:
                # Symbolic links inside the manuals point into other packages
                # (jQuery and friends): follow them so the tree is self-contained.
                shutil.copytree(src_root / folder, dest_root / folder, symlinks=False, dirs_exist_ok=True,
                                ignore_dangling_symlinks=True)
                copied.add(key)
        dest = dest_root / rel
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(src_root / rel, dest)
        c.pages.append((ident, f"docs/{name}/{rel}"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", type=Path, help="folder to fill (emptied first)")
    args = ap.parse_args()
    root = args.out.resolve()
    if root.exists():
        shutil.rmtree(root)
    root.mkdir(parents=True)
    write_styles(root)
    make_images(root)
    copy_fonts(root)
    write_data(root)
    c = Corpus(root)
    articles(c)
    font_pages(c)
    table_pages(c)
    frame_pages(c)
    script_pages(c)
    tall_pages(c)
    small_pages(c)
    layout_pages(c)
    doc_pages(c, HERE / "docs.txt")
    with open(root / "pages.txt", "w") as f:
        for ident, rel in c.pages:
            f.write(f"{ident}\t{rel}\n")
    print(f"{len(c.pages)} pages in {root}", file=sys.stderr)


if __name__ == "__main__":
    main()
