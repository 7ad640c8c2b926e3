#!/usr/bin/env bash
# The soak of pageloom-batch: a batch of 10,000 pages as a long job meets it.
# The inputs mix the real-document corpus (the Python and Git HTML manuals
# Debian installs, bench/corpus/manuals.txt), the generated fixtures of the
# peers benchmark (articles, fonts, tables, frames, script-built and very tall
# pages) and 2 % bad inputs (a refused connection, a name that does not
# resolve, a download, a page whose script never ends), all served from
# 127.0.0.1, every input its own address. 8 pages at once; every five minutes
# one of the program's browsers is killed, as a crash would end it.
#
# It prints: pages; lost (inputs with no report line); duplicated lines;
# images checked whole (every chunk, the image data to its end) and of the
# size their line reports; innocent pages failed (good inputs that did not
# complete); pages per minute; the peak resident memory of the whole process
# tree (the program and its browsers) in the first and the last quarter of
# the run; the browsers killed and the processes left after the program
# ended. Exits with 1 when one of them shows a fault.
#
#   bash bench/soak.sh                          # the full run, one to two hours
#   PAGES=400 KILL_EVERY=30 bash bench/soak.sh  # a short try
#
# Settings (environment): PAGES [10000], THREADS [8], KILL_EVERY [300 s],
# TIMEOUT [60 s], KEEP [0: the images are removed once checked].
# Results stay in bench/results/soak-<time>/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
PY=/usr/bin/python3
PAGES="${PAGES:-10000}"
THREADS="${THREADS:-8}"
KILL_EVERY="${KILL_EVERY:-300}"
TIMEOUT="${TIMEOUT:-60}"
KEEP="${KEEP:-0}"
OUT="${OUT:-$ROOT/bench/results/soak-$(date +%Y%m%d-%H%M%S)}"

bash scripts/setup.sh
# The fixtures' web fonts come from Debian's font packages.
missing=()
for p in fonts-dejavu-core fonts-dejavu-extra fonts-font-awesome; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
bash scripts/build.sh default > /dev/null
BATCH="$ROOT/build/default/cli/pageloom-batch"
mkdir -p "$OUT"

# The fixtures, then the manuals beside them, then the bad inputs' pages.
"$PY" "$ROOT/bench/corpus/make_corpus.py" "$OUT/site" > /dev/null
cut -f2 "$OUT/site/pages.txt" > "$OUT/good.txt"
grep -v '^#' "$ROOT/bench/corpus/manuals.txt" | while read -r folder installed page; do
    [ -e "$OUT/site/$folder" ] || ln -s "$installed" "$OUT/site/$folder"
    echo "$folder/$page"
done >> "$OUT/good.txt"
mkdir -p "$OUT/site/bad"
printf '<!DOCTYPE html><p>spins</p><script>for(;;){}</script>\n' > "$OUT/site/bad/spin.html"
head -c 4096 /dev/urandom > "$OUT/site/bad/data.bin"

"$PY" "$ROOT/bench/peers/serve.py" "$OUT/site" --port-file "$OUT/port" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$OUT/port" ] && break; sleep 0.1; done
port=$(cat "$OUT/port")

# Every 50th input is a bad one; the good ones go round the corpus. Each
# input is an address of its own, so every line of the report is one input.
"$PY" - "$OUT/good.txt" "$PAGES" "$port" > "$OUT/inputs.tsv" << 'PYEOF'
import sys
good = [line.strip() for line in open(sys.argv[1]) if line.strip()]
pages, port = int(sys.argv[2]), sys.argv[3]
bad = [f"http://127.0.0.1:1/refused", "http://soak-page.invalid/", f"http://127.0.0.1:{port}/bad/data.bin",
       f"http://127.0.0.1:{port}/bad/spin.html"]
for i in range(pages):
    if i % 50 == 49:
        print(f"bad\t{bad[(i // 50) % len(bad)]}?soak={i}")
    else:
        print(f"good\thttp://127.0.0.1:{port}/{good[i % len(good)]}?soak={i}")
PYEOF
cut -f2 "$OUT/inputs.tsv" > "$OUT/inputs.txt"

echo "Soak: $PAGES pages ($(grep -c '^good' "$OUT/inputs.tsv") good of $(wc -l < "$OUT/good.txt") pages," \
    "$(grep -c '^bad' "$OUT/inputs.tsv") bad), $THREADS at once, a browser killed every $KILL_EVERY s;" \
    "$(nproc) cores; $(/usr/lib/chromium/chromium-headless-shell --version 2> /dev/null)"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
"$PY" "$ROOT/bench/engine/soak_watch.py" "$OUT/watch.json" "$OUT/report.jsonl" "$KILL_EVERY" -- \
    "$BATCH" --config "$OUT/config.ini" -q -l "$OUT/inputs.txt" -j "$THREADS" -o "$OUT/out" \
    -f png -b 1024x768 --full-size -d 0 -t "$TIMEOUT" --report "$OUT/report.jsonl" \
    2> "$OUT/stderr.txt" || true
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$PY" "$ROOT/bench/engine/soak_check.py" "$OUT/inputs.tsv" "$OUT/report.jsonl" "$OUT/watch.json" || status=$?
if [ "$KEEP" = 0 ]; then rm -rf "$OUT/out"; fi
exit "$status"
