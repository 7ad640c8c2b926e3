#!/usr/bin/env bash
# Converts one page with one of the command-line peers, the way a user runs
# them from a shell loop or xargs: one process per page.
#
#   one_page.sh chromium-cli|wkhtmltoimage OUTDIR ID URL
#
# Settings come from the environment (peers.sh exports them): WAIT_MS,
# TIMEOUT_S, BROWSER_WIDTH, CHROMIUM_BIN, CHROMIUM_WINDOW_HEIGHT.
set -uo pipefail

tool="$1" outdir="$2" id="$3" url="$4"
out="$outdir/$id.png"

case "$tool" in
chromium-cli)
    # The shell's own screenshot captures the window and nothing else: a full
    # page needs a window at least as tall as the page, so the window is made
    # tall (CHROMIUM_WINDOW_HEIGHT). Shorter pages come out that tall, with
    # empty space below; taller ones are cut. The wait is given as virtual
    # time, which the shell fast-forwards when nothing is pending.
    sandbox=()
    if [ "$(id -u)" -eq 0 ]; then
        sandbox=(--no-sandbox)
    fi
    timeout -k 5 "$TIMEOUT_S" "$CHROMIUM_BIN" "${sandbox[@]}" --hide-scrollbars \
        --window-size="$BROWSER_WIDTH,$CHROMIUM_WINDOW_HEIGHT" --virtual-time-budget="$WAIT_MS" \
        --screenshot="$out" "$url" > /dev/null 2>&1
    ;;
wkhtmltoimage)
    # --width is the window width; the height follows the page.
    timeout -k 5 "$TIMEOUT_S" wkhtmltoimage --quiet --width "$BROWSER_WIDTH" \
        --javascript-delay "$WAIT_MS" --format png "$url" "$out" > /dev/null 2>&1
    ;;
*)
    echo "one_page.sh: unknown tool '$tool'" >&2
    exit 2
    ;;
esac
status=$?
if [ "$status" -ne 0 ]; then
    echo "$tool: $id: exit status $status" >&2
fi
# xargs stops everything at an exit status of 255; a failed page must not.
exit $((status == 0 ? 0 : 1))
