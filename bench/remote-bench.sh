#!/usr/bin/env bash
# Pages per minute of pageloom-batch over the pipe of its own browsers and
# over loopback WebSockets to browsers started apart (as on a farm), with 4
# and 8 pages at once, the same corpus in the same run. The remote browsers
# are the same program with the same flags, started with
# --remote-debugging-port=0 in process groups of their own; there are as many
# as the pipe run starts (one per four pages in flight), each taken as an
# endpoint of one connection with four runs. Rounds alternate the two; the
# table shows medians and the WebSocket figure as a share of the pipe's.
#
#   bash bench/remote-bench.sh
#
# Settings (environment): CORPUS [manuals], NS ["4 8"], ROUNDS [2], PAGES
# [all of the corpus]. Results stay in bench/results/remote-<time>/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
PY=/usr/bin/python3
CORPUS="${CORPUS:-manuals}"
NS="${NS:-4 8}"
ROUNDS="${ROUNDS:-2}"
OUT="${OUT:-$ROOT/bench/results/remote-$(date +%Y%m%d-%H%M%S)}"
MONITOR="$ROOT/bench/peers/treemon.py"
SHELL_BROWSER=/usr/lib/chromium/chromium-headless-shell

bash scripts/setup.sh
bash scripts/build.sh default > /dev/null
BATCH="$ROOT/build/default/cli/pageloom-batch"

source "$ROOT/bench/bench-site.sh"
make_site

# The remote browsers: their process groups, ended on exit whatever happens.
groups=()
cleanup() {
    for g in "${groups[@]}"; do kill -KILL -- "-$g" 2> /dev/null || true; done
    kill "$server" 2> /dev/null || true
}
server=
trap cleanup EXIT

serve_site

# start_remote INDEX: a browser with the program's own flags on a debugging
# port; its WebSocket address goes to $OUT/remote-INDEX.url. Not called in a
# subshell, so its process group is ended on exit.
start_remote() {
    local profile="$OUT/remote-$1"
    rm -rf "$profile" && mkdir -p "$profile"
    local extra=()
    [ "$(id -u)" = 0 ] && extra+=(--no-sandbox)
    setsid "$SHELL_BROWSER" --remote-debugging-port=0 --user-data-dir="$profile" --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync --disable-gpu \
        --hide-scrollbars --mute-audio --autoplay-policy=user-gesture-required "${extra[@]}" \
        > /dev/null 2>&1 &
    groups+=($!)
    for _ in $(seq 300); do
        [ -s "$profile/DevToolsActivePort" ] && [ "$(wc -l < "$profile/DevToolsActivePort")" -ge 2 ] && break
        sleep 0.1
    done
    printf 'ws://127.0.0.1:%s%s\n' "$(sed -n 1p "$profile/DevToolsActivePort")" \
        "$(sed -n 2p "$profile/DevToolsActivePort")" > "$OUT/remote-$1.url"
}
endpoints=()
for i in 1 2; do
    start_remote "$i"
    endpoints+=("$(cat "$OUT/remote-$i.url")")
done

run() { # KIND N ROUND
    local dir="$OUT/runs/$1-n$2-r$3" how=()
    if [ "$1" = websocket ]; then
        how=(--local-browsers 0)
        for e in "${endpoints[@]:0:$(($2 / 4))}"; do how+=(--browser-endpoint "$e runs=4"); done
    fi
    rm -rf "$OUT/out"
    measure "$dir" "$BATCH" --config "$OUT/config.ini" -q -l "$OUT/urls.txt" -j "$2" -o "$OUT/out" \
        --overwrite -f png -b 1024x768 --full-size -d 0 -t 60 --report "$dir/report.jsonl" "${how[@]}"
    grep -c '"status":"completed"' "$dir/report.jsonl" > "$dir/done" || true
}

# ppm KIND N: pages per minute, the median over the rounds.
ppm() {
    "$PY" - "$OUT/runs" "$1" "$2" "$ROUNDS" << 'PYEOF'
import json, statistics, sys
runs, kind, n, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
values = []
for r in range(1, rounds + 1):
    d = f"{runs}/{kind}-n{n}-r{r}"
    m = json.load(open(f"{d}/measure.json"))
    done = int(open(f"{d}/done").read().strip() or 0)
    values.append(done * 60 / m["seconds"])
print(f"{statistics.median(values):.1f}")
PYEOF
}

echo "$pages pages ($CORPUS) served from 127.0.0.1; $(nproc) cores;" \
    "$("$SHELL_BROWSER" --version 2> /dev/null); $ROUNDS rounds, medians"
printf '%3s | %10s %10s | %6s\n' N pipe websocket ratio
for n in $NS; do
    for round in $(seq "$ROUNDS"); do
        if [ $((round % 2)) = 1 ]; then
            run pipe "$n" "$round"
            run websocket "$n" "$round"
        else
            run websocket "$n" "$round"
            run pipe "$n" "$round"
        fi
    done
    p=$(ppm pipe "$n")
    w=$(ppm websocket "$n")
    printf '%3s | %10s %10s | %6s\n' "$n" "$p" "$w" \
        "$(awk -v w="$w" -v p="$p" 'BEGIN { printf "%.2f", (p > 0 ? w / p : 0) }')"
done
echo "(pages per minute, completed pages only; ratio = websocket / pipe)"
rm -rf "$OUT/out"
