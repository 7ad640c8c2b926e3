#!/usr/bin/env bash
# How much of a page with lazy content each tool's picture holds: the
# pages of tests/fixtures/lazy (images shown by the browser's own lazy
# loading, by an IntersectionObserver and by a scroll handler, lazy frames,
# a window-high hero with a lazy image below, a late web font) and Debian's
# Node.js API manual (nodejs-doc), whose pages watch their header with an
# IntersectionObserver (three short pages), converted at 1024 x 768, full page, PNG, one second
# after the load event, by
#
#   pageloom-batch   our program, lazy step on (its default)
#   puppeteer        puppeteer-core's full-page screenshot (bench/peers/shoot.mjs)
#   chromium-cli     the bare browser: the headless shell's --screenshot in a
#                    window 16384 pixels tall (bench/peers/one_page.sh)
#
# and then looks in each picture for each image at its place (its colour
# in its middle) and for the late font's text. It prints one row per page:
# images and frames found of those on the page, and the seconds the tool
# took for the whole corpus.
#
#   bash bench/lazy-bench.sh
#
# Results stay in bench/results/lazy-<time>/. SKIP_INSTALL=1 uses what is
# installed as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
PY=/usr/bin/python3
OUT="${OUT:-$ROOT/bench/results/lazy-$(date +%Y%m%d-%H%M%S)}"
export WAIT_MS=1000 TIMEOUT_S=60 BROWSER_WIDTH=1024
export CHROMIUM_BIN=/usr/lib/chromium/chromium-headless-shell CHROMIUM_WINDOW_HEIGHT=16384

if [ "${SKIP_INSTALL:-0}" != 1 ]; then
    bash scripts/setup.sh
    command -v npm > /dev/null || apt-get install -y --no-install-recommends npm nodejs
    [ -e /usr/share/doc/nodejs/api/fs.html ] || apt-get install -y --no-install-recommends nodejs-doc
    (cd bench/peers && npm ci --no-audit --no-fund --loglevel=error)
fi
bash scripts/build.sh default > /dev/null
BATCH="$ROOT/build/default/cli/pageloom-batch"

# The site: the fixtures, the font they ask for late, and the manual.
mkdir -p "$OUT/site" "$OUT/out"
cp -r tests/fixtures/lazy/. "$OUT/site/"
cp /usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf "$OUT/site/late-font.ttf"
ln -sfn /usr/share/doc/nodejs/api "$OUT/site/nodejs"
"$PY" "$ROOT/bench/lazy/serve_slow_font.py" "$OUT/site" "$OUT/port" &
server=$!
trap 'kill $server 2> /dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$OUT/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$OUT/port")"
pages=(native observer scroll frame hero late-font nodejs/synopsis nodejs/documentation nodejs/index)
: > "$OUT/jobs.txt"
for p in "${pages[@]}"; do
    printf '%s\t%s/%s.html\n' "${p//\//-}" "$base" "$p" >> "$OUT/jobs.txt"
done

run() { # TOOL: pictures in $OUT/out/TOOL/<id>.png, seconds in $OUT/out/TOOL.seconds
    local tool="$1" dir="$OUT/out/$1" start=$SECONDS
    mkdir -p "$dir"
    case "$tool" in
    pageloom-batch)
        # Named by number in the order of the list, then given the ids.
        cut -f2 "$OUT/jobs.txt" > "$OUT/urls.txt"
        "$BATCH" --config "$OUT/config.ini" -q -l "$OUT/urls.txt" -o "$dir" -f png \
            -b 1024x768 --full-size -d 0 -t "$TIMEOUT_S" -n number --overwrite -j 4 || true
        local i=0
        while IFS=$'\t' read -r id _; do
            i=$((i + 1))
            mv "$dir/$i.png" "$dir/$id.png" 2> /dev/null || true
        done < "$OUT/jobs.txt"
        ;;
    puppeteer)
        node bench/peers/shoot.mjs "$OUT/jobs.txt" "$dir" 4 "$WAIT_MS" "$TIMEOUT_S" "$CHROMIUM_BIN" \
            || true
        ;;
    chromium-cli)
        while IFS=$'\t' read -r id url; do
            bash bench/peers/one_page.sh chromium-cli "$dir" "$id" "$url" || true
        done < "$OUT/jobs.txt"
        ;;
    esac
    echo $((SECONDS - start)) > "$OUT/out/$tool.seconds"
}
for tool in pageloom-batch puppeteer chromium-cli; do
    run "$tool"
done
"$PY" "$ROOT/bench/lazy/count_images.py" "$OUT/out" "$OUT/jobs.txt" pageloom-batch puppeteer chromium-cli
