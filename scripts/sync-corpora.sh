#!/usr/bin/env bash
# Brings tests/corpora in step with a folder of conformance suites (by default
# ../shared/corpora beside the repository). A suite is a folder holding
# MANIFEST.tsv. New suites are copied; a suite whose files differ is replaced
# whole; suites found only here are kept and listed; tests/corpora/README.md
# is ours and never touched. Each copied suite is checked against its
# manifest's sizes and checksums.
#
#   scripts/sync-corpora.sh [SOURCE]
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
src=${1:-../shared/corpora}
dst=tests/corpora

if [ ! -d "$src" ]; then
  echo "sync-corpora: $src is not a folder" >&2
  exit 1
fi
mkdir -p "$dst"

# Every file of the manifest has the size and sha256 it lists.
verify() {
  local dir=$1
  awk -F'\t' 'NR > 1 && $1 != "" { print $2 "\t" $3 "\t" $1 }' "$dir/MANIFEST.tsv" |
    while IFS=$'\t' read -r bytes sha rel; do
      if [ ! -f "$dir/$rel" ] || [ "$(stat -c %s "$dir/$rel")" != "$bytes" ] ||
        [ "$(sha256sum <"$dir/$rel" | cut -d' ' -f1)" != "$sha" ]; then
        echo "sync-corpora: $dir/$rel does not match its manifest" >&2
        return 1
      fi
    done
}

added=() replaced=() same=()
for dir in "$src"/*/; do
  suite=$(basename "$dir")
  [ -f "$src/$suite/MANIFEST.tsv" ] || continue
  if [ -d "$dst/$suite" ]; then
    if diff -rq "$src/$suite" "$dst/$suite" >/dev/null; then
      same+=("$suite")
      continue
    fi
    rm -rf "$dst/$suite"
    replaced+=("$suite")
  else
    added+=("$suite")
  fi
  cp -R "$src/$suite" "$dst/$suite"
  # The shared copy is read-only; ours must stay editable for the next sync.
  chmod -R u+w "$dst/$suite"
  verify "$dst/$suite"
done

echo "sync-corpora: ${#added[@]} added (${added[*]:-}), ${#replaced[@]} replaced (${replaced[*]:-}), ${#same[@]} unchanged"
for dir in "$dst"/*/; do
  suite=$(basename "$dir")
  [ -d "$src/$suite" ] || echo "sync-corpora: $suite exists only in $dst (kept)"
  grep -q "^## $suite\$" "$dst/README.md" 2>/dev/null ||
    echo "sync-corpora: $dst/README.md has no section for $suite: add its source and licence"
done
