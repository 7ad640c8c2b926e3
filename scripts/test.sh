#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the formatting and layering checks, a short fuzzing run, the tests under
# AddressSanitizer with UndefinedBehaviorSanitizer, the engine's tests under
# ThreadSanitizer (its preset builds only those), and the tests of the
# default build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
bash scripts/build.sh default
bash scripts/build.sh asan
bash scripts/build.sh tsan
bash scripts/build.sh fuzz
bash scripts/fuzz-smoke.sh
jobs="$(nproc)"
ctest --preset asan -j "$jobs"
# Half as many at once under ThreadSanitizer: the engine's tests drive real
# browsers with time limits, which instrumented runs side by side can miss.
ctest --preset tsan -j "$(((jobs + 1) / 2))"
ctest --preset default -j "$jobs"
