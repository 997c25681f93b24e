#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test (the fuzz targets among them,
# each playing its generated seeds), and runs the threaded tests under
# ThreadSanitizer (scripts/tsan.sh). Idempotent; a second run with nothing
# changed is quick. The libFuzzer build of the fuzz targets is made by
# scripts/fuzz.sh when it is first needed.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage says how long it took, so a slow run shows where its time went.
stage_start=$SECONDS
stage_done() {
  echo "== stage: $1 took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}
bash scripts/setup.sh
stage_done "set-up"

jobs=$(nproc)
# Let ccache reuse objects between checkouts in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=ON \
  -DVELMORA_WERROR=ON
stage_done "configure"
cmake --build build/test -j "$jobs"
stage_done "sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A failing test does not stop the script: the threaded tests still run, and
# the script ends with the status of both.
status=0
(cd build/test && ctest --output-on-failure -j "$jobs") || status=$?
stage_done "tests"
# The threaded tests once more under ThreadSanitizer, in their own build: a
# race fails the run.
JOBS=$jobs bash scripts/tsan.sh || status=$?
stage_done "ThreadSanitizer build and tests"

exit "$status"
