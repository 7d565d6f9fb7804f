#!/usr/bin/env bash
# Resident memory of the running program after it opens small MP3s whose Xing
# header claims far more frames than they hold, with the decoded waveform off
# and on; beside a reference build (e.g. of the merge base) when one is given.
#   xing.mp3    80 KB, MPEG 1 Layer III at 44.1 kHz claiming 2^31 - 1 frames
#               (56 million seconds, 280 million columns before the clamp)
#   layer2.mp3  8.8 KB, MPEG 2.5 Layer II at 8 kHz claiming 1 388 888 889
#               frames of 144 ms (a billion columns before the clamp)
#   wrap.mp3    the same claiming 2^32 - 1 frames (3.1 billion columns: past
#               32 bits)
# usage: lying-mpeg-rss.sh [BUILD_DIR] [REFERENCE_BUILD_DIR]
#        (default: the checkout's build/, no reference)
# Fails when a case of BUILD_DIR passes GOAL_MIB (300) resident at its peak.
set -euo pipefail
build=$(realpath "${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}")
reference=${2:+$(realpath "$2")}
goal_mib=${GOAL_MIB:-300}
for dir in "$build" ${reference:+"$reference"}; do
  [ -x "$dir/app/chimora" ] || { echo "build first: $dir/app/chimora missing" >&2; exit 2; }
done

. "$(dirname "$0")/../../scripts/lib/desktop.sh"
tmp=$(mktemp -d)
cleanup() {
  kill ${app:-} 2>/dev/null || true
  desktop_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
desktop_start 1024x768

be32() { # four big-endian bytes
  local v=$1
  printf "\\$(printf %03o $((v >> 24 & 255)))\\$(printf %03o $((v >> 16 & 255)))"
  printf "\\$(printf %03o $((v >> 8 & 255)))\\$(printf %03o $((v & 255)))"
}
# path, header (8 hex digits), frame bytes, frames, Xing offset, claimed frames:
# zero-filled frames, the first holding a Xing header with the frame count
# claimed and the file's true byte count, so that the count is believed.
make_mp3() {
  local path=$1 header=$2 length=$3 frames=$4 at=$5 claimed=$6 size=$(($3 * $4))
  head -c "$size" /dev/zero >"$path"
  local header_bytes
  header_bytes=$(printf '\\x%s\\x%s\\x%s\\x%s' "${header:0:2}" "${header:2:2}" "${header:4:2}" "${header:6:2}")
  for ((i = 0; i < frames; i++)); do
    printf "$header_bytes" | dd of="$path" bs=1 seek=$((i * length)) conv=notrunc status=none
  done
  { printf Xing; be32 3; be32 "$claimed"; be32 "$size"; } |
    dd of="$path" bs=1 seek="$at" conv=notrunc status=none
}
make_mp3 "$tmp/xing.mp3" FFFB9064 417 196 36 $((0x7FFFFFFF))
make_mp3 "$tmp/layer2.mp3" FFE518C4 144 61 13 1388888889
make_mp3 "$tmp/wrap.mp3" FFE518C4 144 61 13 $((0xFFFFFFFF))

status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
settle() { # waits until the process stops using CPU (at most 120 s)
  local last=-1 now quiet=0
  for _ in $(seq 240); do
    now=$(cpu_ticks "$1")
    if [ "$now" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; fi
    [ $quiet -ge 4 ] && return 0
    last=$now
    sleep 0.25
  done
}

# build, file, waveform (on/off): prints resident and peak MiB after the open
# and a few clicks at the timeline's start.
measure() {
  local exe=$1/app/chimora
  # Settings start afresh, so the waveform is off until W turns it on.
  rm -rf "$tmp/scratch"
  mkdir -p "$tmp/scratch"
  (
    scratch_home "$tmp/scratch"
    exec "$exe" >/dev/null 2>&1
  ) &
  app=$!
  local main
  main=$(window_of Chimora)
  settle $app
  eval "$(xdotool getwindowgeometry --shell "$main")"
  if [ "$3" = on ]; then
    xdotool windowactivate --sync "$main" key w 2>/dev/null || xdotool key w
    sleep 0.3
  fi
  # OPEN sits at (26, 254); the file dialog takes a typed path.
  xdotool mousemove $((X + 80)) $((Y + 270)) click 1
  sleep 1.5
  xdotool type --delay 5 "$2"
  xdotool key Return
  settle $app
  for i in 1 2 3 4 5; do
    xdotool mousemove $((X + 34 + 20 * i)) $((Y + 98)) click 1
    sleep 0.1
  done
  settle $app
  local rss peak
  rss=$(status_kb $app VmRSS)
  peak=$(status_kb $app VmHWM)
  kill $app
  wait $app 2>/dev/null || true
  app=
  echo "$((rss / 1024)) $((peak / 1024))"
}

failed=0
printf '%-12s %-9s %12s %12s' file waveform rss_MiB peak_MiB
[ -n "$reference" ] && printf ' %14s %14s' ref_rss_MiB ref_peak_MiB
printf '\n'
for file in xing layer2 wrap; do
  for waveform in off on; do
    read -r rss peak < <(measure "$build" "$tmp/$file.mp3" $waveform)
    printf '%-12s %-9s %12s %12s' $file.mp3 $waveform "$rss" "$peak"
    if [ -n "$reference" ]; then
      read -r rss_ref peak_ref < <(measure "$reference" "$tmp/$file.mp3" $waveform)
      printf ' %14s %14s' "$rss_ref" "$peak_ref"
    fi
    printf '\n'
    [ "$peak" -le "$goal_mib" ] || failed=1
  done
done
[ $failed = 0 ] || { echo "a case passed ${goal_mib} MiB" >&2; exit 1; }
