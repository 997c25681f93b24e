#!/bin/sh
# Rewrites data/MANIFEST.tsv from a fresh run of the material generator.
# Run it after changing the art on purpose; the material test compares the
# generated tree with the committed manifest.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target velmora_material
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
"$build/data/velmora_material" tree "$tree" "$root/data/help" >/dev/null
"$build/data/velmora_material" manifest "$tree" >"$root/data/MANIFEST.tsv"
echo "data/MANIFEST.tsv: $(wc -l <"$root/data/MANIFEST.tsv") files"
