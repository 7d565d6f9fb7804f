#!/bin/sh
# A 30 s ringtone cut late in a long song against the same cut at 0:10, both
# through the job (bench_ringtone_job), median of ROUNDS alternating runs.
# Songs: 60 minutes CBR and VBR, 3 hours CBR. Goal: late / early <= 1.2.
# usage: compare-seek.sh [BUILD_DIR] [ROUNDS]   (default: the checkout's build/, 7)
set -eu
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
rounds=${2:-7}
cli=$build/benchmarks/ringtone/bench_ringtone_job
[ -x "$cli" ] || { echo "build bench_ringtone_job first: $cli" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

song() { # name seconds encoder-options...
  name=$1 seconds=$2
  shift 2
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=220:d=$seconds" \
    -f lavfi -i "anoisesrc=d=$seconds:a=0.05:c=pink" -filter_complex "amix=inputs=2" -ac 2 \
    -ar 44100 -c:a libmp3lame "$@" "$tmp/$name.mp3"
}
song cbr60 3600 -b:a 128k
song vbr60 3600 -q:a 4
song cbr180 10800 -b:a 128k

ms() {
  start=$(date +%s%N)
  "$cli" "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
  echo $(( ($(date +%s%N) - start) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
for case in "cbr60 3000" "vbr60 3000" "cbr180 10200"; do
  set -- $case
  name=$1 late=$2
  for kind in mp3 amr; do
    : >"$tmp/early" ; : >"$tmp/late"
    i=0
    while [ $i -lt "$rounds" ]; do
      ms "$tmp/$name.mp3" "$tmp/early.$kind" 10 40 >>"$tmp/early"
      ms "$tmp/$name.mp3" "$tmp/late.$kind" "$late" $((late + 30)) >>"$tmp/late"
      i=$((i + 1))
    done
    e=$(median <"$tmp/early") l=$(median <"$tmp/late")
    awk -v n="$name" -v k="$kind" -v e="$e" -v l="$l" -v at="$late" 'BEGIN {
      r = l / e
      printf "%-7s %s: 30 s at %5d s %6.0f ms, at 10 s %6.0f ms, ratio %.2f\n", n, k, at, l, e, r
      exit (r > 1.2) }' || status=1
  done
done
exit $status
