#!/bin/sh
# Time for the whole envelope of a 60-minute MP3 (bench_envelope: the window's
# background decoder) against `ffmpeg -v error -i song.mp3 -f null -`, which
# decodes the same file and throws the sound away. Runs alternate, so load from
# elsewhere on the machine hits both sides alike; medians are compared.
# usage: envelope-vs-ffmpeg.sh [BUILD_DIR] [ROUNDS] [SONG]
#        (default: the checkout's build/, 5 rounds, a generated 60-minute song
#        kept in BUILD_DIR/benchmarks/platform/ for later runs)
# Fails when the envelope's median is more than 1.3 times ffmpeg's.
set -eu
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
rounds=${2:-5}
cli=$build/benchmarks/platform/bench_envelope
[ -x "$cli" ] || { echo "build bench_envelope first: $cli" >&2; exit 2; }
song=${3:-$build/benchmarks/platform/song-60min.mp3}
if [ ! -s "$song" ]; then
  echo "making a 60-minute MP3 (about a minute) ..." >&2
  # A verse, a three times louder chorus, over and over, with a little noise.
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=exprs=(0.1+0.2*between(mod(t\,80)\,30\,50))*sin(2*PI*330*t)|(0.1+0.2*between(mod(t\,80)\,30\,50))*sin(2*PI*331*t):s=44100:d=3600" \
    -f lavfi -i "anoisesrc=d=3600:a=0.02:c=pink" \
    -filter_complex "amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" \
    -c:a libmp3lame -b:a 128k -f mp3 "$song.part"
  mv "$song.part" "$song"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ms() { # milliseconds one run of the command takes
  start=$(date +%s%N)
  "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
  echo $(( ($(date +%s%N) - start) / 1000000 ))
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ms "$cli" "$song" >/dev/null
ms ffmpeg -v error -i "$song" -f null - >/dev/null
i=0
while [ $i -lt "$rounds" ]; do
  ms "$cli" "$song" >>"$tmp/envelope.ms"
  ms ffmpeg -v error -i "$song" -f null - >>"$tmp/ffmpeg.ms"
  i=$((i + 1))
done
e=$(median "$tmp/envelope.ms")
f=$(median "$tmp/ffmpeg.ms")
awk -v e="$e" -v f="$f" -v n="$rounds" \
  -v emin="$(sort -n "$tmp/envelope.ms" | head -1)" -v fmin="$(sort -n "$tmp/ffmpeg.ms" | head -1)" 'BEGIN {
    printf "60-minute MP3: envelope median %.0f ms (min %d)   ffmpeg -f null median %.0f ms (min %d)   ratio %.2f   (goal <= 1.30, %d runs each)\n", e, emin, f, fmin, e / f, n
    exit (e / f <= 1.3) ? 0 : 1
  }'
