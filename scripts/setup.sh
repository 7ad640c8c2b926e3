#!/usr/bin/env bash
# Installs the Debian packages Pageloom needs to build, run and test, when
# they are missing. Safe to run again; works as root without a terminal.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-image-formats-plugins
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev libtiff-dev libpixman-1-dev
  libfreetype-dev libfontconfig-dev nlohmann-json3-dev
  libboost-dev libssl-dev openssl
  fonts-liberation2 fonts-noto-core fonts-noto-color-emoji fonts-noto-cjk
  chromium-headless-shell
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format clang-tidy libclang-rt-14-dev
  python3-doc git-doc  # the real manuals that bench/engine-bench.sh serves
  libgif-dev imagemagick libmagickcore-6.q16-6-extra libwmf-bin emf2svg python3 xdg-user-dirs
  dpkg-dev desktop-file-utils appstream qt6-translations-l10n lintian man-db bash-completion
  xvfb xdotool
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
