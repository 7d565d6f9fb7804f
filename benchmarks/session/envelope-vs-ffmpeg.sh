#!/bin/sh
# Time for the whole envelope of a 60-minute MP3 (bench_envelope: the song's
# one decoding as the window runs it, an ffmpeg child at the analysis rate)
# against `ffmpeg -v error -i song.mp3 -f null -`, which decodes the same file
# and throws the sound away. The envelope is timed twice: for a song met for
# the first time (the features are measured from the same samples) and for a
# song whose features are cached (the peaks alone). Runs alternate, so load
# from elsewhere on the machine hits every side alike; medians are compared.
# usage: envelope-vs-ffmpeg.sh [BUILD_DIR] [ROUNDS] [SONG]
#        (default: the checkout's build/, 5 rounds, a generated 60-minute song
#        kept in BUILD_DIR/benchmarks/platform/ for later runs)
# Fails when the cached song's envelope median is more than 1.3 times ffmpeg's
# (the first time's, which does the analysis's work too, is shown beside).
set -eu
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
rounds=${2:-5}
cli=$build/benchmarks/session/bench_envelope
[ -x "$cli" ] || { echo "build bench_envelope first: $cli" >&2; exit 2; }
song=${3:-$build/benchmarks/session/song-60min.mp3}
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

# The child alone, as the decoding runs it, read through a pipe.
child="ffmpeg -v error -nostdin -i '$song' -ac 1 -rematrix_maxval 1 -ar 11025 -f f32le -"
ms "$cli" --cached "$song" >/dev/null
ms ffmpeg -v error -i "$song" -f null - >/dev/null
i=0
while [ $i -lt "$rounds" ]; do
  ms "$cli" --cached "$song" >>"$tmp/cached.ms"
  ms ffmpeg -v error -i "$song" -f null - >>"$tmp/ffmpeg.ms"
  ms "$cli" "$song" >>"$tmp/first.ms"
  ms sh -c "$child | cat" >>"$tmp/child.ms"
  i=$((i + 1))
done
c=$(median "$tmp/cached.ms")
n=$(median "$tmp/first.ms")
k=$(median "$tmp/child.ms")
f=$(median "$tmp/ffmpeg.ms")
awk -v c="$c" -v n="$n" -v f="$f" -v k="$k" -v rounds="$rounds" \
  -v cmin="$(sort -n "$tmp/cached.ms" | head -1)" -v nmin="$(sort -n "$tmp/first.ms" | head -1)" \
  -v fmin="$(sort -n "$tmp/ffmpeg.ms" | head -1)" 'BEGIN {
    printf "60-minute MP3: ffmpeg -f null median %.0f ms (min %d)\n", f, fmin
    printf "  the child alone (| cat)     median %.0f ms              ratio %.2f\n", k, k / f
    printf "  envelope, features cached   median %.0f ms (min %d)   ratio %.2f   (goal <= 1.30)\n", c, cmin, c / f
    printf "  envelope, features measured median %.0f ms (min %d)   ratio %.2f   (%d runs each)\n", n, nmin, n / f, rounds
    exit (c / f <= 1.3) ? 0 : 1
  }'
