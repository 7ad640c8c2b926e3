#!/usr/bin/env bash
# Takes the pictures of the user guide (resources/help/images) from the built
# desktop program under Xvfb: the main window after converting the sample
# pages, the same window with the image preview of the long article, the
# "Add URL(s)" dialog and the options page "Page", in English or in the
# language of the German or French guide. Run it again when the
# windows change.
#
#   bash scripts/help-pictures.sh [BUILD_DIR [en|de|fr]]   (default: build/default en)
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
build="$(cd "${1:-build/default}" && pwd)"
language="${2:-en}"

if [ -z "${DISPLAY:-}" ] || [ -z "${PAGELOOM_PICTURES_UNDER_XVFB:-}" ]; then
  exec env PAGELOOM_PICTURES_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x900x24" \
    bash "$0" "$build" "$language"
fi

# The desktop's language the first start takes, the dialog's title (its
# start: the bytes of letters beyond ASCII depend on how titles reach X),
# and the folder of the pictures.
# The keys of Tools > Options and View > Image Preview and the options
# sheet's title follow the language too.
case "$language" in
  en) locale=C.UTF-8 title='^Add URL\(s\)$' images="$src/resources/help/images"
      options_keys="alt+t o" options='^Options$' preview_keys="alt+v p" ;;
  de) locale=de_DE.UTF-8 title='^URL\(s\) hinzuf' images="$src/resources/help/images/de"
      options_keys="alt+x p" options='^Optionen$' preview_keys="alt+a v" ;;
  fr) locale=fr_FR.UTF-8 title='^Ajouter des URL$' images="$src/resources/help/images/fr"
      options_keys="alt+o o" options='^Options$' preview_keys="alt+h a" ;;
  *) echo "unknown language $language (en, de or fr)" >&2; exit 2 ;;
esac
mkdir -p "$images"

work="$(mktemp -d /tmp/pageloom.XXXX)"
cleanup() {
  # The program writes its settings as it ends: wait for it before its
  # folders go.
  [ -n "${app:-}" ] && kill "$app" 2> /dev/null && wait "$app" 2> /dev/null || true
  [ -n "${server:-}" ] && kill "$server" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The sample pages, served on 127.0.0.1 as a web site would serve them.
port="$(python3 -c '
import socket
for port in range(8000, 8100):
    try:
        socket.create_server(("127.0.0.1", port)).close()
        print(port)
        break
    except OSError:
        pass')"
python3 -m http.server --bind 127.0.0.1 --directory "$src/resources/samples" "$port" \
  > /dev/null 2>&1 &
server=$!

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" LANG="$locale"
unset LC_ALL LC_MESSAGES LANGUAGE
mkdir -p "$XDG_CONFIG_HOME/Brenholt/Rastermill" "$XDG_RUNTIME_DIR" "$work/Pictures"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[zOutput]\r\ntcaFolder=%s/\r\n[zInterface]\r\nzWinRect.right=860\r\nzWinRect.bottom=430\r\niaColWidth.0=300\r\niaColWidth.1=100\r\niaColWidth.2=420\r\n' \
  "$work/Pictures" > "$XDG_CONFIG_HOME/Brenholt/Rastermill/config.ini"

# Starts the program and gives its window the keyboard; its id in $window.
start_program() {
  "$build/app/pageloom" &
  app=$!
  window="$(xdotool search --sync --onlyvisible --name '^Rastermill$' | head -n 1)"
  xdotool windowfocus --sync "$window"
  sleep 1
}

start_program

# Add URL(s): the dialog with three addresses typed in, then OK.
xdotool key ctrl+u
dialog="$(xdotool search --sync --onlyvisible --name "$title" | head -n 1)"
xdotool windowfocus --sync "$dialog"
for page in welcome.html long-article.html notes.txt; do
  xdotool type --delay 5 "http://127.0.0.1:$port/$page"
  xdotool key Return
done
sleep 0.5
import -window "$dialog" "$images/add-urls.png"
xdotool key Tab Tab Return

# The main window once the pages are converted.
for _ in $(seq 1 120); do
  [ "$(ls "$work/Pictures" | wc -l)" -ge 3 ] && break
  sleep 0.5
done
sleep 1.5
import -window "$window" "$images/main-window.png"

# View > Image Preview in a larger window, with the long article (the
# second row) selected.
xdotool windowsize --sync "$window" 1060 560
xdotool windowfocus --sync "$window"
for key in $preview_keys; do
  xdotool key "$key"
  sleep 0.3
done
xdotool key ctrl+Home Down
sleep 1.5
import -window "$window" "$images/preview-pane.png"

# The program ends as a session's end would end it, and starts again with
# the page "Page" as a user fills it: a key from the environment, cookies
# from a file, consent banners hidden, drawn at twice the density. (The
# pages above are converted without them: the key and the files are not
# there.)
kill -TERM "$app"
wait "$app" || true
app=""
# The program wrote a section of its own as it ended; ours takes its place.
sed -i '/^\[zPage\]/,/^\[/{/^\[zPage\]/d;/^\[/!d}' "$XDG_CONFIG_HOME/Brenholt/Rastermill/config.ini"
printf '[zPage]\r\ntcaHeader.0=X-Api-Key value-env=API_KEY\r\ntcaCookieFile=/home/me/cookies.txt\r\ntcaHide=#cmp, .fc-consent-root, .chat-bubble\r\ntcaHideFile=/home/me/consent-banners.txt\r\nuiScale=200\r\n' \
  >> "$XDG_CONFIG_HOME/Brenholt/Rastermill/config.ini"
start_program

# Tools > Options, its last page.
for key in $options_keys; do
  xdotool key "$key"
  sleep 0.3
done
sheet="$(xdotool search --sync --onlyvisible --name "$options" | head -n 1)"
xdotool windowfocus --sync "$sheet"
sleep 0.5
xdotool key ctrl+shift+Tab
sleep 0.8
import -window "$sheet" "$images/page-options.png"
xdotool key Escape
echo "pictures written to $images"
