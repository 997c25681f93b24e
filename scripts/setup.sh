#!/usr/bin/env bash
# Installs what Velmora needs to build, test and run, from Debian's packages.
# Idempotent: packages already present are not touched, so a second run is quick.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the system calls
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev libopenjp2-7-dev
  libfreetype-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core
  # text in every script: the fallback face for Japanese and Chinese, right-to-left ordering
  fonts-droid-fallback libfribidi-dev
  # on-screen backend
  qt6-base-dev libxcb1-dev
  # peers that tests and benchmarks compare against
  imagemagick netpbm libjpeg-turbo-progs libtiff-tools python3-pil pngcheck libimage-exiftool-perl
  giflib-tools poppler-utils libopenjp2-tools libpixman-1-dev libstb-dev
  libspng-dev libgif-dev libmagick++-6.q16-dev liblcms2-dev libtiff-dev libcairo2-dev libpango1.0-dev
  icoutils qpdf ghostscript
  printemf emf2svg librsvg2-bin libwmf-bin libuemf-dev libemf-dev libmagickcore-6.q16-6-extra gsfonts
  libpython3-dev
  python3-numpy
  libraw-bin libraw-dev
  # effects benchmark peers
  libopencv-dev libvips-dev
  # video frames packed the way capture software packs them
  ffmpeg
  # video frames of AVI files (by the codec their four-character code names) and of video files
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libturbojpeg0-dev
  # the http benchmark's peer client
  libcurl4-openssl-dev
  # the program's run under a virtual display (road tests)
  xvfb xdotool xclip
  # the desktop opener the program opens its help file and web links with
  xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "setup: every package Velmora needs is installed"
fi
