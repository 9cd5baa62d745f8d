#!/usr/bin/env bash
# Runs the tests of one build folder headless: tools/run-tests.sh BUILD [ctest args...]
set -euo pipefail
build=$1; shift
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
# The texts konsola adds are English unless a test asks for a language.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d); chmod 700 "$XDG_RUNTIME_DIR"; export XDG_RUNTIME_DIR
fi
here=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tools/sanitizers/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$here/tools/sanitizers/tsan.supp}
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
