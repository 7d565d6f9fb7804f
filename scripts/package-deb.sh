#!/usr/bin/env bash
# Builds Chimora's Debian package, chimora_<version>_<arch>.deb, with CPack from
# the project's install rules; run-time libraries come from dpkg-shlibdeps.
#   scripts/package-deb.sh [OUTDIR] [BUILDDIR]
# OUTDIR defaults to build/packages, BUILDDIR to build (configured and built
# here when needed, as scripts/chimora.sh does). Prints the package's path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/build/packages}")
build=$(realpath -m "${2:-$here/build}")

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" -j "$(nproc)" >&2

# CPack stages the install in a folder of its own; only the package is kept.
stage=$(mktemp -d "${TMPDIR:-/tmp}/package-deb.XXXXXX")
trap 'rm -rf "$stage"' EXIT
(cd "$build" && cpack -G DEB -B "$stage" >&2)
debs=("$stage"/chimora_*.deb)
[ -f "${debs[0]}" ] || { echo "package-deb: cpack wrote no chimora_*.deb" >&2; exit 1; }
mkdir -p "$out"
mv -f "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
