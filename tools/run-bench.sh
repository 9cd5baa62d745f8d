#!/usr/bin/env bash
# Runs every benchmark of a release build folder; each prints "name: value unit" lines.
# The programs are BUILD/bench/bench_*; the scripts bench/*/*.sh take BUILD.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
export QT_QPA_PLATFORM=offscreen
shopt -s nullglob
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] && "$b"
done
for s in "$here"/bench/*/*.sh; do
    bash "$s" "$build"
done
