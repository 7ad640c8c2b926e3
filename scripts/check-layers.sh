#!/usr/bin/env bash
# Fails when a library includes from, or links to, a layer above it. The
# layers run one way: the trace, text, path and file helpers of app/ at the
# bottom; settings/ and imaging/ on them alone; engine/ on those; cli/ on the
# engine; ui/ and the Qt shell of app/ at the top, which nothing below uses.
set -euo pipefail
cd "$(dirname "$0")/.."

# The shell's sources are listed in app/CMakeLists.txt under pageloom_shell;
# the desktop program's start-up (add_executable(pageloom ...)) sits at the
# top with it.
shell=$( (sed -n '/add_library(pageloom_shell/,/)/p' app/CMakeLists.txt
  sed -n '/add_executable(pageloom /,/)/p' app/CMakeLists.txt) |
  grep -o '[A-Za-z0-9_]*\.cpp' | sed 's/\.cpp$//' || true)
is_shell() {
  local base
  base=$(basename "$1")
  base=${base%.*}
  grep -qx "$base" <<<"$shell"
}

# What each layer may include, besides the C and C++ headers of the system.
declare -A allowed=(
  [app]="app"
  [settings]="app settings"
  [imaging]="app imaging"
  [engine]="app settings imaging engine"
  [cli]="app settings imaging engine cli"
)
# The libraries each layer's target may link.
declare -A links=(
  [app]=""
  [settings]="pageloom_app"
  [imaging]="pageloom_app"
  [engine]="pageloom_app pageloom_settings pageloom_imaging"
  [cli]="pageloom_engine"
)

status=0
for layer in app settings imaging engine cli; do
  for file in $(git ls-files "$layer/*.h" "$layer/*.cpp" 2>/dev/null); do
    if [ "$layer" = app ] && is_shell "$file"; then
      continue
    fi
    while IFS= read -r line; do
      header=$(sed -E 's/^#include [<"]([^>"]*)[>"].*/\1/' <<<"$line")
      case "$header" in
        Q*)
          echo "$file: a Qt header below the shell: $header"
          status=1
          continue
          ;;
        */*) ;;
        *) continue ;;
      esac
      folder=${header%%/*}
      [ -d "$folder" ] || continue  # a system header such as <nlohmann/json.hpp>
      if ! grep -qw "$folder" <<<"${allowed[$layer]}"; then
        echo "$file: includes $header from a layer above $layer/"
        status=1
      elif [ "$folder" = app ] && is_shell "$header"; then
        echo "$file: includes $header from the desktop program's shell"
        status=1
      fi
    done < <(grep -E '^#include [<"]' "$file" || true)
  done

  target="pageloom_$layer"
  linked=$(sed -n "/target_link_libraries($target /,/)/p" "$layer/CMakeLists.txt" |
    grep -o 'pageloom_[a-z_]*' | grep -vx "$target" || true)
  for library in $linked; do
    if ! grep -qw "$library" <<<"${links[$layer]}"; then
      echo "$layer/CMakeLists.txt: $target links $library, a layer that is not below it"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "layers: ok"
exit $status
