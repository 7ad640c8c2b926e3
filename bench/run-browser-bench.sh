#!/usr/bin/env bash
# Builds the default preset and measures pages per minute through the
# browser layer with 1, 4 and 8 pages in flight. Arguments go to the
# program: --pages N, --corpus DIR (default: a generated corpus),
# --inflight 1,4,8.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default > /dev/null
exec build/default/bench/bench_browser "$@"
