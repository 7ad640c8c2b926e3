#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it as a user gets it:
# its files and dependencies (dpkg-deb), that apt can satisfy those
# dependencies, that lintian finds no error in it (its full output is kept as
# package-check/lintian.log), the desktop entry and AppStream file
# (validators), the manual pages (rendered by man without a warning), and the
# installed programs run from an unpacked root: pageloom-batch on a sample
# page, and the desktop program under Xvfb in German, with a screenshot of its
# translated Help menu kept as package-check/pageloom-de.png.
#
#   bash scripts/check-package.sh [BUILD_DIR]     (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"

# Run under Xvfb by the check below: start the installed desktop program in
# German, open its Help menu and About box, and keep a screenshot.
if [ "${1:-}" = --desktop ]; then
  root="$2"
  work="$3"
  export XDG_CONFIG_HOME="$work/desktop/config" XDG_RUNTIME_DIR="$work/desktop/run"
  unset LC_ALL LC_MESSAGES LANGUAGE
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  env LANG=de_DE.UTF-8 PAGELOOM_TRACE=1 "$root/usr/bin/pageloom" 2> "$work/desktop/trace.log" &
  app=$!
  trap 'kill $app 2> /dev/null || true' EXIT
  window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Rastermill$' | head -n 1)"
  [ -n "$window" ] || { echo "no window"; exit 1; }
  xdotool windowfocus --sync "$window"
  sleep 1
  xdotool key alt+h
  sleep 1
  import -window root "$work/pageloom-de.png"
  # The last entry of the Help menu opens the About box, under its German
  # title "Über Rastermill" (matched without its first letter, whose bytes
  # depend on how the title reaches X).
  xdotool key Up
  sleep 0.5
  xdotool key Return
  timeout 20 xdotool search --sync --onlyvisible --name 'ber Rastermill$' > /dev/null ||
    { echo "no German About box"; exit 1; }
  grep -q "current lang = .*/usr/share/pageloom/Language/German.scl" "$work/desktop/trace.log" ||
    { echo "German.scl was not chosen"; exit 1; }
  grep -q "^Language=Deutsch" "$XDG_CONFIG_HOME/Brenholt/Rastermill/config.ini" ||
    { echo "the choice was not stored"; exit 1; }
  exit 0
fi

build="$(cd "${1:-build/default}" && pwd)"
work="$build/package-check"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "package check: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/cpack" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/cpack/pageloom_*.deb)"
echo "package: $(basename "$deb")"

# The files a user needs, each where the desktop and the program look.
dpkg-deb -c "$deb" | awk '{print $NF}' > "$work/contents"
for f in ./usr/bin/pageloom \
         ./usr/bin/pageloom-batch \
         ./usr/share/pageloom/setup.auf \
         ./usr/share/pageloom/Language/English.scl \
         ./usr/share/pageloom/Language/German.scl \
         ./usr/share/pageloom/Language/French.scl \
         ./usr/share/pageloom/help/README.md \
         ./usr/share/pageloom/help/user-guide.html \
         ./usr/share/pageloom/help/command-line.html \
         ./usr/share/pageloom/help/index.html \
         ./usr/share/pageloom/help/home.html \
         ./usr/share/pageloom/help/contact.html \
         ./usr/share/pageloom/help/updates.html \
         ./usr/share/pageloom/help/de/user-guide.html \
         ./usr/share/pageloom/help/de/user-guide.md \
         ./usr/share/pageloom/help/de/command-line.html \
         ./usr/share/pageloom/help/fr/user-guide.html \
         ./usr/share/pageloom/help/fr/user-guide.md \
         ./usr/share/pageloom/help/fr/command-line.html \
         ./usr/share/pageloom/help/images/main-window.png \
         ./usr/share/applications/org.pageloom.Pageloom.desktop \
         ./usr/share/metainfo/org.pageloom.Pageloom.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/org.pageloom.Pageloom.svg \
         ./usr/share/man/man1/pageloom.1.gz \
         ./usr/share/man/man1/pageloom-batch.1.gz \
         ./usr/share/bash-completion/completions/pageloom-batch \
         ./usr/share/doc/pageloom/copyright \
         ./usr/share/doc/pageloom/changelog.gz; do
  grep -qxF "$f" "$work/contents" || fail "$f is not in the package"
done

# Dependencies are Debian packages: the browser, the fonts and the libraries
# the programs link, and apt can install them all on this system.
depends="$(dpkg-deb -f "$deb" Depends)"
for p in chromium-headless-shell fonts-liberation2 libqt6widgets6 libpng16-16 libdeflate0 libjpeg62-turbo libtiff6 \
         libfreetype6 libfontconfig1 libpixman-1-0; do
  grep -qE "(^|[ ,|])$p( |,|$)" <<< "$depends" || fail "$p is not a dependency: $depends"
done
apt-get install --simulate --no-install-recommends "$deb" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot satisfy the dependencies"; }

# Debian's own checks of a package: any error fails (warnings and notes are
# in the log).
lintian --fail-on error --tag-display-limit 0 --display-info "$deb" > "$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors"; }

# Unpacked into a clean root, the programs and files work where they lie.
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/org.pageloom.Pageloom.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pageloom.Pageloom.metainfo.xml" \
  > "$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "AppStream file is not valid"; }

# The manual pages as man shows them on a terminal, with every warning of
# the formatter.
for page in pageloom pageloom-batch; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" \
    > "$work/$page.1.txt" 2> "$work/$page.1.log" || { cat "$work/$page.1.log"; fail "man cannot show $page.1"; }
  [ ! -s "$work/$page.1.log" ] || { cat "$work/$page.1.log"; fail "man warns about $page.1"; }
  grep -q "^SYNOPSIS" "$work/$page.1.txt" || fail "$page.1 shows no synopsis"
done

out="$work/out"
"$root/usr/bin/pageloom-batch" --config "$work/config.ini" -o "$out" --overwrite \
  "$src/resources/samples/welcome.html" > "$work/batch.log" 2>&1 ||
  { cat "$work/batch.log"; fail "the installed pageloom-batch failed"; }
png="$(ls "$out"/*.png 2>/dev/null | head -n 1)"
[ -s "$png" ] || fail "the installed pageloom-batch wrote no image"
[ "$(head -c 4 "$png" | tail -c 3)" = "PNG" ] || fail "$png is not a PNG"

# The desktop program from the unpacked root, first started on a German
# desktop: it must choose the German file and show its texts.
xvfb-run -a -s "-screen 0 1024x768x24" bash "$src/scripts/check-package.sh" --desktop "$root" "$work" ||
  fail "the installed desktop program did not start in German"
echo "package check: ok"
