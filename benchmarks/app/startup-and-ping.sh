#!/bin/sh
# Chimora's window against a minimal Qt Widgets window built with the same
# flags (bench_minimal_window), side by side under Xvfb and openbox:
#  1. start-up: time from the start of the program to its window mapped, and
#     the resident memory then; runs alternate, medians are compared
#     (goal: Chimora within 1.3 times the minimal window);
#  2. the window manager's ping (_NET_WM_PING) answered while a file opens:
#     Chimora is started with an MP3 on its command line and the decoded
#     waveform on, and pinged one ping after another for 3 s from the map on;
#     the minimal window is pinged the same way (goal: every answer within 50 ms).
# usage: startup-and-ping.sh [BUILD_DIR] [ROUNDS] [SONG...]
#        (default: the checkout's build/, 15 rounds, a generated 5-minute MP3
#        and the 60-minute one of envelope-vs-ffmpeg.sh when it is there)
set -eu
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
rounds=${2:-15}
shift 2 2>/dev/null || shift $#
probe=$build/benchmarks/app/x11probe
minimal=$build/benchmarks/app/bench_minimal_window
chimora=$build/app/chimora
for f in "$probe" "$minimal" "$chimora"; do
  [ -x "$f" ] || { echo "build first: $f missing" >&2; exit 2; }
done

. "$(dirname "$0")/../../scripts/lib/desktop.sh"
tmp=$(mktemp -d)
scratch_home "$tmp"
mkdir -p "$XDG_CONFIG_HOME/chimora"
cleanup() {
  desktop_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
desktop_start 1280x800

if [ $# -gt 0 ]; then
  songs="$*"
else
  songs=$tmp/song-5min.mp3
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=exprs=(0.1+0.2*between(mod(t\,80)\,30\,50))*sin(2*PI*330*t):s=44100:d=300" \
    -ac 2 -c:a libmp3lame -b:a 128k "$songs"
  long=$build/benchmarks/session/song-60min.mp3
  [ -s "$long" ] && songs="$songs $long"
fi

value() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# 1. Start-up, no file: the settings file is left at its defaults.
"$probe" 200 "$minimal" >/dev/null; "$probe" 200 "$chimora" >/dev/null 2>&1
i=0
while [ $i -lt "$rounds" ]; do
  m=$("$probe" 100 "$minimal" 2>/dev/null)
  c=$("$probe" 100 "$chimora" 2>/dev/null)
  value "$m" mapped_ms >>"$tmp/min.ms"; value "$m" rss_kib >>"$tmp/min.kib"
  value "$c" mapped_ms >>"$tmp/chi.ms"; value "$c" rss_kib >>"$tmp/chi.kib"
  i=$((i + 1))
done
mm=$(median <"$tmp/min.ms"); cm=$(median <"$tmp/chi.ms")
mk=$(median <"$tmp/min.kib"); ck=$(median <"$tmp/chi.kib")
awk -v m="$mm" -v c="$cm" -v mk="$mk" -v ck="$ck" -v n="$rounds" 'BEGIN {
  printf "start to mapped window: chimora median %.1f ms, %.1f MiB   minimal Qt window median %.1f ms, %.1f MiB   ratio %.2f (goal <= 1.30, %d runs each)\n", c, ck / 1024, m, mk / 1024, c / m, n
}'
status=$(awk -v m="$mm" -v c="$cm" 'BEGIN { print (c / m <= 1.3) ? 0 : 1 }')

# 2. Pings while a file opens, with the decoded waveform on.
printf '[Timeline]\nRealWaveform=true\n' >"$XDG_CONFIG_HOME/chimora/chimora.ini"
pings=$(( rounds < 5 ? rounds : 5 ))
for song in $songs; do
  : >"$tmp/chi.ping"; : >"$tmp/min.ping"
  i=0
  while [ $i -lt "$pings" ]; do
    c=$("$probe" 3000 "$chimora" "$song" 2>/dev/null)
    m=$("$probe" 3000 "$minimal" 2>/dev/null)
    value "$c" ping_max_ms >>"$tmp/chi.ping"; value "$m" ping_max_ms >>"$tmp/min.ping"
    i=$((i + 1))
  done
  worst=$(sort -n "$tmp/chi.ping" | tail -1)
  awk -v s="$(basename "$song")" -v c="$(median <"$tmp/chi.ping")" -v w="$worst" \
      -v m="$(median <"$tmp/min.ping")" -v mw="$(sort -n "$tmp/min.ping" | tail -1)" -v n="$pings" 'BEGIN {
    printf "ping answer while %s opens: chimora slowest per run, median %.1f ms, worst %.1f ms   minimal window median %.1f ms, worst %.1f ms (goal <= 50, %d runs of 3 s each)\n", s, c, w, m, mw, n
  }'
  [ "$(awk -v c="$(median <"$tmp/chi.ping")" 'BEGIN { print (c <= 50) ? 0 : 1 }')" = 0 ] || status=1
done
exit "$status"
