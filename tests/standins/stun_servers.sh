#!/bin/sh
# Loopback STUN servers for the test run: coturn in STUN-only mode on 127.0.0.1:3478 and
# 127.0.0.1:4000 (UDP), no TURN, no CLI, no TLS. Each also listens on 127.0.0.4 and on the
# port after its own, so that it offers RFC 5780's NAT behaviour discovery (OTHER-ADDRESS
# 127.0.0.4:3479 and :4001, CHANGE-REQUEST) to the NAT-type probes.
#
#   stun_servers.sh start DIR   start both, wait until each has bound its port
#   stun_servers.sh stop DIR    stop the servers this run started, by pid
#
# DIR (in the build tree) receives the pid files, the logs and coturn's SQLite user
# database (coturn always opens one; this keeps it away from the system's).
# coturn binds with SO_REUSEPORT, so runs of several build trees at the same time each
# start and stop their own servers without disturbing the others.
set -u

action=${1:-}
dir=${2:-}
ports="3478 4000"

if [ -z "$action" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop DIR" >&2
    exit 2
fi

# Prints the udp sockets bound on the port, one per line.
bound_sockets() {
    ss -Hulnp "sport = :$1" 2>/dev/null
}

# A live turnserver process (a zombie waiting for its parent counts as gone).
is_turnserver_pid() {
    [ -r "/proc/$1/comm" ] && [ "$(cat "/proc/$1/comm" 2>/dev/null)" = "turnserver" ] &&
        ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null
}

stop_pid() {
    pid=$1
    is_turnserver_pid "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null
    i=0
    while is_turnserver_pid "$pid" && [ $i -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    if is_turnserver_pid "$pid"; then
        kill -KILL "$pid" 2>/dev/null
    fi
}

start() {
    mkdir -p "$dir" || exit 1
    for port in $ports; do
        pidfile="$dir/stun-$port.pid"
        # Left over from a run that did not reach its cleanup.
        if [ -f "$pidfile" ]; then
            stop_pid "$(cat "$pidfile")"
            rm -f "$pidfile"
        fi
        log="$dir/turnserver-$port.log"
        rm -f "$log"
        turnserver -n --stun-only --no-cli --no-tls --no-dtls --no-tcp \
            --listening-ip=127.0.0.1 --listening-ip=127.0.0.4 --listening-port="$port" \
            --alt-listening-port=$((port + 1)) -m 1 \
            --userdb="$dir/turndb-$port" --pidfile="$dir/turnserver-$port.pid" \
            --log-file="$log" --simple-log --no-stdout-log \
            > "$dir/turnserver-$port.out" 2>&1 < /dev/null &
        echo $! > "$pidfile"
    done

    for port in $ports; do
        pid=$(cat "$dir/stun-$port.pid")
        i=0
        until bound_sockets "$port" | grep -q "pid=$pid,"; do
            if ! is_turnserver_pid "$pid" || [ $i -ge 100 ]; then
                echo "turnserver on port $port did not come up; bound there now:" >&2
                bound_sockets "$port" >&2
                echo "its log:" >&2
                tail -n 20 "$dir/turnserver-$port.log" "$dir/turnserver-$port.out" >&2 2>/dev/null
                stop
                exit 1
            fi
            sleep 0.1
            i=$((i + 1))
        done
        echo "turnserver pid $pid serves 127.0.0.1:$port"
    done
}

stop() {
    for port in $ports; do
        pidfile="$dir/stun-$port.pid"
        if [ -f "$pidfile" ]; then
            stop_pid "$(cat "$pidfile")"
            rm -f "$pidfile"
        fi
    done
}

case "$action" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
