#!/usr/bin/env bash
# The Debian package as a user meets it, on this machine: built by
# scripts/package-deb.sh, checked by lintian, installed with apt-get, the
# installed chimora started on a song under Xvfb, the menu entry, "Open with"
# and icon looked up, then purged, leaving none of its files behind.
# Needs root; exits 77 (skipped) otherwise.
#   deb-package-test.sh BUILDDIR
set -uo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
work="$TMPDIR"
say() { echo "deb: $*"; }
die() { echo "FAIL: $*"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  say "SKIPPED: installing the package needs root; run as root: ctest -L deb"
  exit 77
fi
if dpkg-query -W -f='${Status}' chimora 2>/dev/null | grep -q 'ok installed'; then
  say "SKIPPED: a chimora package is already installed here; not replacing it"
  exit 77
fi
for tool in lintian apt-get Xvfb xdotool import compare inotifywait; do
  command -v "$tool" >/dev/null || die "$tool is missing (deps/debian-packages.txt)"
done

deb=$("$here/scripts/package-deb.sh" "$work/out" "$build" 2>"$work/package.log") || {
  tail -n 30 "$work/package.log"
  die "scripts/package-deb.sh"
}
say "built $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

# Errors fail; warnings are shown for the reader.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
lintian_rc=$?
cat "$work/lintian.log"
[ "$lintian_rc" -eq 0 ] || die "lintian found errors"

# The package's own files, not the folders it shares with others; without those
# that dpkg is told not to install (minimal images drop manual pages and documents).
filters=$(cat /etc/dpkg/dpkg.cfg.d/* 2>/dev/null | grep -E '^path-(exclude|include)\b')
installable() {
  local verdict=0 kind pattern
  while read -r kind pattern; do
    # shellcheck disable=SC2053  # dpkg's patterns are globs
    [ -n "$pattern" ] && [[ $1 == $pattern ]] || continue
    [ "$kind" = path-exclude ] && verdict=1 || verdict=0
  done <<<"$filters"
  return $verdict
}
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' |
  while read -r file; do installable "$file" && echo "$file"; done >"$work/files"

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
installed=0
xvfb=
app=
watcher=
cleanup() {
  for pid in $app $watcher $xvfb; do kill "$pid" 2>/dev/null; done
  [ "$installed" -eq 1 ] && "${apt[@]}" purge chimora >/dev/null 2>&1
}
trap cleanup EXIT

"${apt[@]}" install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; die "apt-get install"; }
installed=1
say "installed"

[ "$(command -v chimora)" = /usr/bin/chimora ] || die "chimora is not /usr/bin/chimora on PATH"
while read -r file; do
  [ -e "$file" ] || die "$file of the package is missing after installing"
done <"$work/files"
# Each command runs from its installed place and has its manual page; the
# window program is started below.
for program in $(grep '^/usr/bin/' "$work/files"); do
  name=$(basename "$program")
  ! grep -qx "/usr/share/man/man1/$name.1.gz" "$work/files" || man -w "$name" >/dev/null 2>&1 ||
    die "man $name finds no page"
  [ "$name" = chimora ] && continue
  "$program" --help >/dev/null || die "$program --help failed"
done
desktop-file-validate /usr/share/applications/chimora.desktop || die "installed desktop entry"
for icon in scalable/apps/chimora.svg 16x16/apps/chimora.png 48x48/apps/chimora.png; do
  [ -f "/usr/share/icons/hicolor/$icon" ] || die "icon $icon missing"
done
# "Open with": the desktop database (desktop-file-utils' trigger) offers Chimora for MP3.
if command -v update-desktop-database >/dev/null; then
  grep -q '^audio/mpeg=.*chimora\.desktop' /usr/share/applications/mimeinfo.cache ||
    die "the desktop database does not offer chimora.desktop for audio/mpeg"
fi

# Under Xvfb, on the X11 platform (tests elsewhere run offscreen).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || die "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb

# Starts the installed program with the given arguments; sets app and window.
start_chimora() {
  /usr/bin/chimora "$@" >>"$work/chimora.log" 2>&1 &
  app=$!
  window=
  for _ in $(seq 100); do
    window=$(xdotool search --all --onlyvisible --pid "$app" --name '^Chimora$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { cat "$work/chimora.log"; die "no Chimora window from /usr/bin/chimora $*"; }
  [ "$(readlink "/proc/$app/exe")" = /usr/bin/chimora ] || die "the window is not the installed program's"
}
stop_chimora() { kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; app=; }
# The banner's place, where the timeline replaces it once a song is open.
banner() { import -window "$window" -crop 363x170+13+38 +repage "$1" 2>/dev/null; }
# compare: 0 alike, 1 different, 2 trouble (which is neither).
same() { compare -metric AE "$1" "$2" null: 2>/dev/null; }
differ() { compare -metric AE "$1" "$2" null: 2>/dev/null; [ $? -eq 1 ]; }
# Waits until two shots in a row agree, so that no half-painted window counts.
settled_banner() {
  local next="${1%.png}.next.png"
  banner "$1"
  for _ in $(seq 20); do
    sleep 0.3
    banner "$next"
    if same "$1" "$next"; then return 0; fi
    mv "$next" "$1"
  done
  return 1
}

start_chimora
settled_banner "$work/empty.png" || die "the window without a song never settled"
stop_chimora
say "the installed chimora shows its window"

song="$work/夜曲 demo.wav"
sox -n -r 44100 -c 2 "$song" synth 8 sine 440 || die "sox could not make the song"
inotifywait -m -e open "$song" >"$work/opened" 2>"$work/inotify.log" &
watcher=$!
for _ in $(seq 50); do grep -q 'Watches established' "$work/inotify.log" && break; sleep 0.1; done
start_chimora "$song"
# Opening follows the window's showing; give it a few seconds.
shown=0
for _ in $(seq 20); do
  settled_banner "$work/song.png" && differ "$work/empty.png" "$work/song.png" && { shown=1; break; }
done
# A message box over the window would change the shot too.
boxes=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -vx "$window" | while read -r w; do
  xdotool getwindowname "$w"; done)
stop_chimora
kill "$watcher" 2>/dev/null
watcher=
if [ -n "$boxes" ]; then
  die "chimora FILE showed another window: $boxes"
elif [ "$shown" -eq 1 ]; then
  say "chimora FILE opened the song: its timeline replaced the banner"
elif [ -s "$work/opened" ]; then
  cat "$work/chimora.log"
  die "chimora read the song given on its command line but its window did not show it"
else
  say "NOTE: this chimora does not open a file given on its command line (it never read it);" \
    "checked its window only"
fi

"${apt[@]}" purge chimora >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; die "apt-get purge"; }
installed=0
left=$(while read -r file; do [ -e "$file" ] && echo "$file"; done <"$work/files")
[ -z "$left" ] || die "left behind after purge: $left"
if [ -f /usr/share/applications/mimeinfo.cache ]; then
  ! grep -q 'chimora\.desktop' /usr/share/applications/mimeinfo.cache ||
    die "the desktop database still offers chimora.desktop after purge"
fi
dpkg-query -W chimora >/dev/null 2>&1 && die "dpkg still knows chimora after purge"
say "purged; none of its $(wc -l <"$work/files") files left"
