#!/usr/bin/env bash
# Installs the Debian 12 packages platen needs to build, test and benchmark, skipping what is there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5webkit5-dev libqt5svg5-dev
  libpoppler-qt5-dev poppler-utils
  fonts-dejavu-core
  openssl tinyproxy
  libqpdf-dev
  libcpp-httplib-dev prometheus-cpp-dev librabbitmq-dev rabbitmq-server
  dpkg-dev file man-db bash-completion
)
# Metric-compatible stand-ins for Arial, Times and Courier, and the header to match font names with.
packages+=(fonts-liberation2 fonts-dejavu-extra libfontconfig-dev)
# Chinese, Japanese and Korean text, and colour emoji: the tests print both.
packages+=(fonts-noto-cjk fonts-noto-color-emoji)
# The print layer and the SVG writer read glyph places and fonts through Qt's private text headers.
packages+=(qtbase5-private-dev)
# bench/make_pages.py draws its photographs with ImageMagick.
[ "${PLATEN_WITH_BENCH:-0}" = 1 ] && packages+=(chromium time imagemagick)
# The output tests read the mode of each file at the call that creates it from a trace.
packages+=(strace)
# The fuzz targets (scripts/fuzz.sh) need clang and its sanitizer and libFuzzer runtimes.
[ "${PLATEN_WITH_FUZZ:-0}" = 1 ] && packages+=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
