#!/usr/bin/env bash
# The chorus finder's quality and speed on the full set of rendered songs,
# beside the loudest-stretch and quarter-of-the-song guesses.
# usage: chorus-quality.sh [BUILD_DIR] [SEED]
#        (default: the checkout's build/, seed 1)
# The songs are rendered once into BUILD_DIR/benchmarks/analysis/corpus-SEED
# and reused while make-songs.py stays the same.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$source_dir/build}")
seed=${2:-1}
program=$build/benchmarks/analysis/chorus-quality
[ -x "$program" ] || { echo "build first: $program missing" >&2; exit 2; }

script=$source_dir/tests/corpus/make-songs.py
corpus=$build/benchmarks/analysis/corpus-$seed
stamp=$(sha256sum "$script" | cut -d' ' -f1)
if [ "$(cat "$corpus/.rendered" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$corpus"
  start=$(date +%s%N)
  python3 "$script" --out "$corpus" --set full --seed "$seed" --jobs "$(nproc)"
  echo "$stamp" >"$corpus/.rendered"
  echo "rendered in $((($(date +%s%N) - start) / 1000000)) ms"
fi
"$program" "$corpus"
