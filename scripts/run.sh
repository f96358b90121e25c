#!/bin/sh
# Installs what is missing, builds Velmor (Release) and starts it on the default configuration.
# Runs in the caller's folder, so that files named on the command line mean what they say.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && sh scripts/setup.sh && cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release &&
  cmake --build build)
exec "$root/build/velmor" "$@"
