# Sourced by scripts that look at a program through its accessibility tree
# (AT-SPI), which goes over D-Bus whatever the display.
#
# start_atspi WORK: a private session bus (no service activation, so nothing
# of the desktop's starts), the accessibility bus launcher and the registry
# on it; exports DBUS_SESSION_BUS_ADDRESS and QT_LINUX_ACCESSIBILITY_ALWAYS_ON
# (Qt programs then publish their widgets), and appends the pids to the array
# `pids`. Needs XDG_RUNTIME_DIR (the accessibility bus's socket goes there).
# Fails when the registry is not on the bus within 10 s.
start_atspi() {
    local work=$1 address a11y= registry=
    cat >"$work/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    address=$(dbus-daemon --config-file="$work/session-bus.conf" --fork \
        --print-address=1 --print-pid=3 3>"$work/session-bus.pid") || return 1
    pids+=("$(cat "$work/session-bus.pid")")
    export DBUS_SESSION_BUS_ADDRESS=$address

    /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$work/atspi.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do
        a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') && [ -n "$a11y" ] && break
        a11y=
        sleep 0.05
    done
    [ -n "$a11y" ] || { echo "no accessibility bus: $(cat "$work/atspi.log")" >&2; return 1; }

    /usr/libexec/at-spi2-registryd >>"$work/atspi.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do
        registry=$(dbus-send --bus="$a11y" --print-reply=literal --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
            string:org.a11y.atspi.Registry 2>/dev/null | awk '{ print $2 }')
        [ "$registry" = true ] && break
        sleep 0.05
    done
    [ "$registry" = true ] || { echo "no accessibility registry: $(cat "$work/atspi.log")" >&2; return 1; }
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}
