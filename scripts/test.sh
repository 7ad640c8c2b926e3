#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the formatting and layering checks, a short fuzzing run, the tests under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the tests of the
# default build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
bash scripts/build.sh default
bash scripts/build.sh asan
bash scripts/build.sh fuzz
bash scripts/fuzz-smoke.sh
jobs="$(nproc)"
ctest --preset asan -j "$jobs"
ctest --preset default -j "$jobs"
