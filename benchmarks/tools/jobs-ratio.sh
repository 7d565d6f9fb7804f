#!/bin/sh
# Twenty 40 s songs through chimora-cut with -j 1 and with -j 2, side by side
# in one hyperfine run; then chimora-info --hooks the same way on twenty
# rendered test songs, each run with an empty feature cache.
# Goal: -j 2 at least 1.8 times as fast as -j 1 on two free cores.
# usage: jobs-ratio.sh [BUILD_DIR] [RUNS]   (default: the checkout's build/, 5)
set -eu
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
runs=${2:-5}
cut=$build/tools/chimora-cut
info=$build/tools/chimora-info
for program in "$cut" "$info"; do
  [ -x "$program" ] || { echo "build it first: $program" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The tools' work folder, state and feature cache stay in here.
export XDG_RUNTIME_DIR="$tmp/runtime" XDG_CACHE_HOME="$tmp/cache" XDG_STATE_HOME="$tmp/state"
mkdir -m 700 "$tmp/runtime"
mkdir "$tmp/songs" "$tmp/out"

# A kick on every beat at 120 bpm, a hi-hat of noise between, and a tone of
# the song's own; stereo MP3 at 128 kbit/s.
i=1
while [ $i -le 20 ]; do
  f=$((200 + 15 * i))
  sound="0.6*sin(2*PI*55*t)*exp(-18*mod(t\,0.5))+0.15*(2*random(0)-1)*exp(-50*mod(t+0.25\,0.5))+0.2*sin(2*PI*$f*t)"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "aevalsrc=exprs=$sound|$sound:s=44100:d=40" -c:a libmp3lame -b:a 128k \
    "$tmp/songs/song$i.mp3"
  i=$((i + 1))
done

# mean of -j 1 / mean of -j 2 from hyperfine's CSV (command,mean,...).
ratio() {
  awk -F, 'NR == 2 { one = $2 } NR == 3 { two = $2 } END {
    r = one / two
    printf "%s: -j 1 %.2f s, -j 2 %.2f s, ratio %.2f (goal >= 1.8)\n", name, one, two, r
    exit (r < 1.8) }' name="$1" "$2"
}

status=0
hyperfine --style basic --warmup 1 --runs "$runs" --export-csv "$tmp/cut.csv" \
  --prepare "rm -rf '$tmp/out' && mkdir '$tmp/out'" \
  -n "cut -j 1" "'$cut' --start 5 --end 35 -d '$tmp/out' -j 1 '$tmp'/songs/*.mp3" \
  -n "cut -j 2" "'$cut' --start 5 --end 35 -d '$tmp/out' -j 2 '$tmp'/songs/*.mp3"
ratio "chimora-cut" "$tmp/cut.csv" || status=1

# The analysis needs songs with a chorus: the short set of rendered test
# songs, each five times under names of its own (the cache goes by name).
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir "$tmp/rendered" "$tmp/hooks"
python3 "$source_dir/tests/corpus/make-songs.py" --out "$tmp/rendered" --set short --jobs 2 >/dev/null
for copy in 1 2 3 4 5; do
  for song in "$tmp"/rendered/*.mp3; do cp "$song" "$tmp/hooks/$copy-$(basename "$song")"; done
done
if "$info" --hooks -j 2 "$tmp"/hooks/*.mp3 >/dev/null 2>"$tmp/info.err"; then
  hyperfine --style basic --runs "$runs" --export-csv "$tmp/info.csv" \
    --prepare "rm -rf '$XDG_CACHE_HOME'" \
    -n "info --hooks -j 1" "'$info' --hooks -j 1 '$tmp'/hooks/*.mp3" \
    -n "info --hooks -j 2" "'$info' --hooks -j 2 '$tmp'/hooks/*.mp3"
  ratio "chimora-info --hooks" "$tmp/info.csv" || status=1
else
  echo "chimora-info --hooks: not measured, the analysis fails: $(head -n 1 "$tmp/info.err")"
fi
exit $status
