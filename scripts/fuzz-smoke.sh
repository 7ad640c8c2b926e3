#!/usr/bin/env bash
# Runs every fuzz target for a short while on a copy of its seed corpus.
# A finding makes the script fail; the crash input is kept under build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
status=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  name="${name#fuzz_}"
  work="build/fuzz/corpus-run/$name"
  mkdir -p "$work"
  cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -artifact_prefix="build/fuzz/crash-$name-" \
       -print_final_stats=0 "$work" > "build/fuzz/$name.log" 2>&1; then
    echo "FUZZ FINDING in $name:"
    tail -n 40 "build/fuzz/$name.log"
    status=1
  fi
done
exit $status
