# Sourced by scripts that need an X server of their own.
#
# start_xvfb WORK XWINDOW: starts Xvfb (no window manager), exports DISPLAY and
# QT_QPA_PLATFORM=xcb, and appends the server's pid to the array `pids`.
# Servers started at the same moment can collide over a display number; the
# one that loses dies, and another is started.
start_xvfb() {
    local work=$1 xwindow=$2 number= displayfd xvfb
    mkfifo "$work/display"
    exec {displayfd}<>"$work/display"
    for _ in 1 2 3 4 5; do
        Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp -noreset \
            >"$work/xvfb.log" 2>&1 &
        xvfb=$!
        pids+=("$xvfb")
        if read -r -t 10 -u "$displayfd" number; then
            sleep 0.1
            if kill -0 "$xvfb" 2>/dev/null && DISPLAY=:$number "$xwindow" list >/dev/null; then
                break
            fi
        fi
        number=
        kill "$xvfb" 2>/dev/null || true
    done
    exec {displayfd}<&-
    [ -n "$number" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; return 1; }
    export DISPLAY=:$number
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
}

# start_konsola WORK KONSOLA XWINDOW: starts KONSOLA on the settings folder
# WORK/config (its output in WORK/konsola.log, its pid in `konsola_pid` and in
# `pids`) and closes the About dialog it starts with. Fails unless the main
# window then shows, each step within 20 s.
start_konsola() {
    local work=$1 konsola=$2 xwindow=$3
    KONSOLA_CONFIG_DIR=$work/config "$konsola" >"$work/konsola.log" 2>&1 &
    konsola_pid=$!
    pids+=("$konsola_pid")
    "$xwindow" wait "O programie" 20 || { echo "the About dialog did not appear" >&2; return 1; }
    "$xwindow" dismiss "O programie" 20 || { echo "the About dialog does not close" >&2; return 1; }
    "$xwindow" wait "Konsola NERU" 20 || { echo "the main window did not appear" >&2; return 1; }
}
