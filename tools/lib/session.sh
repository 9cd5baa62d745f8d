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
# WORK/ttyDEMO and whose store remembers "Port" = "COM1".
write_settings() {
    local work=$1
    mkdir -p "$work/config"
    printf 'COM1=%s\n' "$work/ttyDEMO" >"$work/config/ports"
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n"Port"="COM1"\r\n' \
        >"$work/config/registry.reg"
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
