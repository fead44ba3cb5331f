#!/usr/bin/env bash
# A host behind a NAT and a "public" side with the cloud, in network namespaces of their own:
#
#   NAME-host 10.39.1.2 ── 10.39.1.1 NAME-nat 10.39.2.1 ──[NAME-link]── 10.39.2.2/.3 NAME-pub
#
# NAME-pub runs two coturn STUN servers (ports 3478 and 4000 on both of its addresses, each with
# the port after it: RFC 5780's NAT behaviour discovery), quorva-cloudsim on 10.39.2.2:8081 and
# nginx on 10.39.2.2:80 in front of it (gzip on), and on 10.39.2.2:81 a pre-compressed device
# list sent compressed to anyone (gzip_static always). No namespace has a default route, so
# nothing is sent anywhere but between these namespaces.
#
#   topology.sh up NAME KIND [LINK]   make it; KIND is the NAT:
#       none         no NAT (the public side routes to the host)
#       masquerade   nftables masquerade: endpoint-independent mapping, address- and
#                    port-dependent filtering (port restricted cone)
#       fullcone     snat keeping ports, and any inbound UDP to a mapped port let in
#       restricted   as fullcone, but inbound UDP only from addresses the mapping sent to
#       symmetric    masquerade with fully random ports (port-dependent mapping)
#     LINK "DELAY_MS,LOSS_PERCENT,BYTES_PER_SECOND" runs the public link through wirefilter
#     (DELAY_MS each way); without it the namespaces are joined by a plain veth pair.
#   topology.sh loss NAME on|off      the NAT forwards nothing (nftables drop) / again
#   topology.sh down NAME             end every process it started, by pid, and delete it all
#
# Environment: QUORVA_CLOUDSIM (the simulator), QUORVA_NETNS_FIXTURE (its fixture),
# QUORVA_NETNS_STATIC (a device list JSON for port 81), QUORVA_NETNS_LIMIT_RATE (nginx
# limit_rate of port 80, e.g. 125k; none by default), QUORVA_NETNS_DIR (state folder, default
# /tmp/quorva-netns). `up` prints the addresses as shell assignments, also kept in DIR/NAME/env.
# Every wait is bounded; a failed `up` tears down what it made.
set -euo pipefail

action=${1:-}
name=${2:-}
usage() {
    echo "usage: $0 up NAME none|masquerade|fullcone|restricted|symmetric [DELAY_MS,LOSS,BYTES_PER_S]" >&2
    echo "       $0 loss NAME on|off" >&2
    echo "       $0 down NAME" >&2
    exit 2
}
[ -n "$action" ] && [ -n "$name" ] || usage
[[ "$name" =~ ^[A-Za-z0-9_-]{1,20}$ ]] || { echo "NAME: up to 20 letters, digits, - or _" >&2; exit 2; }

dir="${QUORVA_NETNS_DIR:-/tmp/quorva-netns}/$name"
host_ns="$name-host" nat_ns="$name-nat" pub_ns="$name-pub" link_ns="$name-link"
host_ip=10.39.1.2 nat_in=10.39.1.1 nat_out=10.39.2.1 pub1=10.39.2.2 pub2=10.39.2.3

in_ns() {
    local ns=$1
    shift
    ip netns exec "$ns" "$@"
}

# A process of ours still running (a zombie counts as gone).
alive() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }

stop_pid() {
    local pid=$1 i=0
    alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    while alive "$pid" && [ $i -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null
    return 0
}

# start NS LABEL COMMAND...: in the background, output in DIR/LABEL.log, pid in DIR/LABEL.pid.
start() {
    local ns=$1 label=$2
    shift 2
    ip netns exec "$ns" "$@" >"$dir/$label.log" 2>&1 </dev/null &
    echo $! >"$dir/$label.pid"
}

# wait_for SECONDS DESCRIPTION COMMAND...: until the command succeeds.
wait_for() {
    local limit=$1 what=$2 i=0
    shift 2
    until "$@" >/dev/null 2>&1; do
        if [ $i -ge $((limit * 10)) ]; then
            echo "topology $name: $what did not happen within ${limit}s" >&2
            return 1
        fi
        sleep 0.1
        i=$((i + 1))
    done
}

# A TCP connection from the host to nginx on the public side.
reaches_public() { in_ns "$host_ns" timeout 5 bash -c "exec 3<>/dev/tcp/$pub1/81"; }
udp_bound() { in_ns "$pub_ns" ss -Hulnp "sport = :$1" | grep -q "$2"; }
tcp_bound() { in_ns "$pub_ns" ss -Htlnp "sport = :$1" | grep -q .; }

down() {
    local f
    if [ -d "$dir" ]; then
        for f in "$dir"/*.pid; do
            [ -f "$f" ] || continue
            stop_pid "$(cat "$f")"
            rm -f "$f"
        done
    fi
    # Anything still running inside (its pid file lost with an earlier run), by its pid too.
    for ns in "$host_ns" "$nat_ns" "$pub_ns" "$link_ns"; do
        [ -e "/run/netns/$ns" ] || continue
        for pid in $(ip netns pids "$ns" 2>/dev/null); do stop_pid "$pid"; done
        ip netns del "$ns" 2>/dev/null || true
    done
    rm -rf "$dir"
}

nat_rules() {
    case "$1" in
        none)
            echo ""
            ;;
        masquerade | symmetric)
            local how=masquerade
            [ "$1" = symmetric ] && how="masquerade fully-random"
            cat <<NFT
table ip q39nat {
    chain post { type nat hook postrouting priority srcnat; oifname "n1" $how; }
}
NFT
            ;;
        fullcone | restricted)
            # The mapping keeps the host's port, so an inbound packet names the host's port.
            local gate=""
            [ "$1" = restricted ] && gate="udp dport . ip saddr @peers"
            cat <<NFT
table ip q39nat {
    set peers { type inet_service . ipv4_addr; flags timeout; timeout 5m; }
    chain forward_udp {
        type filter hook forward priority filter;
        iifname "n0" oifname "n1" meta l4proto udp update @peers { udp sport . ip daddr }
    }
    chain pre { type nat hook prerouting priority dstnat; iifname "n1" meta l4proto udp $gate dnat to $host_ip; }
    chain post { type nat hook postrouting priority srcnat; oifname "n1" snat to $nat_out; }
}
NFT
            ;;
        *)
            usage
            ;;
    esac
}

nginx_conf() {
    local rate=""
    [ -n "${QUORVA_NETNS_LIMIT_RATE:-}" ] && rate="limit_rate ${QUORVA_NETNS_LIMIT_RATE};"
    cat <<CONF
daemon off;
worker_processes 2;
pid $dir/nginx.pidfile;
error_log $dir/nginx-error.log;
user root;
events { worker_connections 256; }
http {
  access_log $dir/nginx-access.log;
  client_body_temp_path $dir/nginx-body;
  proxy_temp_path $dir/nginx-proxy;
  fastcgi_temp_path $dir/nginx-fastcgi;
  uwsgi_temp_path $dir/nginx-uwsgi;
  scgi_temp_path $dir/nginx-scgi;
  gzip on;
  gzip_types application/json;
  gzip_proxied any;
  gzip_min_length 256;
  server {
    listen $pub1:80;
    location / { proxy_pass http://$pub1:8081; proxy_buffering on; $rate }
  }
  server {
    listen $pub1:81;
    default_type application/json;
    location = /v2/m { gzip_static always; alias $dir/static/devices.json; }
    location / { proxy_pass http://$pub1:8081; }
  }
}
CONF
}

up() {
    local kind=$1 link=${2:-}
    nat_rules "$kind" >/dev/null
    : "${QUORVA_CLOUDSIM:?QUORVA_CLOUDSIM names quorva-cloudsim}" "${QUORVA_NETNS_FIXTURE:?QUORVA_NETNS_FIXTURE names its fixture}"
    down
    mkdir -p "$dir/static"
    trap 'rc=$?; trap - EXIT; [ $rc -eq 0 ] || down; exit $rc' EXIT
    for ns in "$host_ns" "$nat_ns" "$pub_ns"; do
        ip netns add "$ns"
        in_ns "$ns" ip link set lo up
    done
    ip -n "$host_ns" link add h0 type veth peer name n0 netns "$nat_ns"
    if [ -z "$link" ]; then
        ip -n "$nat_ns" link add n1 type veth peer name p0 netns "$pub_ns"
    else
        # nat n1 ─ l1 [bridge b1 + tap ta] vde_switch ─ wirefilter ─ [tap tb + bridge b2] l2 ─ p0 pub
        local delay loss bw
        IFS=, read -r delay loss bw <<<"$link"
        ip netns add "$link_ns"
        in_ns "$link_ns" ip link set lo up
        ip -n "$nat_ns" link add n1 type veth peer name l1 netns "$link_ns"
        ip -n "$pub_ns" link add p0 type veth peer name l2 netns "$link_ns"
        for i in 1 2; do
            in_ns "$link_ns" ip link add b$i type bridge
            in_ns "$link_ns" ip link set l$i master b$i
        done
        in_ns "$link_ns" ip tuntap add ta mode tap
        in_ns "$link_ns" ip tuntap add tb mode tap
        in_ns "$link_ns" ip link set ta master b1
        in_ns "$link_ns" ip link set tb master b2
        for dev in b1 b2 l1 l2 ta tb; do in_ns "$link_ns" ip link set "$dev" up; done
        # The daemon writes its own pid file (the one `down` ends).
        in_ns "$link_ns" vde_switch --daemon --hub --tap ta --sock "$dir/vde" --pidfile "$dir/vde_switch.pid" \
            >"$dir/vde_switch.log" 2>&1 </dev/null
        wait_for 10 "vde_switch's socket" test -S "$dir/vde/ctl"
        local args=(-v "$dir/vde:tap://tb" -d "$delay")
        [ "$loss" != 0 ] && args+=(-l "$loss")
        [ "$bw" != 0 ] && args+=(-b "$bw")
        # wirefilter reads commands on its standard input and ends at its end: a pipe that
        # stays open while `sleep` holds it.
        mkfifo "$dir/wirefilter.in"
        ip netns exec "$link_ns" wirefilter "${args[@]}" <"$dir/wirefilter.in" >"$dir/wirefilter.log" 2>&1 &
        echo $! >"$dir/wirefilter.pid"
        sleep infinity >"$dir/wirefilter.in" &
        echo $! >"$dir/wirefilter-stdin.pid"
    fi
    in_ns "$host_ns" ip addr add $host_ip/24 dev h0
    in_ns "$nat_ns" ip addr add $nat_in/24 dev n0
    in_ns "$nat_ns" ip addr add $nat_out/24 dev n1
    in_ns "$pub_ns" ip addr add $pub1/24 dev p0
    in_ns "$pub_ns" ip addr add $pub2/24 dev p0
    in_ns "$host_ns" ip link set h0 up
    in_ns "$nat_ns" ip link set n0 up
    in_ns "$nat_ns" ip link set n1 up
    in_ns "$pub_ns" ip link set p0 up
    in_ns "$host_ns" ip route add 10.39.2.0/24 via $nat_in
    in_ns "$nat_ns" sysctl -qw net.ipv4.ip_forward=1
    [ "$kind" = none ] && in_ns "$pub_ns" ip route add 10.39.1.0/24 via $nat_out
    local rules
    rules=$(nat_rules "$kind")
    [ -n "$rules" ] && in_ns "$nat_ns" nft -f - <<<"$rules"

    for port in 3478 4000; do
        start "$pub_ns" "stun-$port" turnserver -n --stun-only --no-cli --no-tls --no-dtls --no-tcp \
            --listening-ip=$pub1 --listening-ip=$pub2 --listening-port=$port --alt-listening-port=$((port + 1)) \
            -m 1 --userdb="$dir/turndb-$port" --pidfile="$dir/turnserver-$port.pidfile" \
            --log-file="$dir/turnserver-$port.log" --simple-log --no-stdout-log
    done
    start "$pub_ns" cloudsim "$QUORVA_CLOUDSIM" --fixture "$QUORVA_NETNS_FIXTURE" --listen $pub1:8081 --allow-remote
    if [ -n "${QUORVA_NETNS_STATIC:-}" ]; then
        cp "$QUORVA_NETNS_STATIC" "$dir/static/devices.json"
        gzip -9 -k "$dir/static/devices.json"
    fi
    nginx_conf >"$dir/nginx.conf"
    start "$pub_ns" nginx nginx -c "$dir/nginx.conf" -p "$dir"
    for port in 3478 4000; do
        wait_for 10 "coturn on $port" udp_bound "$port" "pid=$(cat "$dir/stun-$port.pid"),"
    done
    wait_for 10 "quorva-cloudsim" grep -q '^listening on ' "$dir/cloudsim.log"
    wait_for 10 "nginx" tcp_bound 81
    # The link is up when the host reaches the public side.
    wait_for 20 "a path from the host to the public side" reaches_public || {
        [ -n "${QUORVA_NETNS_KEEP:-}" ] && trap - EXIT
        return 1
    }
    trap - EXIT
    cat <<ENV | tee "$dir/env"
QUORVA_NETNS_HOST_NS=$host_ns
QUORVA_NETNS_NAT_NS=$nat_ns
QUORVA_NETNS_PUB_NS=$pub_ns
QUORVA_NETNS_HOST_IP=$host_ip
QUORVA_NETNS_NAT_OUT=$nat_out
QUORVA_NETNS_PUBLIC=$pub1
QUORVA_NETNS_PUBLIC2=$pub2
QUORVA_NETNS_CLOUD=http://$pub1:80
QUORVA_NETNS_SIM=http://$pub1:8081
QUORVA_NETNS_STATIC_CLOUD=$pub1:81
ENV
}

loss() {
    case "${1:-}" in
        on) in_ns "$nat_ns" nft -f - <<<'table inet q39loss { chain forward_all { type filter hook forward priority -10; policy drop; }; }' ;;
        off) in_ns "$nat_ns" nft delete table inet q39loss ;;
        *) usage ;;
    esac
}

case "$action" in
    up) [ $# -ge 3 ] || usage; up "$3" "${4:-}" ;;
    down) down ;;
    loss) loss "${3:-}" ;;
    *) usage ;;
esac
