#!/usr/bin/env bash
# Installs the build into a staging folder as a package would (/usr) and checks
# what a desktop and a packager find there: the programs with their manual
# pages, a valid desktop entry whose command and icon are installed, the icon
# at every size it claims, and AppStream metadata that fits the tree.
#   check-install.sh BUILDDIR PROGRAM...
set -uo pipefail
build=$1
shift
programs=("$@")
stage="$TMPDIR/stage"
usr="$stage/usr"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$TMPDIR/install.log" 2>&1; then
  cat "$TMPDIR/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# Exactly the programs asked for, each with a manual page that man reads
# without a warning.
installed=$(cd "$usr/bin" && ls | sort)
expected=$(printf '%s\n' "${programs[@]}" | sort)
[ "$installed" = "$expected" ] || fail "bin/ holds [$(echo $installed)], expected [$(echo $expected)]"
for program in "${programs[@]}"; do
  [ -x "$usr/bin/$program" ] || fail "bin/$program missing or not executable"
  page="$usr/share/man/man1/$program.1.gz"
  if [ ! -f "$page" ]; then
    fail "no manual page for $program"
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $program.1: $warnings"
done

# The player's probe, where the program looks for it from bin/.
[ -x "$usr/bin/../libexec/chimora/chimora-probe" ] || fail "libexec/chimora/chimora-probe missing or not executable"

entry="$usr/share/applications/chimora.desktop"
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "desktop-file-validate on the installed entry"
  command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$usr/bin/$command" ] || fail "the entry's command '$command' is not installed in bin/"
  icon=$(sed -n 's/^Icon=//p' "$entry")
else
  fail "no desktop entry"
  icon=chimora
fi

# The hicolor theme: the scalable drawing and a PNG of each size in its folder.
hicolor="$usr/share/icons/hicolor"
[ -f "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
for size in 16 22 24 32 48 64 128 256; do
  png="$hicolor/${size}x${size}/apps/$icon.png"
  if [ ! -f "$png" ]; then
    fail "no ${size}x${size} icon"
    continue
  fi
  got=$(identify -format '%wx%h' "$png" 2>&1)
  [ "$got" = "${size}x${size}" ] || fail "${size}x${size}/apps/$icon.png is $got"
done

# The metadata on its own and with the tree: its desktop entry, icon and binaries.
appstreamcli validate-tree --no-net "$usr" || fail "appstreamcli validate-tree"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; installed files:"
  (cd "$stage" && find . -type f | sort)
  exit 1
fi
echo "install tree: ${#programs[@]} programs, manual pages, desktop entry, icons and metadata in place"
