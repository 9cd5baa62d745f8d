#!/usr/bin/env bash
# make demo: konsola receiving from a simulated serial device.
#
# usage: tools/demo.sh [BUILD]     (BUILD defaults to ./build; `make demo`
#                                   installs and builds first)
#
# Starts the simulated device (tools/device, konsola-device) on a
# pseudo-terminal at the line's pace (about 960 bytes a second: GPS sentences
# and a weather station's log lines with Polish letters in Windows-1250, CR LF
# line ends), makes a temporary settings folder whose `ports` points COM1 at
# it (the other names at nothing) and whose store remembers "Port" = "COM1",
# and runs konsola with it, on an empty system tree of its own in place of
# this machine's serial devices and lock files. Nothing outside the temporary
# folder is touched; it is removed at the end.
#
# Without a display the program runs under Xvfb instead: the About dialog is
# closed, data arrives for a few seconds, and a picture of the main window is
# saved (tools/screenshot.sh) as BUILD/artifacts/demo.png.
set -euo pipefail

die() { echo "demo: $*" >&2; exit 1; }

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display; running under Xvfb and taking a picture of the window"
    shot=$build/artifacts/demo.png
    bash "$here/tools/screenshot.sh" -b "$build" -s 8 "$shot" >/dev/null
    echo "demo: the main window after 8 seconds of data: $shot"
    exit 0
fi

[ -x "$build/konsola" ] || die "$build/konsola is missing (make build)"
[ -x "$build/tools/device/konsola-device" ] || die "konsola-device is missing (make build)"

source "$here/tools/lib/session.sh"

make_work konsola-demo
own_system "$work"

# The device is unplugged after 20 seconds and comes back 5 seconds later,
# again and again, to show the link healing itself.
start_device "$work" "$build/tools/device/konsola-device" --vanish-after 20 --return-after 5 ||
    die "no device"
write_settings "$work"

echo "demo: COM1 is the simulated device $(head -n 1 "$work/device.out"); settings in $work/config"
echo "demo: close the About dialog; data arrives at the line's pace. Plik -> Wyjście ends the demo."
echo "demo: every 20 seconds the device is unplugged for 5 seconds; konsola opens it again by itself."
KONSOLA_CONFIG_DIR=$work/config "$build/konsola"
