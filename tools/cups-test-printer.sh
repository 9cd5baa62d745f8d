#!/usr/bin/env bash
# A private CUPS spooler with printers that keep every job, for the printing
# tests and for trying the print command on a machine without a printer.
#
# usage: tools/cups-test-printer.sh [-d DIR] MODE [QUEUE]
#
#   start [QUEUE]  start the spooler unless it runs, add QUEUE (default
#                  "konsola-test") and make it the default printer
#   serve          run the spooler in the foreground; it ends when its parent
#                  process ends (for test programs, which then add queues)
#   queue QUEUE    add QUEUE to the running spooler, make it the default
#   delete QUEUE   delete QUEUE
#   none           delete every queue: the spooler runs with no printer at all
#   stop           stop the spooler that "start" started
#   remove         stop it and delete DIR
#   env            print the line that points CUPS programs at the spooler
#
# The spooler is a cupsd of its own: its configuration, spool, logs and
# backend live in DIR (-d, else $KONSOLA_CUPS_DIR, else /tmp/konsola-cups) and
# it listens on the socket DIR/cups.sock only, so the machine's own printers
# and its default printer are never touched. Programs reach it through
#     export CUPS_SERVER=DIR/cups.sock
# Each queue is a raw queue (the job's data is not converted) on the backend
# "konsola-store", which keeps job N of QUEUE as DIR/jobs/QUEUE/job-N.data and
# its title as DIR/jobs/QUEUE/job-N.title.
#
# Needs root (cupsd runs its backends as root only when started by root).
set -euo pipefail

die() { echo "cups-test-printer: $*" >&2; exit 1; }

dir=${KONSOLA_CUPS_DIR:-/tmp/konsola-cups}
if [ "${1:-}" = "-d" ]; then
    [ $# -ge 2 ] || die "-d needs a folder"
    dir=$2
    shift 2
fi
mode=${1:-}
queue=${2:-konsola-test}
[ -n "$mode" ] || die "usage: $0 [-d DIR] start|serve|queue|delete|none|stop|remove|env [QUEUE]"

# cupsd wants absolute paths without blanks, and a unix socket name has at
# most 107 bytes.
dir=$(realpath -m -- "$dir")
case $dir in *[[:space:]]*) die "the folder name must not contain blanks: $dir" ;; esac
socket=$dir/cups.sock
[ ${#socket} -lt 108 ] || die "folder name too long for a socket: $dir"
export CUPS_SERVER=$socket
unset PRINTER LPDEST

need_root() {
    [ "$(id -u)" -eq 0 ] || die "must run as root (cupsd runs the job-storing backend as root)"
    command -v /usr/sbin/cupsd >/dev/null || die "cupsd is not installed (apt-get install cups)"
}

configure() {
    mkdir -p "$dir"/{conf,spool/tmp,cache,state,log,jobs,bin/backend}
    chmod 755 "$dir" "$dir/bin" "$dir/bin/backend" "$dir/jobs"
    # cupsd finds filters and helpers under its ServerBin: the system's ones,
    # next to the backend of its own.
    local part
    for part in filter daemon notifier monitor cgi-bin driver; do
        [ -e "/usr/lib/cups/$part" ] && ln -sfn "/usr/lib/cups/$part" "$dir/bin/$part"
    done
    cat >"$dir/bin/backend/konsola-store" <<'EOF'
#!/bin/sh
# CUPS backend: keeps each job's data unchanged in the folder of the device URI
# (konsola-store:/folder), as job-ID.data, and the job's title as job-ID.title.
if [ $# -eq 0 ]; then
    echo 'direct konsola-store "Unknown" "konsola job store"'
    exit 0
fi
folder=${DEVICE_URI#konsola-store:}
name=$folder/job-$1
mkdir -p "$folder" || exit 1
printf '%s' "$3" >"$name.title.part" || exit 1
if [ $# -ge 6 ]; then
    cat "$6" >"$name.data.part" || exit 1
else
    cat >"$name.data.part" || exit 1
fi
chmod 644 "$name.title.part" "$name.data.part"
mv "$name.title.part" "$name.title" && mv "$name.data.part" "$name.data"
EOF
    # Mode 0700: cupsd runs a backend that others cannot read as root.
    chmod 700 "$dir/bin/backend/konsola-store"

    cat >"$dir/conf/cups-files.conf" <<EOF
ServerRoot $dir/conf
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin $dir/bin
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
SystemGroup root
FileDevice No
EOF
    cat >"$dir/conf/cupsd.conf" <<EOF
Listen $socket
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
}

running() { lpstat -r 2>/dev/null | grep -q "is running"; }

wait_running() {
    for _ in $(seq 200); do
        running && return 0
        sleep 0.05
    done
    die "the spooler did not start; see $dir/log/error_log"
}

cupsd_args=(-f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf")

add_queue() {
    local name=$1 out
    mkdir -p "$dir/jobs/$name"
    # CUPS 2.4 warns that raw queues are deprecated; they work, and a raw
    # queue hands over the program's own data.
    out=$(lpadmin -p "$name" -E -v "konsola-store:$dir/jobs/$name" -m raw 2>&1) ||
        die "lpadmin: $out"
    lpadmin -d "$name" || die "cannot make $name the default printer"
}

delete_queue() { lpadmin -x "$1" 2>/dev/null || true; }

stop() {
    local pid
    [ -f "$dir/cupsd.pid" ] || return 0
    pid=$(cat "$dir/cupsd.pid")
    if kill "$pid" 2>/dev/null; then
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
    fi
    rm -f "$dir/cupsd.pid"
}

case $mode in
start)
    need_root
    if ! running; then
        configure
        setsid /usr/sbin/cupsd "${cupsd_args[@]}" </dev/null >"$dir/log/cupsd.out" 2>&1 &
        echo $! >"$dir/cupsd.pid"
        wait_running
    fi
    add_queue "$queue"
    echo "export CUPS_SERVER=$socket"
    ;;
serve)
    need_root
    configure
    # The spooler replaces this script and gets SIGTERM when the program that
    # started it ends, even when that program crashes.
    exec setpriv --pdeathsig TERM /usr/sbin/cupsd "${cupsd_args[@]}"
    ;;
queue)
    need_root
    [ $# -ge 2 ] || die "queue needs a name"
    wait_running
    add_queue "$queue"
    ;;
delete)
    [ $# -ge 2 ] || die "delete needs a name"
    wait_running
    delete_queue "$queue"
    ;;
none)
    wait_running
    for q in $(lpstat -e 2>/dev/null); do
        delete_queue "$q"
    done
    ;;
stop)
    stop
    ;;
remove)
    stop
    # Only what configure made, so that a mistaken -d removes nothing else.
    rm -rf "${dir:?}"/{conf,spool,cache,state,log,jobs,bin}
    rm -f "$dir"/{cups.sock,printcap}
    rmdir "$dir" 2>/dev/null || true
    ;;
env)
    echo "export CUPS_SERVER=$socket"
    ;;
*)
    die "unknown mode: $mode"
    ;;
esac
