#!/usr/bin/env bash
# Whole-process time of chimora-info on a 60-minute MP3 (128 kbit/s, 57.6 MB),
# side by side with ffprobe and mp3info (hyperfine), and the length each tool
# reports next to a full decode. Two forms of the file: with the Info header
# encoders write (the frame count is checked against the file's size), and
# without one (the frames themselves are walked). Goal: chimora-info under
# 20 ms for both.
#   benchmarks/mpegaudio/compare-long-file.sh [path/to/chimora-info]
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-}
if [ -z "$tool" ]; then
  for candidate in "$repo"/build/tools/chimora-info "$repo"/build-*/tools/chimora-info; do
    if [ -x "$candidate" ]; then tool=$candidate; break; fi
  done
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
  echo "compare-long-file: no chimora-info found; build it or give its path" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-long-file.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One encoded minute, joined 60 times without re-encoding: quick to make.
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" \
  -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 "$work/minute.mp3"
for _ in $(seq 60); do echo "file '$work/minute.mp3'"; done >"$work/list.txt"
ffmpeg -nostdin -v error -f concat -safe 0 -i "$work/list.txt" -c copy "$work/info.mp3"
ffmpeg -nostdin -v error -f concat -safe 0 -i "$work/list.txt" -c copy -write_xing 0 \
  "$work/plain.mp3"

status=0
for form in info plain; do
  song="$work/$form.mp3"
  echo "== $form.mp3: $(stat -c %s "$song") bytes"
  decoded=$(ffmpeg -nostdin -v quiet -i "$song" -ac 1 -ar 8000 -f s16le - | wc -c)
  measured=$("$tool" --tsv "$song" | tail -n 1 | cut -f 19,20)
  probed=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$song")
  listed=$(mp3info -p "%S" "$song")
  python3 - "$decoded" "$measured" "$probed" "$listed" <<'PY'
import sys
decoded = int(sys.argv[1]) / 2 / 8000
seconds, by = sys.argv[2].split("\t")
print(f"length: decoded {decoded:.3f} s, chimora-info {float(seconds):.3f} s ({by}), "
      f"ffprobe {float(sys.argv[3]):.3f} s, mp3info {sys.argv[4]} s")
PY
  hyperfine --warmup 5 --min-runs 40 -N --export-json "$work/$form.json" \
    -n chimora-info "$tool $song" \
    -n ffprobe "ffprobe -v error -show_entries format=duration $song" \
    -n mp3info "mp3info -p %S $song" >"$work/$form.log" 2>&1
  python3 - "$work/$form.json" <<'PY' || status=1
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours = runs["chimora-info"]["mean"]
for name, run in runs.items():
    print(f"  {name:13s} {run['mean'] * 1000:7.2f} ms ± {run['stddev'] * 1000:5.2f}"
          + ("" if name == "chimora-info" else f"   chimora-info {run['mean'] / ours:.1f} times faster"))
print(f"  goal: chimora-info under 20 ms: {'met' if ours < 0.020 else 'MISSED'}")
sys.exit(0 if ours < 0.020 else 1)
PY
done
exit $status
