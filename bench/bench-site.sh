# The site the engine benchmarks convert, and the monitor they run under.
# Sourced by engine-bench.sh and remote-bench.sh after they set ROOT, PY,
# OUT, CORPUS, MONITOR and (optionally) PAGES.

# make_site: the corpus under $OUT/site, with its pages in pages.txt.
make_site() {
    mkdir -p "$OUT/site"
    case "$CORPUS" in
    manuals)
        # The manuals are served where Debian installed them; the tree only
        # links to them.
        grep -v '^#' "$ROOT/bench/corpus/manuals.txt" | while read -r folder installed page; do
            [ -e "$OUT/site/$folder" ] || ln -s "$installed" "$OUT/site/$folder"
            printf '%s\t%s/%s\n' "$page" "$folder" "$page"
        done > "$OUT/site/pages.txt"
        ;;
    mixed) "$PY" "$ROOT/bench/corpus/make_corpus.py" "$OUT/site" > /dev/null ;;
    *)
        echo "CORPUS is manuals or mixed" >&2
        exit 2
        ;;
    esac
}

# serve_site: the site served from 127.0.0.1 (its server's process id in
# $server, for the caller's exit trap); the first $PAGES addresses in
# $OUT/urls.txt, their count in $pages and a run's time limit in $limit.
serve_site() {
    "$PY" "$ROOT/bench/peers/serve.py" "$OUT/site" --port-file "$OUT/port" &
    server=$!
    for _ in $(seq 50); do [ -s "$OUT/port" ] && break; sleep 0.1; done
    local port
    port=$(cat "$OUT/port")
    cut -f2 "$OUT/site/pages.txt" | sed "s|^|http://127.0.0.1:$port/|" > "$OUT/urls.txt"
    if [ -n "${PAGES:-}" ]; then
        head -n "$PAGES" "$OUT/urls.txt" > "$OUT/urls.tmp" && mv "$OUT/urls.tmp" "$OUT/urls.txt"
    fi
    pages=$(wc -l < "$OUT/urls.txt")
    limit=$((pages * 60 + 300))
}

# measure RUN-DIR COMMAND...: runs the command under the monitor, which
# writes its wall time, CPU seconds and peak memory to RUN-DIR/measure.json.
measure() {
    local dir="$1"
    shift
    mkdir -p "$dir"
    "$PY" "$MONITOR" "$dir/measure.json" "$limit" -- "$@" > "$dir/stdout.txt" 2> "$dir/stderr.txt" || true
}
