#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and builds Pageloom; then starts the
# desktop program when a display is present, and otherwise converts the sample
# pages shipped in resources/samples with pageloom-batch (no network needed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/default/app/pageloom
fi
out="$PWD/out/samples"
mkdir -p "$out"
# A configuration of its own, so the user's settings stay untouched.
build/default/cli/pageloom-batch --config "$PWD/out/samples.ini" -o "$out" --overwrite \
  resources/samples/welcome.html resources/samples/long-article.html resources/samples/notes.txt
echo "The images are in $out"
