#!/usr/bin/env bash
# konsola in a Wayland session: a compositor of its own (Weston, headless back
# end), a private session bus with the accessibility bus on it, and the
# program started as a desktop starts it (WAYLAND_DISPLAY set, no DISPLAY, no
# platform chosen), on a simulated device remembered as COM1. The compositor
# has no input, so the windows are found and the buttons pressed through the
# accessibility tree (tools/atspi.py):
#   - the About dialog appears, and "OK" closes it;
#   - the main window appears with "Port: COM1" in its status bar, and holds
#     the port (a lock on the device is refused);
#   - it ends with exit code 0 and the port free again: by SIGTERM, as the
#     session sends at logout (ENDING sigterm, the default), or by "Plik" ->
#     "Wyjście" (ENDING menu).
# usage: tools/test-wayland.sh [BUILD [ENDING]]. Exit code 77 (skipped) when a
# tool is missing (tools/install-deps.sh all installs them).
set -euo pipefail

die() { echo "test-wayland: $*" >&2; exit 1; }
skip() { echo "test-wayland: skipped ($*; tools/install-deps.sh all)"; exit 77; }

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ending=${2:-sigterm}
case $ending in sigterm | menu) ;; *) die "unknown ending: $ending" ;; esac
konsola=$build/konsola
device=$build/tools/device/konsola-device
atspi=$here/tools/atspi.py
for tool in "$konsola" "$device"; do
    [ -x "$tool" ] || die "$tool is missing (make build)"
done
for tool in weston dbus-daemon dbus-send flock /usr/libexec/at-spi-bus-launcher \
            /usr/libexec/at-spi2-registryd; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null \
    || skip "Python's AT-SPI bindings are not installed"

source "$here/tools/lib/session.sh"
source "$here/tools/lib/wayland.sh"
source "$here/tools/lib/atspi.sh"

make_work konsola-wayland
own_system "$work"
start_device "$work" "$device" || die "no device"
write_settings "$work"
start_weston "$work" || die "no compositor"
start_atspi "$work" || die "no accessibility bus"

LSAN_OPTIONS=$(leak_options) KONSOLA_CONFIG_DIR=$work/config "$konsola" >"$work/konsola.log" 2>&1 &
konsola_pid=$!
pids+=("$konsola_pid")
fail() { die "$*; konsola said: $(cat "$work/konsola.log")"; }

"$atspi" wait "$konsola_pid" 20 "O programie" || fail "the About dialog did not appear"
"$atspi" press "$konsola_pid" "O programie" OK || fail "the About dialog's OK cannot be pressed"
"$atspi" wait "$konsola_pid" 20 "Konsola NERU" "Port: COM1" \
    || fail "the main window did not appear with COM1 open"
# A screen reader announces the console by its name, not as plain "text".
"$atspi" wait "$konsola_pid" 5 "Konsola NERU" "Konsola" text \
    || fail "the console has no accessible name"
! flock -n "$work/ttyDEMO" true || fail "the port is not held while the program runs"
echo "test-wayland: About dialog, then the main window on COM1, on the Wayland platform"

if [ "$ending" = menu ]; then
    "$atspi" press "$konsola_pid" "Konsola NERU" "Wyjście" || fail "\"Wyjście\" cannot be pressed"
    how="\"Plik\" -> \"Wyjście\""
else
    kill -TERM "$konsola_pid"
    how=SIGTERM
fi
for _ in $(seq 200); do
    kill -0 "$konsola_pid" 2>/dev/null || break
    sleep 0.1
done
! kill -0 "$konsola_pid" 2>/dev/null || fail "the program goes on 20 s after $how"
status=0
wait "$konsola_pid" || status=$?
[ "$status" -eq 0 ] || fail "$how ended the program with $status"
flock -n "$work/ttyDEMO" true || die "the port is still held after the program ended"
echo "test-wayland: $how ended it with 0 and released the port"
