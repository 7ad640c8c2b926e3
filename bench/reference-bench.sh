#!/usr/bin/env bash
# Pages per minute of pageloom-batch against references written without our
# code, on the real manuals served from 127.0.0.1, with 1, 4 and 8 pages at
# once: full page, PNG, 1024 x 768, the same one-second pause after the load
# for every tool.
#
#   pageloom-batch  our program with its fixed pause (the default settle)
#   quiet           our program with --settle quiet (ends the pause when the
#                   page is quiet; only when the build has the option)
#   bare            bench/peers/bare_client.mjs: a bare DevTools client that
#                   writes the browser's default PNG as it comes
#   floor           the same client asking for optimizeForSpeed: the least
#                   any tool can do with this browser
#   puppeteer       bench/peers/shoot.mjs: page.screenshot({fullPage}), one
#                   browser, N pages
#   browser         bench_browser: our own browser layer without the engine
#                   (a view of our layer, not a reference)
#
# The bare client runs one browser per four pages in flight, as
# pageloom-batch does, so both hold the same browser processes. Every run is
# measured by the same monitor: wall time, CPU seconds of the whole process
# tree (browsers included) and the peak of the tree's summed resident
# memory. Tools alternate by round, in an order that rotates with the round
# and N, so no tool always runs first or after the same neighbour. The table
# gives medians over the rounds and the ratios to the floor and to
# Puppeteer. Then the pictures of round 1 are compared: pageloom-batch's
# with the floor's pixel for pixel (the same browser draws both), and the
# quiet settle's with the fixed pause's.
#
# Settings (environment): NS ["1 4 8"], ROUNDS [2], PAGES [all 60], WAIT_MS
# [1000], TOOLS [all that the build has], BATCH (another pageloom-batch),
# KEEP_PICTURES [0]. Results stay in bench/results/reference-<time>/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
PY=/usr/bin/python3
CORPUS=manuals
NS="${NS:-1 4 8}"
ROUNDS="${ROUNDS:-2}"
WAIT_MS="${WAIT_MS:-1000}"
KEEP_PICTURES="${KEEP_PICTURES:-0}"
TIMEOUT_S=60
OUT="${OUT:-$ROOT/bench/results/reference-$(date +%Y%m%d-%H%M%S)}"
MONITOR="$ROOT/bench/peers/treemon.py"
HELPERS="$ROOT/bench/peers"
CHROMIUM_BIN=/usr/lib/chromium/chromium-headless-shell

bash scripts/setup.sh
# What the references and the comparison need beyond the build.
missing=()
command -v node > /dev/null || missing+=(nodejs)
command -v npm > /dev/null || missing+=(npm)
dpkg-query -W -f='${Status}' python3-pil 2> /dev/null | grep -q "install ok installed" ||
    missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ -z "${BATCH:-}" ]; then
    bash scripts/build.sh default > /dev/null
    BATCH="$ROOT/build/default/cli/pageloom-batch"
fi
BROWSER_BENCH="$ROOT/build/default/bench/bench_browser"
(cd "$HELPERS" && [ -f node_modules/puppeteer-core/package.json ] ||
    npm ci --no-audit --no-fund --loglevel=error) >&2

default_tools="pageloom-batch"
"$BATCH" --help 2>&1 | grep -q -- '--settle' && default_tools+=" quiet"
default_tools+=" bare floor puppeteer browser"
read -r -a tools <<< "${TOOLS:-$default_tools}"

mkdir -p "$OUT"
source "$ROOT/bench/bench-site.sh"
make_site
server=
trap 'kill $server 2>/dev/null || true' EXIT
serve_site
# The peers name each picture after its page.
paste <(sed 's|^http://[^/]*/||; s|[/.]|_|g' "$OUT/urls.txt") "$OUT/urls.txt" > "$OUT/jobs.tsv"

run_tool() { # TOOL N ROUND
    local tool="$1" n="$2" dir="$OUT/runs/$1-n$2-r$3"
    rm -rf "$dir"
    mkdir -p "$dir/out"
    case "$tool" in
    pageloom-batch | quiet)
        local settle=()
        [ "$tool" = quiet ] && settle=(--settle quiet)
        measure "$dir" "$BATCH" --config "$OUT/config.ini" -q -l "$OUT/urls.txt" -j "$n" \
            -o "$dir/out" --overwrite -f png -b 1024x768 --full-size -d $((WAIT_MS > 1000 ? WAIT_MS - 1000 : 0)) \
            -t "$TIMEOUT_S" "${settle[@]}" --report "$dir/report.jsonl"
        "$PY" "$HELPERS/outputs.py" "$OUT/jobs.tsv" "$dir/out" "$dir/report.jsonl" > "$dir/outputs.json"
        ;;
    bare | floor)
        local fast=()
        [ "$tool" = floor ] && fast=(--fast)
        measure "$dir" node "$HELPERS/bare_client.mjs" "$OUT/jobs.tsv" "$dir/out" "$n" "$WAIT_MS" \
            "$TIMEOUT_S" "$CHROMIUM_BIN" "${fast[@]}"
        "$PY" "$HELPERS/outputs.py" "$OUT/jobs.tsv" "$dir/out" > "$dir/outputs.json"
        ;;
    puppeteer)
        measure "$dir" node "$HELPERS/shoot.mjs" "$OUT/jobs.tsv" "$dir/out" "$n" "$WAIT_MS" \
            "$TIMEOUT_S" "$CHROMIUM_BIN" 1024 768
        "$PY" "$HELPERS/outputs.py" "$OUT/jobs.tsv" "$dir/out" > "$dir/outputs.json"
        ;;
    browser)
        measure "$dir" "$BROWSER_BENCH" --list "$OUT/urls.txt" --inflight "$n" --settle-ms "$WAIT_MS"
        awk 'NR == 3 { print "{\"ok\": " $2 "}" }' "$dir/stdout.txt" > "$dir/outputs.json"
        ;;
    esac
    # Only round 1's pictures are compared.
    [ "$3" = 1 ] || rm -rf "$dir/out"
}

# row TOOL N: "pages/min CPU-s/page peak-MiB failed", medians over the rounds.
row() {
    "$PY" - "$OUT/runs" "$1" "$2" "$ROUNDS" "$pages" << 'PYEOF'
import json, statistics, sys
runs, tool, n, rounds, pages = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
ppm, cpu, peak, failed = [], [], [], []
for r in range(1, rounds + 1):
    d = f"{runs}/{tool}-n{n}-r{r}"
    m = json.load(open(f"{d}/measure.json"))
    done = int(json.load(open(f"{d}/outputs.json")).get("ok") or 0)
    ppm.append(done * 60 / m["seconds"])
    cpu.append(m["cpu_seconds"] / max(done, 1))
    peak.append(m["peak_rss_kib"] / 1024)
    failed.append(pages - done)
print(f"{statistics.median(ppm):.1f} {statistics.median(cpu):.2f} {statistics.median(peak):.0f} {max(failed)}")
PYEOF
}

echo "$pages pages of Debian's Python and Git manuals served from 127.0.0.1; $(nproc) cores;" \
    "$("$CHROMIUM_BIN" --version 2> /dev/null); pause $WAIT_MS ms; $ROUNDS rounds, medians;" \
    "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# ratio TOOL: pages per minute of $tool against TOOL's, in this N.
ratio() { awk -v a="${ppm[$tool]}" -v b="${ppm[$1]:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
printf '%3s %-15s %9s %9s %9s %7s %9s %9s\n' N tool pages/min "CPU s/p" "peak MiB" failed "/floor" "/puppet"
for n in $NS; do
    for round in $(seq "$ROUNDS"); do
        k=$(((round - 1 + n) % ${#tools[@]}))
        for tool in "${tools[@]:k}" "${tools[@]:0:k}"; do
            run_tool "$tool" "$n" "$round"
        done
    done
    declare -A ppm=() line=()
    for tool in "${tools[@]}"; do
        read -r p c m f <<< "$(row "$tool" "$n")"
        ppm[$tool]=$p
        line[$tool]="$c $m $f"
    done
    for tool in "${tools[@]}"; do
        read -r c m f <<< "${line[$tool]}"
        printf '%3s %-15s %9s %9s %9s %7s %9s %9s\n' "$n" "$tool" "${ppm[$tool]}" "$c" "$m" "$f" \
            "$(ratio floor)" "$(ratio puppeteer)"
    done
done
echo "(CPU seconds per page and peak resident memory of the whole process tree; failed: pages without"
echo " a picture in the worst round; /floor and /puppet: pages per minute against those tools')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

first="${NS%% *}"
compare() { # LABEL REF-TOOL TOOL
    local a="$OUT/runs/$2-n$first-r1/out" b="$OUT/runs/$3-n$first-r1/out"
    [ -d "$a" ] && [ -d "$b" ] || return 0
    echo
    echo "$1 (N = $first, round 1):"
    "$PY" "$HELPERS/same_pixels.py" "$OUT/jobs.tsv" "$a" "$b" "$OUT/same-$2-$3.json"
}
compare "pageloom-batch's pictures against the floor's, pixel for pixel" floor pageloom-batch
compare "The quiet settle's pictures against the fixed pause's, pixel for pixel" pageloom-batch quiet
[ "$KEEP_PICTURES" = 1 ] || rm -rf "$OUT"/runs/*/out
