#!/usr/bin/env bash
# Runs Chimora under Xvfb (with openbox as window manager) and writes PNG
# screenshots for review:
#   main.png    the main window as it starts
#   about.png   the about window over it
#   opened.png  the main window after opening SOUNDFILE (only when given)
#   chorus.png  then after H, with the chorus candidate selected
#   whole-song.png  then after Ctrl+0: the whole song with the candidates' flags
#   share.png   the share window of a ringtone (when the tests are built)
# usage: scripts/screenshots.sh [OUTDIR] [SOUNDFILE]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/screenshots}")
sound=${2:-}
exe="$here/build/app/chimora"
[ -x "$exe" ] || { echo "build first: $exe missing" >&2; exit 1; }
mkdir -p "$out"

. "$here/scripts/lib/desktop.sh"
scratch=$(mktemp -d)
# Default settings, whatever the person running this has chosen.
scratch_home "$scratch"
cleanup() {
  kill "${app:-}" 2>/dev/null || true
  desktop_stop
  rm -rf "$scratch"
}
trap cleanup EXIT
desktop_start 1024x768
"$exe" &
app=$!

main=$(window_of Chimora)
sleep 1
import -window "$main" "$out/main.png"
eval "$(xdotool getwindowgeometry --shell "$main")"
mx=$X my=$Y

# The about label sits at (60, 367) in the window.
xdotool mousemove $((mx + 68)) $((my + 373)) click 1
about=$(window_of 关于)
sleep 0.5
import -window root "$out/screen-about.png"
import -window "$about" "$out/about.png"
xdotool key --window "$about" alt+c
sleep 0.5

# The share window, served on a documentation address (192.0.2.20) in a
# network namespace of its own where the system allows one, else on
# 127.0.0.1: never on this machine's own network. Its ringtone is a second of
# silence; the phone beside it is KDE Connect's as a user would see it.
preview="$here/build/tests/app/share_window_preview"
if [ -x "$preview" ]; then
  ring="$scratch/我的铃声.m4r"
  ffmpeg -v error -f lavfi -i anullsrc=r=44100:cl=stereo -t 1 -c:a aac -f ipod "$ring"
  if unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up && ip addr add 192.0.2.20/32 dev lo && exec "$@"' sh \
      "$preview" "$ring" 192.0.2.20=wlan0 --phone "Pixel 7" &
  else
    "$preview" "$ring" 127.0.0.1=lo --phone "Pixel 7" &
  fi
  share=$!
  win=$(window_of 发送到手机)
  sleep 1
  import -window "$win" "$out/share.png"
  # zbarimg talks of the system bus on stderr where there is none.
  echo "share.png's code reads: $(zbarimg --raw -q "$out/share.png" 2>/dev/null || echo nothing)"
  kill $share
fi

if [ -n "$sound" ]; then
  # OPEN sits at (26, 254); the file dialog takes a typed path.
  xdotool mousemove $((mx + 80)) $((my + 270)) click 1
  sleep 1.5
  xdotool type --delay 20 "$(realpath "$sound")"
  xdotool key Return
  sleep 3
  import -window "$main" "$out/opened.png"
  xdotool windowactivate --sync "$main" key h
  sleep 4
  import -window "$main" "$out/chorus.png"
  xdotool windowactivate --sync "$main" key ctrl+0
  sleep 1
  import -window "$main" "$out/whole-song.png"
fi
echo "screenshots in $out"
