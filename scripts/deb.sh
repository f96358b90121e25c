#!/bin/sh
# Installs what is missing, builds Velmor (Release) and packs build/velmor_VERSION_ARCH.deb,
# which installs with "sudo apt install ./build/velmor_*.deb" (or dpkg -i).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
cd build && cpack -G DEB
