#!/usr/bin/env bash
# Builds Chimora with a sanitizer into build-<kind>/ and runs tests under it.
#   scripts/sanitize.sh thread  [CTEST_REGEX]   ThreadSanitizer (default: analysis, job, session and window tests)
#   scripts/sanitize.sh address [CTEST_REGEX]   AddressSanitizer with LeakSanitizer (default: all)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
case "$kind" in
  thread) default='^(analysis|ringtone|session|app)\.' ;;
  address) default='.' ;;
  *) echo "usage: $0 thread|address [CTEST_REGEX]" >&2; exit 2 ;;
esac
regex=${2:-$default}
build="$here/build-$kind"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCHIMORA_SANITIZE="$kind" -DCHIMORA_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(nproc)"
supp="$here/tests/sanitizers"
export QT_QPA_PLATFORM=offscreen
# die_after_fork=0: the converter child only execs after the fork.
export TSAN_OPTIONS="suppressions=$supp/tsan.supp halt_on_error=1 second_deadlock_stack=1 die_after_fork=0"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 -R "$regex"
