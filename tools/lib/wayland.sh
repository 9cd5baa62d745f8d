# Sourced by scripts that need a Wayland compositor of their own.
#
# start_weston WORK: a runtime folder WORK/run (mode 0700) in XDG_RUNTIME_DIR,
# Weston on its headless back end (no screen, no input) with its socket
# there; exports WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland, unsets DISPLAY
# and QT_QPA_PLATFORM (a program chooses its platform as in a desktop
# session), and appends the compositor's pid to the array `pids`. Fails when
# the socket does not appear within 10 s.
start_weston() {
    local work=$1 weston
    mkdir -m 700 "$work/run"
    export XDG_RUNTIME_DIR=$work/run
    weston --no-config --backend=headless-backend.so --socket=wayland-konsola --idle-time=0 \
        >"$work/weston.log" 2>&1 &
    weston=$!
    pids+=("$weston")
    for _ in $(seq 200); do
        if [ -S "$XDG_RUNTIME_DIR/wayland-konsola" ]; then
            export WAYLAND_DISPLAY=wayland-konsola XDG_SESSION_TYPE=wayland
            unset DISPLAY QT_QPA_PLATFORM
            return 0
        fi
        kill -0 "$weston" 2>/dev/null || break
        sleep 0.05
    done
    echo "weston did not start: $(cat "$work/weston.log")" >&2
    return 1
}

# leak_options: LSAN_OPTIONS for a program of ours shown in this session: the
# caller's, with full unwinding (fast_unwind_on_malloc=0). On AMD processors
# Mesa's driver, which Qt's Wayland plugin loads through EGL when the first
# window shows, leaks a block; tools/sanitizers/lsan.supp suppresses it by
# libEGL_mesa.so, a frame the fast unwinder never reaches (the driver has no
# frame pointers). Full unwinding makes every allocation slower, so only the
# programs these tests show on Wayland get it.
leak_options() {
    echo "${LSAN_OPTIONS:+$LSAN_OPTIONS:}fast_unwind_on_malloc=0"
}
