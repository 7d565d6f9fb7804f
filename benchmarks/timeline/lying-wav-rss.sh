#!/usr/bin/env bash
# Resident memory of the running program after it opens a small WAV whose
# header lies about its length, and the CPU time of a click on the timeline.
# The WAV holds DATA_BYTES of 8-bit audio but claims an average rate of one
# byte per second, so GStreamer reports one second per byte (the player's
# 32-bit milliseconds stop at 24.8 days, 10.7 million timeline columns).
# usage: lying-wav-rss.sh [BUILD_DIR] [DATA_BYTES...]
#        (default: the checkout's build/; 180 300000 2073600 3000000)
set -euo pipefail
build=$(realpath "${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(180 300000 2073600 3000000)
exe=$build/app/chimora
[ -x "$exe" ] || { echo "build first: $exe missing" >&2; exit 2; }

. "$(dirname "$0")/../../scripts/lib/desktop.sh"
tmp=$(mktemp -d)
# The program's work folder and settings stay in the scratch folder.
scratch_home "$tmp"
cleanup() {
  kill ${app:-} 2>/dev/null || true
  desktop_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
desktop_start 1024x768

le32() {  # four little-endian bytes
  local v=$1
  printf "\\$(printf %03o $((v & 255)))\\$(printf %03o $((v >> 8 & 255)))"
  printf "\\$(printf %03o $((v >> 16 & 255)))\\$(printf %03o $((v >> 24 & 255)))"
}
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"; }
make_wav() {  # path, data bytes: PCM, mono, 8 bits, 8000 Hz, average 1 byte/s
  {
    printf RIFF; le32 $(($2 + 36)); printf WAVEfmt\ ; le32 16
    le16 1; le16 1; le32 8000; le32 1; le16 1; le16 8
    printf data; le32 "$2"
    head -c "$2" /dev/urandom
  } >"$1"
}

status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
settle() {  # waits until the process stops using CPU (at most 120 s)
  local last=-1 now quiet=0
  for _ in $(seq 240); do
    now=$(cpu_ticks "$1")
    if [ "$now" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; fi
    [ $quiet -ge 4 ] && return 0
    last=$now
    sleep 0.25
  done
}
ticks_per_s=$(getconf CLK_TCK)
printf '%-12s %12s %10s %10s %10s %14s\n' data_bytes claimed_s rss_MiB peak_MiB open_s cpu_ms/click
for bytes in "${sizes[@]}"; do
  wav=$tmp/liar-$bytes.wav
  make_wav "$wav" "$bytes"
  "$exe" >/dev/null 2>&1 &
  app=$!
  main=$(window_of Chimora)
  settle $app
  eval "$(xdotool getwindowgeometry --shell "$main")"
  mx=$X my=$Y
  # OPEN sits at (26, 254); the file dialog takes a typed path.
  xdotool mousemove $((mx + 80)) $((my + 270)) click 1
  sleep 1.5
  xdotool type --delay 5 "$wav"
  start=$(date +%s%N)
  xdotool key Return
  settle $app
  open_ms=$((($(date +%s%N) - start) / 1000000 - 1000))
  rss=$(status_kb $app VmRSS)
  # Twenty clicks along the timeline (the view's rows 60, columns 20..115).
  before=$(cpu_ticks $app)
  for i in $(seq 20); do
    xdotool mousemove $((mx + 34 + 5 * i)) $((my + 98)) click 1
    sleep 0.1
  done
  settle $app
  clicks=$(( ($(cpu_ticks $app) - before) * 1000 / ticks_per_s / 20 ))
  peak=$(status_kb $app VmHWM)
  claimed=$((bytes < 2147483 ? bytes : 2147483))
  printf '%-12s %12s %10s %10s %10s %14s\n' "$bytes" "$claimed" $((rss / 1024)) \
    $((peak / 1024)) "$(awk -v m=$open_ms 'BEGIN { printf "%.1f", m / 1000 }')" "$clicks"
  kill $app
  wait $app 2>/dev/null || true
  app=
done
