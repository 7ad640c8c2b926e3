#!/usr/bin/env bash
# The desktop program as a user starts it (offscreen): the first start of a
# German desktop chooses and stores the German language and saves the settings
# before the window shows; a second start hands over to the running window and
# ends at once; two starts at the same moment leave exactly one running, which
# ends cleanly when a signal asks it to.
#
#   desktop_start_test.sh PAGELOOM
set -euo pipefail
program="$1"
work="$(mktemp -d)"
first=""
pair=()
cleanup() {
  for p in $first "${pair[@]}"; do
    kill "$p" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
export PAGELOOM_TRACE=1
unset LC_ALL LC_MESSAGES LANGUAGE
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
config="$XDG_CONFIG_HOME/Brenholt/Rastermill/config.ini"

fail() {
  echo "FAILED: $*"
  for log in "$work"/*.log; do
    echo "--- trace of $(basename "$log" .log)"
    cat "$log"
  done
  exit 1
}

env LANG=de_DE.UTF-8 "$program" 2> "$work/first.log" &
first=$!
for _ in $(seq 1 300); do
  [ -S "$XDG_RUNTIME_DIR/Pageloom.Rastermill.socket" ] && grep -q "^uiFlags_1.00=2" "$config" 2> /dev/null && break
  sleep 0.1
done
kill -0 "$first" || fail "the first start ended"
grep -q "^Language=Deutsch" "$config" || fail "the language was not stored"
grep -q "^uiFlags_1.00=2" "$config" || fail "the first-start flag was not cleared and saved"
grep -q "current lang = .*German.scl" "$work/first.log" || fail "German.scl was not chosen"

start=$(date +%s)
timeout 60 "$program" 2> "$work/second.log" || fail "the second start ended with $?"
[ $(($(date +%s) - start)) -lt 30 ] || fail "the second start took too long"
for _ in $(seq 1 100); do
  grep -q "another start asks for the window" "$work/first.log" && break
  sleep 0.1
done
grep -q "another start asks for the window" "$work/first.log" || fail "the first was not asked"
kill -0 "$first" || fail "the first start ended"
kill "$first"
wait "$first" || true
first=""

# Two starts at the same moment: one takes the lock and runs, the other hands
# over to it and ends. The one that runs restores a saved task.
rm "$config"
printf '[TaskItem]\r\ncount=1\r\nitem_0_uiSatus=1\r\nitem_0_tmTimeStart=0\r\nitem_0_tmTimeEnd=0\r\nitem_0_tcpURL_Len=19\r\nitem_0_tcpURL=http://127.0.0.1:9/\r\nitem_0_tcpSaveFile_Len=0\r\nitem_0_tcpSaveFile=\r\n' \
  > "$config"
"$program" 2> "$work/a.log" &
pair+=($!)
"$program" 2> "$work/b.log" &
pair+=($!)
for _ in $(seq 1 400); do
  running=0
  for p in "${pair[@]}"; do
    kill -0 "$p" 2> /dev/null && running=$((running + 1))
  done
  [ "$running" -eq 1 ] && break
  sleep 0.1
done
[ "$running" -eq 1 ] || fail "$running of two simultaneous starts are running"
for p in "${pair[@]}"; do
  if kill -0 "$p" 2> /dev/null; then
    survivor=$p
  else
    wait "$p" || fail "the start that handed over ended with $?"
  fi
done
# grep reads both logs itself: `cat | grep -q` under pipefail fails when grep
# has found the line in the first log while cat still writes the second.
for _ in $(seq 1 100); do
  grep -q "another start asks for the window" "$work/a.log" "$work/b.log" && break
  sleep 0.1
done
grep -q "another start asks for the window" "$work/a.log" "$work/b.log" ||
  fail "the running start was not asked for its window"
kill -0 "$survivor" || fail "the running start ended"

# Asked to end by a signal, the program ends as its window's close ends it:
# status 0, the settings and the task list written, the instance lock given
# back.
rm "$config"
kill -TERM "$survivor"
status=0
wait "$survivor" || status=$?
pair=()
[ "$status" -eq 0 ] || fail "the program ended with status $status after SIGTERM"
grep -q "^\[zInterface\]" "$config" || fail "the settings were not written after SIGTERM"
grep -q "^item_0_tcpURL=http://127.0.0.1:9/" "$config" || fail "the task list was not kept after SIGTERM"
[ ! -e "$XDG_RUNTIME_DIR/Pageloom.Rastermill.socket" ] || fail "the instance socket was left behind"
echo "ok"
