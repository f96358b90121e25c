#!/bin/sh
# Installs what a fresh Debian machine lacks to build, run and test Velmor.
# Non-interactive and idempotent; uses sudo when not root.
set -e
PKGS="build-essential cmake ninja-build pkg-config clang libclang-rt-dev \
 libsdl2-dev libimgui-dev libpng-dev zlib1g-dev libopenmpt-dev libsndfile1-dev \
 libmpg123-dev libgtest-dev libgmock-dev libbenchmark-dev opense-basic \
 xvfb xdotool x11-utils ffmpeg jlha-utils pasmo mtools dosfstools libsoxr-dev help2man \
 librsvg2-bin desktop-file-utils libxml2-utils shared-mime-info man-db \
 fuse-emulator-utils mame-tools python3 z80dasm hdparm genisoimage faketime socat"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
