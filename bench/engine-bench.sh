#!/usr/bin/env bash
# Pages per minute of the conversion engine with 1, 4 and 8 pages at once,
# beside the bare browser doing the same work: bench_browser makes the same
# DevTools calls (page, load, the engine's one-second pause, measure,
# capture, decode) with no engine around them and saves nothing. Both run
# under the same monitor, which gives each run's wall time, the CPU seconds
# of its whole process tree (the browsers included) and the peak of the
# tree's summed resident memory. Rounds alternate the two; the table shows
# medians, then the medians of the engine's phases.
#
# The default corpus is real documentation: 60 pages of the HTML manuals of
# Debian's python3-doc and git-doc (bench/corpus/manuals.txt), served as
# installed from 127.0.0.1; many are long and about a dozen reach the
# 30000-pixel limit. CORPUS=mixed uses the generated corpus of the peers
# benchmark instead (articles, fonts, tables, frames, scripts, tall pages).
#
#   bash bench/engine-bench.sh                 # the table
#   SOAK=500 bash bench/engine-bench.sh        # then a soak run of 500 pages
#
# BEFORE=PATH adds a third column group: another pageloom-batch (a build of
# an earlier commit) on the same pages in the same rounds, to show what a
# change did to speed, CPU and memory.
#
# LAZY=1 adds the engine with its lazy-content step turned off
# (--no-lazy-load) beside it, on the same pages in the same rounds, and the
# step's cost: how many fewer pages per minute, how many more CPU seconds
# per page the engine's default takes.
#
# FLUSH=1 adds the engine with its flushes to disk made no-ops (run under
# eatmydata, which turns fsync and fdatasync into nothing) and their cost:
# what flushing each image before its rename and the report after each line
# takes from pages per minute.
#
# Settings (environment): CORPUS [manuals], NS ["1 4 8"; empty for none],
# ROUNDS [2], PAGES [all of the corpus], BEFORE, LAZY, FLUSH, SOAK [0],
# SOAK_THREADS [4].
# Results stay in bench/results/engine-<time>/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
PY=/usr/bin/python3
CORPUS="${CORPUS:-manuals}"
NS="${NS-1 4 8}" # NS="" runs the soak alone
ROUNDS="${ROUNDS:-2}"
SOAK="${SOAK:-0}"
SOAK_THREADS="${SOAK_THREADS:-4}"
OUT="${OUT:-$ROOT/bench/results/engine-$(date +%Y%m%d-%H%M%S)}"
MONITOR="$ROOT/bench/peers/treemon.py"

bash scripts/setup.sh
bash scripts/build.sh default > /dev/null
BATCH="$ROOT/build/default/cli/pageloom-batch"
BROWSER_BENCH="$ROOT/build/default/bench/bench_browser"
if [ -n "${FLUSH:-}" ]; then
    if ! command -v eatmydata > /dev/null; then
        sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends eatmydata
    fi
    mkdir -p "$OUT"
    NO_FLUSH="$OUT/pageloom-batch-no-flush"
    printf '#!/bin/sh\nexec eatmydata "%s" "$@"\n' "$BATCH" > "$NO_FLUSH"
    chmod +x "$NO_FLUSH"
fi

source "$ROOT/bench/bench-site.sh"
make_site
server=
trap 'kill $server 2>/dev/null || true' EXIT
serve_site

run_browser() { # N ROUND
    local dir="$OUT/runs/browser-n$1-r$2"
    measure "$dir" "$BROWSER_BENCH" --list "$OUT/urls.txt" --inflight "$1" --settle-ms 1000
    awk 'NR == 3 { print $2 }' "$dir/stdout.txt" > "$dir/done"
}

run_engine() { # N ROUND [TOOL-NAME BINARY [OPTION...]]
    local dir="$OUT/runs/${3:-engine}-n$1-r$2"
    rm -rf "$OUT/out"
    measure "$dir" "${4:-$BATCH}" --config "$OUT/config.ini" -q -l "$OUT/urls.txt" -j "$1" -o "$OUT/out" \
        --overwrite -f png -b 1024x768 --full-size -d 0 -t 60 --report "$dir/report.jsonl" "${@:5}"
    grep -c '"status":"completed"' "$dir/report.jsonl" > "$dir/done" || true
}

# row TOOL N: "pages/min CPU-s/page peak-MiB", medians over the rounds.
row() {
    "$PY" - "$OUT/runs" "$1" "$2" "$ROUNDS" << 'PYEOF'
import json, statistics, sys
runs, tool, n, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ppm, cpu, peak = [], [], []
for r in range(1, rounds + 1):
    d = f"{runs}/{tool}-n{n}-r{r}"
    m = json.load(open(f"{d}/measure.json"))
    done = int(open(f"{d}/done").read().strip() or 0)
    ppm.append(done * 60 / m["seconds"])
    cpu.append(m["cpu_seconds"] / max(done, 1))
    peak.append(m["peak_rss_kib"] / 1024)
print(f"{statistics.median(ppm):.1f} {statistics.median(cpu):.2f} {statistics.median(peak):.0f}")
PYEOF
}

echo "$pages pages ($CORPUS) served from 127.0.0.1; $(nproc) cores;" \
    "$(/usr/lib/chromium/chromium-headless-shell --version 2> /dev/null); $ROUNDS rounds, medians"
printf '%3s | %9s %9s %8s | %9s %9s %8s | %5s' N browser "CPU s/p" "peak MiB" engine "CPU s/p" \
    "peak MiB" ratio
if [ -n "${BEFORE:-}" ]; then printf ' | %9s %9s %8s' before "CPU s/p" "peak MiB"; fi
if [ -n "${LAZY:-}" ]; then printf ' | %9s %9s %8s | %10s' "no lazy" "CPU s/p" "peak MiB" "lazy cost"; fi
if [ -n "${FLUSH:-}" ]; then printf ' | %9s %9s %8s | %10s' "no flush" "CPU s/p" "peak MiB" "flush cost"; fi
printf '   %s\n' "engine phases, medians in s"
for n in $NS; do
    for round in $(seq "$ROUNDS"); do
        if [ $((round % 2)) = 1 ]; then
            run_browser "$n" "$round"
            run_engine "$n" "$round"
            if [ -n "${LAZY:-}" ]; then run_engine "$n" "$round" nolazy "$BATCH" --no-lazy-load; fi
            if [ -n "${BEFORE:-}" ]; then run_engine "$n" "$round" before "$BEFORE"; fi
            if [ -n "${FLUSH:-}" ]; then run_engine "$n" "$round" noflush "$NO_FLUSH"; fi
        else
            if [ -n "${FLUSH:-}" ]; then run_engine "$n" "$round" noflush "$NO_FLUSH"; fi
            if [ -n "${BEFORE:-}" ]; then run_engine "$n" "$round" before "$BEFORE"; fi
            if [ -n "${LAZY:-}" ]; then run_engine "$n" "$round" nolazy "$BATCH" --no-lazy-load; fi
            run_engine "$n" "$round"
            run_browser "$n" "$round"
        fi
    done
    read -r b_ppm b_cpu b_peak <<< "$(row browser "$n")"
    read -r e_ppm e_cpu e_peak <<< "$(row engine "$n")"
    ratio=$(awk -v e="$e_ppm" -v b="$b_ppm" 'BEGIN { printf "%.2f", (b > 0 ? e / b : 0) }')
    printf '%3s | %9s %9s %8s | %9s %9s %8s | %5s' "$n" "$b_ppm" "$b_cpu" "$b_peak" "$e_ppm" \
        "$e_cpu" "$e_peak" "$ratio"
    if [ -n "${BEFORE:-}" ]; then
        read -r p_ppm p_cpu p_peak <<< "$(row before "$n")"
        printf ' | %9s %9s %8s' "$p_ppm" "$p_cpu" "$p_peak"
    fi
    if [ -n "${LAZY:-}" ]; then
        read -r l_ppm l_cpu l_peak <<< "$(row nolazy "$n")"
        cost=$(awk -v e="$e_ppm" -v l="$l_ppm" -v ec="$e_cpu" -v lc="$l_cpu" \
            'BEGIN { printf "%+.1f%%/%+.1f%%", (l > 0 ? (l - e) / l * 100 : 0), (lc > 0 ? (ec - lc) / lc * 100 : 0) }')
        printf ' | %9s %9s %8s | %10s' "$l_ppm" "$l_cpu" "$l_peak" "$cost"
    fi
    if [ -n "${FLUSH:-}" ]; then
        read -r f_ppm f_cpu f_peak <<< "$(row noflush "$n")"
        cost=$(awk -v e="$e_ppm" -v f="$f_ppm" 'BEGIN { printf "%+.1f%%", (f > 0 ? (f - e) / f * 100 : 0) }')
        printf ' | %9s %9s %8s | %10s' "$f_ppm" "$f_cpu" "$f_peak" "$cost"
    fi
    printf '   %s\n' "$("$PY" "$ROOT/bench/engine/phases.py" "$OUT/runs/engine-n$n-r1/report.jsonl")"
done
echo "(pages per minute; browser = bench_browser with the one-second pause; CPU seconds per page and"
echo " peak resident memory of the whole process tree; ratio = engine / browser${BEFORE:+; before = $BEFORE})"
if [ -n "${LAZY:-}" ]; then
    echo "(no lazy = the engine with --no-lazy-load; lazy cost = pages per minute lost / CPU seconds per"
    echo " page added by the lazy step, the engine against no lazy)"
fi
if [ -n "${FLUSH:-}" ]; then
    echo "(no flush = the engine under eatmydata, its fsync and fdatasync calls made no-ops; flush cost ="
    echo " pages per minute lost to flushing each image and report line to disk)"
fi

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
