#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, runs the threaded tests under
# ThreadSanitizer (scripts/tsan.sh), and builds the fuzz targets with clang.
# Idempotent; a second run with nothing changed is quick.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# Let ccache reuse objects between checkouts in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=ON \
  -DVELMORA_WERROR=ON
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A failing test does not stop the script: the fuzz targets are still built,
# and the script ends with the tests' status.
status=0
(cd build/test && ctest --output-on-failure -j "$jobs") || status=$?
# The threaded tests once more under ThreadSanitizer, in their own build: a
# race fails the run.
JOBS=$jobs bash scripts/tsan.sh || status=$?

if command -v clang++ >/dev/null && [ -d fuzz ] && ls fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMORA_FUZZ=ON -DVELMORA_WERROR=ON
  cmake --build build/fuzz -j "$jobs" --target fuzz_all
  echo "fuzz targets built in build/fuzz/fuzz"
fi
exit "$status"
