#!/usr/bin/env bash
# Runs every benchmark of a release build folder; each prints "name: value unit" lines.
set -euo pipefail
build=$1
export QT_QPA_PLATFORM=offscreen
shopt -s nullglob
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] && "$b"
done
