#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it. Any arguments are
# passed to the program (a picture or project to open); relative picture
# paths are taken from the folder the command was started in.
set -euo pipefail
args=()
for a in "$@"; do
  if [ -n "$a" ] && [ "${a#/}" = "$a" ] && [ -e "$a" ]; then
    args+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")")
  else
    args+=("$a")
  fi
done
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
cmake --build build/release -j "$(nproc)"
exec build/release/app/velmora "${args[@]}"
