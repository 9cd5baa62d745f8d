#!/usr/bin/env bash
# Runs a program where assistive technology is active: on an X server of its
# own (Xvfb, platform xcb) with a private session bus and the accessibility
# bus and registry on it (tools/lib/atspi.sh), so that Qt's accessibility
# bridge switches on as it does for a screen reader.
# usage: tools/with-atspi.sh PROGRAM [ARGS...]; the program's exit code, or
# 77 (skipped) when a tool is missing (tools/install-deps.sh all installs
# them).
set -euo pipefail

skip() { echo "with-atspi: skipped ($*; tools/install-deps.sh all)"; exit 77; }

here=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run dbus-daemon dbus-send /usr/libexec/at-spi-bus-launcher \
            /usr/libexec/at-spi2-registryd; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

source "$here/tools/lib/session.sh"
source "$here/tools/lib/atspi.sh"

make_work konsola-atspi
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
start_atspi "$work" || { echo "with-atspi: no accessibility bus" >&2; exit 1; }

status=0
QT_QPA_PLATFORM=xcb xvfb-run -a "$@" || status=$?
exit "$status"
