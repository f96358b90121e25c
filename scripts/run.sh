#!/bin/sh
# Installs what is missing, builds Velmor (Release) and starts it on the default configuration.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
exec ./build/velmor "$@"
