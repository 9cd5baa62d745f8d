#!/usr/bin/env bash
# app.exit_ms.streaming: from the main window's close box to the end of the
# konsola process while the device sends as fast as the line takes it;
# app.exit_ms.waiting: the same while the port's device is absent and konsola
# waits for it (the median of 5 runs each, each a fresh process).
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
own_system "$work"

start_xvfb "$work" "$xwindow" || die "no X server"

# measure KIND: the median exit time over 5 runs into `median`; KIND
# streaming or waiting.
measure() {
    local kind=$1 runs=() run device_pids konsola_pid start end status
    for run in 1 2 3 4 5; do
        rm -f "$work/ttyDEMO"
        device_pids=${#pids[@]}
        if [ "$kind" = streaming ]; then
            start_device "$work" "$device" --unpaced || die "no device"
        fi
        write_settings "$work"
        start_konsola "$work" "$konsola" "$xwindow" || die "konsola did not start"
        sleep 1

        "$xwindow" close "Konsola NERU" || die "the main window has gone"
        start=$(date +%s%N)
        status=0
        wait "$konsola_pid" || status=$?
        end=$(date +%s%N)
        [ "$status" -eq 0 ] || die "$kind run $run: konsola ended with $status: $(cat "$work/konsola.log")"
        runs+=($(((end - start) / 1000000)))

        if [ "$kind" = streaming ]; then
            kill "${pids[$device_pids]}" 2>/dev/null || true
            wait "${pids[$device_pids]}" 2>/dev/null || true
        fi
    done
    median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p)
}

measure streaming
echo "app.exit_ms.streaming: $median ms"
measure waiting
echo "app.exit_ms.waiting: $median ms"
