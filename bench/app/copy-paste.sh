#!/usr/bin/env bash
# The copy and paste figures, which only X11 has (the selections other
# programs paste from): bench_app --x11-copy on an X server of its own
# (tools/with-x.sh). See bench/app/bench_app.cpp for the figures.
#
# usage: bench/app/copy-paste.sh BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
status=0
bash "$here/tools/with-x.sh" "$build/bench/bench_app" --x11-copy || status=$?
if [ "$status" -eq 77 ]; then
    echo "copy-paste: the copy figures left out: Xvfb is not installed" >&2
    exit 0
fi
exit "$status"
