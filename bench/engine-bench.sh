#!/usr/bin/env bash
# Pages per minute of the conversion engine over the benchmark corpus, with
# 1, 4 and 8 pages at once, beside the browser's own time for the same loads
# and screenshots: bench_browser makes the same DevTools calls (page, load,
# measure, capture, decode) with no engine around them. A second reference
# adds the engine's one-second pause after each load, so the table tells
# the fixed pause from the engine's own cost (scheduling, saving the PNG,
# closing). The medians of the engine's phases follow each row.
#
#   bash bench/engine-bench.sh                 # the table
#   SOAK=500 bash bench/engine-bench.sh        # then a soak run of 500 pages
#
# Settings (environment): NS ["1 4 8"; empty for none], PAGES [all of the corpus], SOAK [0],
# SOAK_THREADS [4]. Results stay in bench/results/engine-<time>/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
PY=/usr/bin/python3
NS="${NS-1 4 8}"  # NS="" runs the soak alone
SOAK="${SOAK:-0}"
SOAK_THREADS="${SOAK_THREADS:-4}"
OUT="${OUT:-$ROOT/bench/results/engine-$(date +%Y%m%d-%H%M%S)}"

bash scripts/setup.sh
bash scripts/build.sh default > /dev/null
BATCH="$ROOT/build/default/cli/pageloom-batch"
BROWSER_BENCH="$ROOT/build/default/bench/bench_browser"

mkdir -p "$OUT"
"$PY" "$ROOT/bench/corpus/make_corpus.py" "$OUT/site" > /dev/null
"$PY" "$ROOT/bench/peers/serve.py" "$OUT/site" --port-file "$OUT/port" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$OUT/port" ] && break; sleep 0.1; done
port=$(cat "$OUT/port")
cut -f2 "$OUT/site/pages.txt" | sed "s|^|http://127.0.0.1:$port/|" > "$OUT/urls.txt"
if [ -n "${PAGES:-}" ]; then
    head -n "$PAGES" "$OUT/urls.txt" > "$OUT/urls.tmp" && mv "$OUT/urls.tmp" "$OUT/urls.txt"
fi
pages=$(wc -l < "$OUT/urls.txt")

ppm() { awk -v p="$1" -v s="$2" 'BEGIN { printf "%.1f", p * 60 / s }'; }
browser_ppm() { # the pages/min column of bench_browser's one row
    "$BROWSER_BENCH" --list "$OUT/urls.txt" --inflight "$1" "${@:2}" | awk 'NR == 3 { print $5 }'
}

echo "$pages pages served from 127.0.0.1; $(nproc) cores; $(/usr/lib/chromium/chromium-headless-shell --version 2>/dev/null)"
printf '%3s %10s %10s %10s %8s %8s   %s\n' N browser +pause engine ratio ratio2 "engine phases, medians in s"
for n in $NS; do
    raw=$(browser_ppm "$n")
    paused=$(browser_ppm "$n" --settle-ms 1000)
    rm -rf "$OUT/out"
    start=$(date +%s.%N)
    "$BATCH" --config "$OUT/config.ini" -q -l "$OUT/urls.txt" -j "$n" -o "$OUT/out" --overwrite \
        -d 0 -t 60 --report "$OUT/report-$n.jsonl" || status=$?
    if [ "${status:-0}" -gt 1 ]; then
        echo "pageloom-batch ended with status $status at N = $n" >&2
    fi
    status=0
    seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    done_pages=$(grep -c '"status":"completed"' "$OUT/report-$n.jsonl" || true)
    engine=$(ppm "$done_pages" "$seconds")
    ratio=$(awk -v e="$engine" -v b="$raw" 'BEGIN { printf "%.2f", e / b }')
    ratio2=$(awk -v e="$engine" -v b="$paused" 'BEGIN { printf "%.2f", e / b }')
    printf '%3s %10s %10s %10s %8s %8s   %s\n' "$n" "$raw" "$paused" "$engine" "$ratio" "$ratio2" \
        "$("$PY" "$ROOT/bench/engine/phases.py" "$OUT/report-$n.jsonl")"
done
echo "(pages per minute; ratio = engine / browser, ratio2 = engine / browser with the pause)"

if [ "$SOAK" -gt 0 ]; then
    : > "$OUT/soak-urls.txt"
    for ((i = 0; i < SOAK; i++)); do
        echo "$(sed -n "$((i % pages + 1))p" "$OUT/urls.txt")?soak=$i" >> "$OUT/soak-urls.txt"
    done
    echo
    echo "Soak: $SOAK pages, $SOAK_THREADS at once; the browsers' resident memory:"
    rm -rf "$OUT/out"
    "$PY" "$ROOT/bench/engine/soak.py" "$OUT/soak.jsonl" 50 -- "$BATCH" --config "$OUT/config.ini" \
        -q -l "$OUT/soak-urls.txt" -j "$SOAK_THREADS" -o "$OUT/out" --overwrite -d 0 -t 60 \
        --report "$OUT/soak.jsonl" || true
    echo "$(grep -c '"status":"completed"' "$OUT/soak.jsonl") of $SOAK completed"
fi
rm -rf "$OUT/out"
