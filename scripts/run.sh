#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it. Any arguments are
# passed to the program (a picture or project to open).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
cmake --build build/release -j "$(nproc)"
if [ -x build/release/app/velmora ]; then
  exec build/release/app/velmora "$@"
fi
echo "Velmora's libraries are built in build/release."
echo "The framing application is not written yet: once it is, this command starts build/release/app/velmora."
