# Sourced by scripts that run konsola on a simulated device.
#
# start_device WORK DEVICE [ARGS...]: starts the simulated device DEVICE
# (konsola-device) with ARGS, its port linked at WORK/ttyDEMO, and appends its
# pid to the array `pids`. Fails when the port does not appear within 5 s.
start_device() {
    local work=$1 device=$2
    shift 2
    "$device" --link "$work/ttyDEMO" "$@" >"$work/device.out" 2>"$work/device.err" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -e "$work/ttyDEMO" ] && return 0
        sleep 0.05
    done
    echo "the simulated device did not start: $(cat "$work/device.err")" >&2
    return 1
}

# write_settings WORK: a settings folder WORK/config whose `ports` maps COM1 to
# WORK/ttyDEMO and every other name to a path in WORK where there is nothing
# (no name falls back to this machine's /dev/ttyS*, one of which may be its
# console), and whose store remembers "Port" = "COM1".
write_settings() {
    local work=$1
    mkdir -p "$work/config"
    printf 'COM1=%s\nCOM2=%s\nCOM3=%s\nCOM4=%s\n' \
        "$work/ttyDEMO" "$work/no-COM2" "$work/no-COM3" "$work/no-COM4" >"$work/config/ports"
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n"Port"="COM1"\r\n' \
        >"$work/config/registry.reg"
}

# own_system WORK: an empty system tree WORK/system (sysfs's ttys, the device
# folder, the lock folder) that konsola, through KONSOLA_SYSTEM_ROOT (exported
# here), uses in place of this machine's: it finds none of the machine's
# serial devices, and keeps its lock files there.
own_system() {
    local work=$1
    mkdir -p "$work/system/sys/class/tty" "$work/system/dev" "$work/system/lock"
    export KONSOLA_SYSTEM_ROOT=$work/system
}

# stop_all: ends every process in `pids` and waits for it.
stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}

# make_work PREFIX: a fresh folder /tmp/PREFIX-XXXXXX in `work`, an empty
# `pids`, and an exit trap that ends those processes and removes the folder.
make_work() {
    work=$(mktemp -d "/tmp/$1-XXXXXX")
    pids=()
    trap 'stop_all; rm -rf "$work"' EXIT
}
