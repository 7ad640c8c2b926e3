#!/usr/bin/env bash
# The main window on long task lists, an earlier version beside this one.
#
#   bash bench/window-bench.sh [SIZES...]      (default: 2000 10000 100000)
#
# Builds bench_window from bench/window/ twice: in this tree, and in a
# temporary worktree of OLD (default: the last commit whose window kept its
# rows as tree widget items), then runs both at each size on Qt's offscreen
# platform and prints the milliseconds of each command side by side. A run
# that does not finish within LIMIT seconds (default 300) shows what it got
# through; the commands it did not reach are marked "-".
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OLD=${OLD:-24f25f9}
LIMIT=${LIMIT:-300}
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(2000 10000 100000)
WORK=${WORK:-/tmp/pageloom-window-bench}
mkdir -p "$WORK"
export QT_QPA_PLATFORM=offscreen

build() {  # build SOURCE BUILD
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGELOOM_TESTS=OFF \
        > "$2.log" 2>&1 && cmake --build "$2" -j4 --target bench_window >> "$2.log" 2>&1 ||
        { echo "build failed, see $2.log" >&2; exit 1; }
}

# The earlier window, with this tree's benchmark added to it.
if [ ! -x "$WORK/old-build/bench/window/bench_window" ]; then
    git -C "$ROOT" worktree remove --force "$WORK/old" 2>/dev/null || true
    git -C "$ROOT" worktree add --detach "$WORK/old" "$OLD" > /dev/null
    cp -r "$ROOT/bench/window" "$WORK/old/bench/"
    grep -q 'add_subdirectory(window)' "$WORK/old/bench/CMakeLists.txt" ||
        printf '\nadd_subdirectory(window)\n' >> "$WORK/old/bench/CMakeLists.txt"
    build "$WORK/old" "$WORK/old-build"
fi
build "$ROOT" "$WORK/new-build"

for n in "${SIZES[@]}"; do
    for side in old new; do
        timeout "$LIMIT" "$WORK/$side-build/bench/window/bench_window" "$n" \
            > "$WORK/$side-$n.txt" 2> "$WORK/$side-$n.err" || true
    done
done

# One line per command: its name, then old and new at each size.
python3 - "$WORK" "$LIMIT" "${SIZES[@]}" <<'PY'
import sys
work, limit, sizes = sys.argv[1], sys.argv[2], sys.argv[3:]
names, times = [], {}
for n in sizes:
    for side in ("old", "new"):
        for line in open(f"{work}/{side}-{n}.txt"):
            name, ms = line.rstrip("\n").split("\t")
            if name not in names:
                names.append(name)
            times[(name, side, n)] = float(ms)
def cell(name, side, n):
    t = times.get((name, side, n))
    return "-" if t is None else f"{t:,.0f}" if t >= 10 else f"{t:.1f}"
width = max(len(x) for x in names) + 2
print("milliseconds the window is busy; old | new; '-' = not reached within", limit, "s")
print(" " * width + "".join(f"{int(n):>18,} rows" for n in sizes))
for name in names:
    print(name.ljust(width) + "".join(
        f"{cell(name, 'old', n):>11} |{cell(name, 'new', n):>8}" for n in sizes))
PY
