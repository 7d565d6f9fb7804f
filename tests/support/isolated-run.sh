#!/bin/sh
# Runs one test program with a home, runtime and temporary folder of its own,
# so no test reads or writes the machine's shared places (/tmp, the real home,
# the user's runtime folder) and parallel tests never meet.
#   isolated-run.sh ROOT PROGRAM [ARGS...]
root=$1
shift
mkdir -p "$root" || exit 1
dir=$(TMPDIR="$root" mktemp -d "$root/run.XXXXXX") || exit 1
mkdir -m 700 "$dir/tmp" "$dir/runtime" "$dir/home"
export TMPDIR="$dir/tmp" XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home"
export XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache"
export XDG_DATA_HOME="$dir/home/.local/share" XDG_STATE_HOME="$dir/home/.local/state"
"$@"
rc=$?
rm -rf "$dir"
exit $rc
