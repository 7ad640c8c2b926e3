#!/usr/bin/env bash
# The desktop program on a real X display (Xvfb), driven by keys as a user
# drives it: it starts, shows the warning for a wrong address, asks about a
# duplicate, converts a page added through "Add URL(s)", changes the format
# to JPEG in the options and converts a page as JPEG, opens the file dialog,
# the delete question and the Help menu, and ends through File > Exit, which
# saves the task list. Screenshots of the window and of each dialog go to the
# build folder; Qt must print nothing on standard error the whole time.
#
#   window_under_xvfb.sh PAGELOOM SAMPLES_FOLDER SCREENSHOT_FOLDER
set -euo pipefail
program="$1"
samples="$2"
shots="$3"

for tool in xvfb-run xdotool import python3; do
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done
if [ -z "${PAGELOOM_UNDER_XVFB:-}" ]; then
  exec env PAGELOOM_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

work="$(mktemp -d /tmp/pageloom-xvfb.XXXX)"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2> /dev/null || true
  [ -n "${server:-}" ] && kill "$server" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"
rm -f "$shots"/*.png

fail() {
  echo "FAILED: $*"
  echo "--- standard error of the program"
  cat "$work/stderr.txt"
  import -window root "$shots/failure.png" || true
  exit 1
}

port="$(python3 -c '
import socket
s = socket.create_server(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()')"
python3 -m http.server --bind 127.0.0.1 --directory "$samples" "$port" > /dev/null 2>&1 &
server=$!
url="http://127.0.0.1:$port/welcome.html"

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8
unset PAGELOOM_TRACE
mkdir -p "$XDG_CONFIG_HOME/Brenholt/Rastermill" "$XDG_RUNTIME_DIR" "$work/out"
chmod 700 "$XDG_RUNTIME_DIR"
config="$XDG_CONFIG_HOME/Brenholt/Rastermill/config.ini"
printf '[zOutput]\r\ntcaFolder=%s/\r\n[zInterface]\r\nzWinRect.right=760\r\nzWinRect.bottom=420\r\n' \
  "$work/out" > "$config"

"$program" 2> "$work/stderr.txt" &
app=$!

# Waits for a visible window other than the main window whose title
# matches, gives it the keyboard and keeps its id in $found.
window_named() {
  found=""
  for _ in $(seq 1 100); do
    found="$(xdotool search --onlyvisible --name "$1" 2> /dev/null | grep -vx "${main:-none}" |
      head -n 1)" || true
    [ -n "$found" ] && break
    sleep 0.2
  done
  [ -n "$found" ] || fail "no window '$1'"
  xdotool windowfocus --sync "$found"
  sleep 0.5
}
shot() {
  import -window root "$shots/$1.png"
}

window_named '^Rastermill$'
main="$found"
shot main-window-empty

# A wrong address: the warning names its line, and the dialog stays.
xdotool key ctrl+u
window_named '^Add URL\(s\)$'
xdotool type --delay 5 "$url"
xdotool key Return
xdotool type --delay 5 "ftp://127.0.0.1/"
shot add-urls
xdotool key Tab Tab Return
window_named '^Rastermill$'
shot warning
xdotool key Return
sleep 0.5
# Without a window manager nothing gives the keyboard back to the dialog.
window_named '^Add URL\(s\)$'
xdotool key Escape
sleep 0.5

# The address twice: the second one raises the duplicate question.
xdotool windowfocus --sync "$main"
xdotool key ctrl+u
window_named '^Add URL\(s\)$'
xdotool type --delay 5 "$url"
xdotool key Return
xdotool type --delay 5 "$url"
xdotool key Tab Tab Return
window_named '^Add HTML Files$'
shot duplicate-question
xdotool key Escape

# The page converts.
is_png() {
  [ "$(head -c 8 "$1" 2> /dev/null | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
}
image=""
for _ in $(seq 1 120); do
  image="$(ls "$work/out"/*.png 2> /dev/null | head -n 1)" || true
  [ -n "$image" ] && is_png "$image" && break
  sleep 0.5
done
[ -n "$image" ] || fail "no image was written"
is_png "$image" || fail "$image is not a PNG file"
sleep 1.5  # the next tick shows the status and the image's path
xdotool windowfocus --sync "$main"
shot main-window

# Tools > Options: a screenshot of each page, then the Image page's format
# becomes JPEG, and the next page added converts to a JPEG file.
xdotool key alt+t o
window_named '^Options$'
sheet="$found"
shot options-output
for page in image browser converter; do
  xdotool key ctrl+Tab
  sleep 0.5
  [ "$page" = browser ] && sleep 2  # the browser's version comes a moment later
  shot "options-$page"
done
xdotool key ctrl+shift+Tab ctrl+shift+Tab
sleep 0.3
xdotool key alt+f
xdotool type --delay 5 J
xdotool key Return
for _ in $(seq 1 20); do
  xdotool search --onlyvisible --name '^Options$' 2> /dev/null | grep -qx "$sheet" || break
  sleep 0.2
done
xdotool search --onlyvisible --name '^Options$' 2> /dev/null | grep -qx "$sheet" &&
  fail "the options sheet did not close with OK"
xdotool windowfocus --sync "$main"
xdotool key ctrl+u
window_named '^Add URL\(s\)$'
xdotool type --delay 5 "$url?as-jpeg"
xdotool key Tab Tab Return
jpeg=""
for _ in $(seq 1 120); do
  jpeg="$(ls "$work/out"/*.jpg 2> /dev/null | head -n 1)" || true
  [ -n "$jpeg" ] && [ "$(head -c 3 "$jpeg" | od -An -tx1 | tr -d ' \n')" = "ffd8ff" ] && break
  sleep 0.5
done
[ -n "$jpeg" ] || fail "no JPEG image was written after the format was changed"
[ "$(head -c 3 "$jpeg" | od -An -tx1 | tr -d ' \n')" = "ffd8ff" ] || fail "$jpeg is not a JPEG file"
sleep 1.5
xdotool windowfocus --sync "$main"

# The file dialog of Add File(s), and the delete question.
xdotool key ctrl+h
window_named 'Add File'
shot add-files
xdotool key Escape
sleep 0.5
xdotool windowfocus --sync "$main"
xdotool key ctrl+a Delete
window_named '^Rastermill$'
shot delete-question
xdotool key alt+n
sleep 0.5

# Every entry of the Help menu is there and opens a page shipped with the
# program (the window tests check where each one leads).
xdotool windowfocus --sync "$main"
xdotool key alt+h
sleep 0.5
shot help-menu
xdotool key Escape
sleep 0.5

# File > Exit ends the program, which saves its settings.
xdotool windowfocus --sync "$main"
xdotool key alt+f x
for _ in $(seq 1 100); do
  kill -0 "$app" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$app" 2> /dev/null && fail "the program did not end after File > Exit"
wait "$app" || fail "the program ended with status $?"
app=""
grep -q "^zWinRect.right=" "$config" || fail "the settings were not saved"
grep -q "^uiFormat=3" "$config" || fail "the format chosen in the options was not saved"
# The two tasks, kept by answering No to the delete question, are stored
# with their statuses for the next start.
grep -q "^count=2" "$config" || fail "the task list was not saved"
grep -q "^item_1_uiSatus=4" "$config" || fail "the second task was not saved as completed"
[ -s "$work/stderr.txt" ] && fail "the program printed on standard error"
echo "ok: screenshots in $shots"
