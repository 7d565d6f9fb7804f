#!/usr/bin/env bash
# An hour of songs in one MP3 through the analysis: memory, progress and
# cancel, with ffmpeg's plain decode of the same file beside it.
# usage: long-song.sh [BUILD_DIR]   (the songs come from chorus-quality.sh's corpus)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$source_dir/build}")
program=$build/benchmarks/analysis/long-song
[ -x "$program" ] || { echo "build first: $program missing" >&2; exit 2; }
corpus=$(ls -d "$build"/benchmarks/analysis/corpus-* 2>/dev/null | head -1)
[ -n "$corpus" ] || { echo "run chorus-quality.sh first: it renders the songs" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Songs one after another until an hour is reached.
total=0
: >"$work/list"
while [ "$total" -lt 3600 ]; do
  for song in "$corpus"/*.mp3; do
    echo "file '$song'" >>"$work/list"
    total=$((total + $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$song" | cut -d. -f1)))
    [ "$total" -ge 3600 ] && break
  done
done
# One encoding of them all: the songs differ in rate and channels.
ffmpeg -v error -nostdin -f concat -safe 0 -i "$work/list" -ar 44100 -ac 2 -c:a libmp3lame -b:a 128k \
  "$work/hour.mp3"
start=$(date +%s%N)
ffmpeg -v error -nostdin -i "$work/hour.mp3" -f null -
echo "ffmpeg's decode of the hour: $((($(date +%s%N) - start) / 1000000)) ms"
"$program" "$work/hour.mp3"
