#!/usr/bin/env bash
# The side-by-side batch benchmark: converts one corpus of pages, full page,
# PNG, 1024 pixels wide, with the same parallelism and the same wait after
# load, through pageloom-batch and the tools users would pick instead:
#
#   pageloom-batch   our program (PAGELOOM_BATCH, or build/default/cli/pageloom-batch)
#   chromium-cli     Chromium's headless shell with --screenshot, one process per page
#   wkhtmltoimage    one process per page
#   puppeteer        puppeteer-core driving Debian's Chromium: one browser, N pages
#
# Each tool runs N pages at a time for every N, alternating tools, over
# several rounds; then the pictures of the first round are compared with a
# reference (pageloom-batch's, else Puppeteer's) and a table is printed:
# median pages per minute, peak memory of the tool's process tree, failed
# pages, pictures alike the reference, and each tool's ratio to the
# reference. The results stay in bench/results/peers-<time>/.
#
# One command on a fresh Debian 12 machine installs what the tools need
# (Debian packages, puppeteer-core from the npm registry), builds
# pageloom-batch when the tree has it, and runs:
#
#   bash bench/peers.sh           # the full run
#   QUICK=1 bash bench/peers.sh   # a quarter of the pages, one round
#
# Settings (environment): WAIT_MS [500] wait after load, NS ["1 4 8"],
# ROUNDS [2, QUICK 1], TIMEOUT_S [60] per page, TOOLS [all four],
# CHROMIUM_WINDOW_HEIGHT [16384], PAGELOOM_BATCH, OUT (result folder),
# KEEP_PICTURES [1] (0 removes the pictures after the comparison; round 1
# of all tools takes several GB, most of it wkhtmltoimage's barely
# compressed files), SKIP_INSTALL=1 to use what is installed as it is. The
# tolerances of the picture comparison are described in bench/peers/alike.py.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
HELPERS="$ROOT/bench/peers"
PY=/usr/bin/python3 # Debian's, with Debian's Pillow

QUICK="${QUICK:-0}"
export WAIT_MS="${WAIT_MS:-500}"
export TIMEOUT_S="${TIMEOUT_S:-60}"
export BROWSER_WIDTH=1024
BROWSER_HEIGHT=768
export CHROMIUM_BIN=/usr/lib/chromium/chromium-headless-shell
export CHROMIUM_WINDOW_HEIGHT="${CHROMIUM_WINDOW_HEIGHT:-16384}"
NS="${NS:-1 4 8}"
if [ "$QUICK" = 1 ]; then
    ROUNDS="${ROUNDS:-1}"
else
    ROUNDS="${ROUNDS:-2}"
fi
TOOLS="${TOOLS:-pageloom-batch chromium-cli wkhtmltoimage puppeteer}"
KEEP_PICTURES="${KEEP_PICTURES:-1}"
started=$SECONDS
OUT="${OUT:-$ROOT/bench/results/peers-$(date +%Y%m%d-%H%M%S)}"

say() { printf '%s\n' "$*" >&2; }

# --- what the tools need ---------------------------------------------------

install_packages() {
    local packages=(
        chromium-headless-shell wkhtmltopdf python3 python3-pil imagemagick
        python3-doc git-doc
        fonts-liberation2 fonts-noto-core fonts-dejavu-core fonts-dejavu-extra fonts-font-awesome
        coreutils findutils procps
    )
    command -v node > /dev/null || packages+=(nodejs)
    command -v npm > /dev/null || packages+=(npm)
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

install_puppeteer() {
    # puppeteer-core never downloads a browser of its own; it drives Debian's.
    local want have=""
    want="$(cd "$HELPERS" && node -p "require('./package-lock.json').packages['node_modules/puppeteer-core'].version")"
    if [ -f "$HELPERS/node_modules/puppeteer-core/package.json" ]; then
        have="$(cd "$HELPERS" && node -p "require('./node_modules/puppeteer-core/package.json').version")"
    fi
    if [ "$want" != "$have" ]; then
        say "Installing puppeteer-core $want into bench/peers/node_modules"
        (cd "$HELPERS" && npm ci --no-audit --no-fund --loglevel=error) >&2
    fi
}

find_pageloom() {
    if [ -n "${PAGELOOM_BATCH:-}" ]; then
        if [ ! -x "$PAGELOOM_BATCH" ]; then
            say "PAGELOOM_BATCH=$PAGELOOM_BATCH is not an executable file"
            exit 1
        fi
        return 0
    fi
    PAGELOOM_BATCH="$ROOT/build/default/cli/pageloom-batch"
    if grep -q 'add_executable' cli/CMakeLists.txt 2> /dev/null; then
        say "Building pageloom-batch"
        bash scripts/setup.sh
        cmake --preset default > /dev/null
        cmake --build --preset default --target pageloom-batch > /dev/null ||
            cmake --build --preset default > /dev/null
    fi
    if [ ! -x "$PAGELOOM_BATCH" ]; then
        say "pageloom-batch: not found ($PAGELOOM_BATCH; this tree does not build it yet)."
        say "Running the other tools; the ratios are taken against Puppeteer."
        PAGELOOM_BATCH=""
    fi
}

if [ "${SKIP_INSTALL:-0}" != 1 ]; then
    install_packages
    install_puppeteer
fi
find_pageloom

tools=()
for t in $TOOLS; do
    case "$t" in
    pageloom-batch) [ -n "$PAGELOOM_BATCH" ] && tools+=("$t") ;;
    chromium-cli | wkhtmltoimage | puppeteer) tools+=("$t") ;;
    *)
        say "unknown tool '$t'"
        exit 2
        ;;
    esac
done
if [ ${#tools[@]} -eq 0 ]; then
    say "no tool to run"
    exit 1
fi

# --- the corpus and its server ----------------------------------------------

mkdir -p "$OUT"
say "Results: $OUT"
"$PY" "$ROOT/bench/corpus/make_corpus.py" "$OUT/site"

server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2> /dev/null || true
        wait "$server_pid" 2> /dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
rm -f "$OUT/port"
"$PY" "$HELPERS/serve.py" "$OUT/site" --port-file "$OUT/port" &
server_pid=$!
for _ in $(seq 100); do
    [ -s "$OUT/port" ] && break
    sleep 0.1
done
if [ ! -s "$OUT/port" ]; then
    say "the HTTP server did not start"
    exit 1
fi
base="http://127.0.0.1:$(cat "$OUT/port")"

# Every fourth page in the quick mode keeps one or more of each kind.
awk -F'\t' -v base="$base" -v quick="$QUICK" \
    'quick != 1 || (NR - 1) % 4 == 0 { print $1 "\t" base "/" $2 }' "$OUT/site/pages.txt" > "$OUT/jobs.tsv"
cut -f2 "$OUT/jobs.tsv" > "$OUT/urls.txt"
pages=$(wc -l < "$OUT/jobs.tsv")
head -n 3 "$OUT/jobs.tsv" > "$OUT/warmup.tsv"
cut -f2 "$OUT/warmup.tsv" > "$OUT/warmup-urls.txt"

# --- running one tool --------------------------------------------------------

# run_tool TOOL N JOBS URLS DIR: converts the pages of JOBS into DIR/out
# under the monitor; DIR gets measure.json and outputs.json.
run_tool() {
    local tool="$1" n="$2" jobs="$3" urls="$4" dir="$5"
    local count limit
    count=$(wc -l < "$jobs")
    # A safety net for a tool that hangs as a whole; single pages have their
    # own time-out.
    limit=$((count * TIMEOUT_S / n + 300))
    rm -rf "$dir"
    mkdir -p "$dir/out"
    local cmd=()
    case "$tool" in
    pageloom-batch)
        # A configuration folder of its own, so no saved settings of the
        # user's change the run.
        mkdir -p "$dir/config"
        # pageloom-batch always pauses 1 s after a page has loaded before it
        # measures it; its delay (-d) comes on top of that pause, and the
        # capture then pauses again. So the peers' wait maps to a delay only
        # beyond that first second: with WAIT_MS up to 1000, -d 0, and the
        # program waits at least as long as the peers do.
        local delay=$((WAIT_MS > 1000 ? WAIT_MS - 1000 : 0))
        cmd=(env "XDG_CONFIG_HOME=$dir/config" "$PAGELOOM_BATCH" -o "$dir/out" -f png
            -b "${BROWSER_WIDTH}x$BROWSER_HEIGHT" --full-size -d "$delay" -j "$n" -t "$TIMEOUT_S"
            -l "$urls" --overwrite -q --report "$dir/report.jsonl")
        ;;
    chromium-cli | wkhtmltoimage)
        cmd=(xargs -P "$n" -L 1 bash "$HELPERS/one_page.sh" "$tool" "$dir/out")
        ;;
    puppeteer)
        cmd=(node "$HELPERS/shoot.mjs" "$jobs" "$dir/out" "$n" "$WAIT_MS" "$TIMEOUT_S" "$CHROMIUM_BIN"
            "$BROWSER_WIDTH" "$BROWSER_HEIGHT")
        ;;
    esac
    "$PY" "$HELPERS/treemon.py" "$dir/measure.json" "$limit" -- "${cmd[@]}" < "$jobs" \
        > "$dir/stdout.txt" 2> "$dir/stderr.txt" || true
    local report=()
    [ "$tool" = pageloom-batch ] && report=("$dir/report.jsonl")
    "$PY" "$HELPERS/outputs.py" "$jobs" "$dir/out" "${report[@]}" > "$dir/outputs.json"
}

# --- the rounds --------------------------------------------------------------

say "Warming up (3 pages each)"
for tool in "${tools[@]}"; do
    run_tool "$tool" 1 "$OUT/warmup.tsv" "$OUT/warmup-urls.txt" "$OUT/runs/warmup-$tool"
    rm -rf "$OUT/runs/warmup-$tool/out"
done

say "$pages pages, N in ($NS), $ROUNDS round(s), ${#tools[@]} tools, wait $WAIT_MS ms"
: > "$OUT/runs.tsv"
for round in $(seq "$ROUNDS"); do
    ni=0
    for n in $NS; do
        # Rotate the order by round and N, so no tool always runs first or
        # after the same neighbour.
        k=$(((round - 1 + ni) % ${#tools[@]}))
        order=("${tools[@]:k}" "${tools[@]:0:k}")
        ni=$((ni + 1))
        for tool in "${order[@]}"; do
            dir="$OUT/runs/$tool-n$n-r$round"
            run_tool "$tool" "$n" "$OUT/jobs.tsv" "$OUT/urls.txt" "$dir"
            line="$("$PY" "$HELPERS/summary.py" line "$tool" "$n" "$round" "$dir")"
            printf '%s\n' "$line" >> "$OUT/runs.tsv"
            "$PY" "$HELPERS/summary.py" progress "$line" "$pages" >&2
            # The first round's pictures are kept for the comparison; later
            # rounds only count, and would fill the disk.
            [ "$round" -gt 1 ] && rm -rf "$dir/out"
        done
    done
done

# --- alike the reference? ----------------------------------------------------

if [ -n "$PAGELOOM_BATCH" ] && [[ " ${tools[*]} " == *" pageloom-batch "* ]]; then
    ref=pageloom-batch
else
    ref=puppeteer
fi
first_n="${NS%% *}"
refdir="$OUT/runs/$ref-n$first_n-r1/out"
say "Comparing the pictures with $ref's (N=$first_n, round 1)"
compare_args=()
for n in $NS; do
    for tool in "${tools[@]}"; do
        compare_args+=("$tool/$n=$OUT/runs/$tool-n$n-r1/out")
    done
done
"$PY" "$HELPERS/alike.py" "$OUT/jobs.tsv" "$refdir" "$OUT/alike.json" "${compare_args[@]}" > /dev/null

# --- the table -----------------------------------------------------------------

{
    echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)," \
        "$("$CHROMIUM_BIN" --version 2> /dev/null | head -n 1)," \
        "wkhtmltoimage $(wkhtmltoimage --version 2> /dev/null | awk '{ print $2 }')," \
        "puppeteer-core $(cd "$HELPERS" && node -p "require('./node_modules/puppeteer-core/package.json').version")," \
        "Node $(node --version)"
    echo "Corpus: $pages pages$([ "$QUICK" = 1 ] && echo " (QUICK)"); $ROUNDS round(s); wait after load" \
        "$WAIT_MS ms; browser ${BROWSER_WIDTH}x$BROWSER_HEIGHT (chromium-cli: ${BROWSER_WIDTH}x$CHROMIUM_WINDOW_HEIGHT);" \
        "time-out $TIMEOUT_S s per page"
    echo
    "$PY" "$HELPERS/summary.py" table "$OUT/runs.tsv" "$OUT/alike.json" "$ref" "$NS" "$pages"
} | tee "$OUT/summary.txt"

if [ "$KEEP_PICTURES" = 1 ]; then
    say "The pictures of round 1 are in $OUT/runs/*/out ($(du -sh "$OUT/runs" | cut -f1))."
else
    rm -rf "$OUT"/runs/*/out
fi
say "Done in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s."
