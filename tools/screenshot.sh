#!/usr/bin/env bash
# Takes a picture of konsola's main window receiving from a simulated device,
# on an X server of its own (Xvfb, no window manager).
#
# usage: tools/screenshot.sh [-b BUILD] [-s SECONDS] OUT.png
#
# Starts the simulated device (konsola-device, at the line's pace) on a
# pseudo-terminal, a temporary settings folder whose `ports` maps COM1 to it
# (the other names to nothing) and whose store remembers "Port" = "COM1", an
# empty system tree in place of this machine's devices, Xvfb, and
# BUILD/konsola on them;
# closes the About dialog the program starts with, lets data arrive for
# SECONDS (default 3), saves the main window as OUT.png, then closes the
# window with its close box and checks that the program ended with exit code 0.
set -euo pipefail

die() { echo "screenshot: $*" >&2; exit 1; }

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
seconds=3
while getopts "b:s:" opt; do
    case $opt in
        b) build=$OPTARG ;;
        s) seconds=$OPTARG ;;
        *) die "usage: $0 [-b BUILD] [-s SECONDS] OUT.png" ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || die "usage: $0 [-b BUILD] [-s SECONDS] OUT.png"
out=$1
build=$(cd "$build" && pwd)

konsola=$build/konsola
device=$build/tools/device/konsola-device
xwindow=$build/konsola-xwindow
for tool in "$konsola" "$device" "$xwindow"; do
    [ -x "$tool" ] || die "$tool is missing (make build)"
done
for tool in Xvfb import; do
    command -v "$tool" >/dev/null || die "$tool is not installed (tools/install-deps.sh all)"
done

source "$here/tools/lib/session.sh"
source "$here/tools/lib/xvfb.sh"

make_work konsola-shot
own_system "$work"

start_device "$work" "$device" || die "no device"
write_settings "$work"

# An X server of its own.
start_xvfb "$work" "$xwindow" || die "no X server"

start_konsola "$work" "$konsola" "$xwindow" || die "konsola did not start"
sleep "$seconds"

id=$("$xwindow" list | awk '{ id = $1; $1 = ""; sub(/^ /, ""); if ($0 == "Konsola NERU") print id }')
[ -n "$id" ] || die "the main window has gone"
mkdir -p "$(dirname "$out")"
import -window "$id" "$out"

"$xwindow" dismiss "Konsola NERU" 20 || die "the main window does not close"
status=0
wait "$konsola_pid" || status=$?
[ "$status" -eq 0 ] || die "konsola ended with $status: $(cat "$work/konsola.log")"
echo "$out"
