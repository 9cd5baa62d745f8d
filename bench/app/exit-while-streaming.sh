#!/usr/bin/env bash
# app.exit_ms.streaming: from the main window's close box to the end of the
# konsola process while the device sends as fast as the line takes it
# (the median of 5 runs, each a fresh process on an X server of its own).
#
# usage: bench/app/exit-while-streaming.sh BUILD
set -euo pipefail

die() { echo "exit-while-streaming: $*" >&2; exit 1; }

here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
konsola=$build/konsola
device=$build/tools/device/konsola-device
xwindow=$build/konsola-xwindow
for tool in "$konsola" "$device" "$xwindow"; do
    [ -x "$tool" ] || die "$tool is missing"
done
if ! command -v Xvfb >/dev/null; then
    echo "exit-while-streaming: app.exit_ms.streaming left out: Xvfb is not installed" >&2
    exit 0
fi

source "$here/tools/lib/session.sh"
source "$here/tools/lib/xvfb.sh"

make_work konsola-bench

start_xvfb "$work" "$xwindow" || die "no X server"

runs=()
for run in 1 2 3 4 5; do
    rm -f "$work/ttyDEMO"
    device_pids=${#pids[@]}
    start_device "$work" "$device" --unpaced || die "no device"
    write_settings "$work"
    KONSOLA_CONFIG_DIR=$work/config "$konsola" >"$work/konsola.log" 2>&1 &
    konsola_pid=$!
    pids+=("$konsola_pid")
    "$xwindow" wait "O programie" 20 || die "the About dialog did not appear"
    "$xwindow" dismiss "O programie" 20 || die "the About dialog does not close"
    "$xwindow" wait "Konsola NERU" 20 || die "the main window did not appear"
    sleep 1

    "$xwindow" close "Konsola NERU" || die "the main window has gone"
    start=$(date +%s%N)
    status=0
    wait "$konsola_pid" || status=$?
    end=$(date +%s%N)
    [ "$status" -eq 0 ] || die "run $run: konsola ended with $status: $(cat "$work/konsola.log")"
    runs+=($(((end - start) / 1000000)))

    kill "${pids[$device_pids]}" 2>/dev/null || true
    wait "${pids[$device_pids]}" 2>/dev/null || true
done

median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p)
echo "app.exit_ms.streaming: $median ms"
