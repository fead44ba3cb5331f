#!/usr/bin/env bash
# Builds the benchmarks (Release), starts nginx on loopback inside a private network namespace
# serving the cloud's replies, and runs the SDK beside its bare libcurl + cJSON floor in one
# run; prints the comparison table. Usage: bench/run.sh [build-dir] [extra benchmark args]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
shift || true

if [ -z "${QUORVA_BENCH_NS:-}" ]; then
  "$root/scripts/install-deps.sh" bench
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVA_BUILD_BENCH=ON -DQUORVA_WERROR=ON >/dev/null
  cmake --build "$build" -j "${JOBS:-6}" --target quorva_bench
  # Fixed ports on loopback: a namespace of its own, and the server dies with it.
  exec unshare -n env QUORVA_BENCH_NS=1 bash "$0" "$build" "$@"
fi

ip link set lo up
work="$(mktemp -d /tmp/quorva_bench_srv.XXXXXX)"
chmod 755 "$work"
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT

# The replies: a 3-device and a 10 000-device list with the full key set, one NAT record.
/usr/bin/python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def devices(n):
    return [{"ip": "10.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, i & 255), "n": "dev%07d" % i,
             "n2": "Camera %d, building %d" % (i, i % 7), "t": "IPC", "sn": "SN%010d" % (4000000 + i),
             "orgid": i % 12, "np": "8000;9000", "cm": 1, "df": 0, "os": "false" if i % 3 == 0 else "true",
             "dvt": 2} for i in range(n)]
for name, n in (("small", 3), ("big", 10000)):
    with open("%s/%s.json" % (work, name), "w") as f:
        json.dump({"result": 0, "data": devices(n)}, f, separators=(",", ":"))
nat = {"pl": "http;rtsp;onvif", "lp": "80;554;80", "np": "8080;8082;8081", "ip": "203.0.113.5",
       "li": "192.168.1.20", "du": "first.example;second.example", "dp": "dp-1", "sn": "SN77",
       "sip": "198.51.100.9", "os": "true", "ek": "ek-1", "et": "et-1", "sm": "sm1", "ki": ""}
with open("%s/nat.json" % work, "w") as f:
    json.dump({"result": 0, "data": [nat]}, f, separators=(",", ":"))
PY

cat >"$work/nginx.conf" <<CONF
worker_processes 8;
pid $work/nginx.pid;
error_log $work/error.log;
user root;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  default_type application/json;
  server {
    listen 127.0.0.1:18080 backlog=4096;
    location = /v2/m { alias $work/small.json; }
    location = /v2/m/cam1 { alias $work/nat.json; }
  }
  server {
    listen 127.0.0.1:18081 backlog=4096;
    location = /v2/m { alias $work/big.json; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && break; sleep 0.1; done

echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
QUORVA_BENCH_URL=http://127.0.0.1:18080 QUORVA_BENCH_BIG_URL=http://127.0.0.1:18081 \
  ${QUORVA_BENCH_WRAP:-} "$build/bench/quorva_bench" --benchmark_filter='^Cmp/' --benchmark_format=json \
  --benchmark_out="$work/cmp.json" --benchmark_out_format=json --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true "$@" >/dev/null
[ -n "${QUORVA_BENCH_JSON:-}" ] && cp "$work/cmp.json" "$QUORVA_BENCH_JSON"
/usr/bin/python3 "$root/bench/table.py" "$work/cmp.json"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
