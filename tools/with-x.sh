#!/usr/bin/env bash
# Runs a program on an X server of its own (Xvfb, platform xcb), for what only
# X11 has: the selections other programs paste from.
# usage: tools/with-x.sh PROGRAM [ARGS...]; the program's exit code, or 77
# (skipped) when Xvfb is missing (tools/install-deps.sh all installs it).
set -euo pipefail
command -v xvfb-run >/dev/null || {
    echo "with-x: skipped (xvfb-run is not installed; tools/install-deps.sh all)"
    exit 77
}
unset WAYLAND_DISPLAY
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
