#!/usr/bin/env bash
# Runs one fuzz target for a number of minutes from its seeds and dictionary
# (fuzz/seeds.tsv names them). The working corpus grows in
# build/fuzz/corpus/TARGET and is kept between runs; inputs that crash go to
# build/fuzz/findings/TARGET. Builds the target first (clang and libFuzzer,
# in build/fuzz).
#   ./scripts/fuzz.sh TARGET MINUTES     e.g. ./scripts/fuzz.sh gif_reader 10
#   ./scripts/fuzz.sh --list             the targets
# What one input may cost before it counts as a finding: a small file that
# takes seconds or hundreds of megabytes is a fault like a crash. These are
# the only place the bounds are set; the environment may change them for a
# run (FUZZ_TIMEOUT seconds, FUZZ_RSS_MB and FUZZ_MALLOC_MB megabytes).
set -euo pipefail
timeout_s=${FUZZ_TIMEOUT:-3}
rss_mb=${FUZZ_RSS_MB:-512}
malloc_mb=${FUZZ_MALLOC_MB:-256}
cd "$(dirname "$0")/.."
table=fuzz/seeds.tsv
if [ "${1:-}" = --list ]; then
  grep -v '^#' "$table" | cut -f1
  exit 0
fi
if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET MINUTES   (or --list)" >&2
  exit 2
fi
target=$1 minutes=$2
row=$(awk -F'\t' -v t="$target" '$1 == t' "$table")
if [ -z "$row" ]; then
  echo "unknown fuzz target: $target (see $0 --list)" >&2
  exit 2
fi
dict=$(cut -f2 <<<"$row")
seeds=$(cut -f3 <<<"$row")

build=build/fuzz
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMORA_FUZZ=ON -DVELMORA_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"${JOBS:-2}" --target "fuzz_$target"
program=$(find "$build/fuzz" -type f -name "fuzz_$target" | head -n1)

corpus=$build/corpus/$target findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
if [ "$seeds" != - ]; then
  shopt -s nullglob
  # shellcheck disable=SC2086 # the globs are meant to expand
  for f in $seeds; do cp -n "$f" "$corpus/" 2>/dev/null || true; done
fi
args=(-max_total_time=$((minutes * 60)) -timeout="$timeout_s" -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb"
  -print_final_stats=1
  -artifact_prefix="$findings/")
[ "$dict" != - ] && args+=(-dict="fuzz/dict/$dict.dict")
# The resident bound also counts the blocks AddressSanitizer keeps aside
# after they are freed (256 MB by default, half the bound): a smaller
# quarantine leaves the bound to what the inputs hold.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
echo "== $target: $(ls "$corpus" | wc -l) inputs to start from, $minutes min"
exec "$program" "${args[@]}" "$corpus"
