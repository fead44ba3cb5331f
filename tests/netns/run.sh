#!/usr/bin/env bash
# One case of the real-network tests: makes its topology (topology.sh), runs the cases of
# netns_road that belong to it inside the host's namespace, and tears the topology down.
#   run.sh CASE NETNS_ROAD QUORVA_CLOUDSIM
# CASE: open masquerade fullcone restricted symmetric slow loss. Exits 77 (ctest's skip) with
# the reason when the machine cannot make the topology (not root, no namespaces, nftables,
# coturn, nginx or, for "slow", vde_switch and wirefilter missing).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
case_name=${1:?CASE}
road=${2:?netns_road}
cloudsim=${3:?quorva-cloudsim}

skip() {
    echo "SKIP: $*"
    exit 77
}

# KIND, the NAT type it measures (varro.h), the road's cases, the link (DELAY_MS,LOSS,BYTES/S).
link=""
limit_rate=""
case "$case_name" in
    open) kind=none type=2 filter="NetnsRoad.PublicAddress*:NetnsRoad.NatType*:NetnsRoad.WholeRoad" ;;
    # nginx limits each reply to 1 Mbit/s: the 10 000-device list must come compressed.
    masquerade) kind=masquerade type=6 filter="NetnsRoad.*:-NetnsRoad.TotalLoss*" limit_rate=125k ;;
    fullcone) kind=fullcone type=4 filter="NetnsRoad.PublicAddress*:NetnsRoad.NatType*" ;;
    restricted) kind=restricted type=5 filter="NetnsRoad.PublicAddress*:NetnsRoad.NatType*" ;;
    symmetric) kind=symmetric type=7 filter="NetnsRoad.PublicAddress*:NetnsRoad.NatType*:NetnsRoad.WholeRoad" ;;
    # 1 Mbit/s, 200 ms round trip, 2 % loss each way.
    slow) kind=masquerade type=6 filter="NetnsRoad.*:-NetnsRoad.TotalLoss*" link="100,2,125000" ;;
    loss) kind=masquerade type=6 filter="NetnsRoad.TotalLoss*" ;;
    *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

[ "$(id -u)" = 0 ] || skip "network namespaces, nftables and veth links need root"
for tool in ip nft turnserver nginx ss python3 gzip; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done
if [ -n "$link" ]; then
    for tool in vde_switch wirefilter; do
        command -v "$tool" >/dev/null || skip "$tool is missing (Debian's vde-switch, vde-wirefilter)"
    done
fi
# q39-<case>-<pid of this run>; topologies of runs that ended without their cleanup (killed at
# their time limit) go first.
name="q39-${case_name:0:4}-$$"
for stale in $(ip netns list 2>/dev/null | sed -n 's/^\(q39-[a-z]*-[0-9]*\)-host.*/\1/p'); do
    [ -d "/proc/${stale##*-}" ] || bash "$here/topology.sh" down "$stale" || true
done
ip netns add "$name-probe" 2>/dev/null || skip "no network namespace can be made here (ip netns add)"
if ! ip netns exec "$name-probe" nft -f - <<<'table ip probe { chain c { type nat hook postrouting priority 100; }; }' \
    2>/dev/null; then
    ip netns del "$name-probe"
    skip "nftables NAT does not work in a network namespace here"
fi
ip netns del "$name-probe"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorva-netns.XXXXXX")
export QUORVA_NETNS_DIR="$work"
cleanup() {
    bash "$here/topology.sh" down "$name" || true
    rm -rf "$work"
}
trap cleanup EXIT

# The sample fixture seen from the public side: every account's service address is nginx,
# devices name coturn as their STUN server, the warehouse camera's page has fixed ports, and
# two more accounts hold 10 000 devices each (one listed by the simulator, one by a
# pre-compressed file of nginx).
python3 - "$here/../../tools/cloudsim/fixtures/sample.json" "$work" <<'PY'
import json, sys
src, work = sys.argv[1], sys.argv[2]
pub = "10.39.2.2"
d = json.load(open(src))
for u in d["users"]:
    u["cloudAddress"] = pub + ":80"
d["users"].append({"name": "big", "password": "big-pass", "passwordForm": "any", "cloudAddress": pub + ":80"})
d["users"].append({"name": "static", "password": "static-pass", "passwordForm": "any", "cloudAddress": pub + ":81"})
for dev in d["devices"]:
    dev["ip"] = pub
    if "nat" in dev:
        dev["nat"]["stunIp"] = pub
    if dev["sn"] == "QV1000000002":
        dev["services"] = {"http": {"port": 18080}, "rtsp": {"port": 18554}}
for i in range(10000):
    d["devices"].append({"name": "big-cam-%05d" % i, "displayName": "Camera %d, building %d" % (i, i % 7),
                         "sn": "QB%010d" % i, "registerCode": "RB-%d" % i, "owner": "big", "id": 1000 + i,
                         "online": i % 3 != 0, "type": 2, "ip": pub, "netPort": "8000", "orgId": 0, "t": "ipc",
                         "cm": 1, "df": 0})
json.dump(d, open(work + "/fixture.json", "w"))
devices = [{"ip": "10.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, i & 255), "n": "dev%07d" % i,
            "n2": "Camera %d, building %d" % (i, i % 7), "t": "IPC", "sn": "SN%010d" % (4000000 + i),
            "orgid": i % 12, "np": "8000;9000", "cm": 1, "df": 0, "os": "false" if i % 3 == 0 else "true",
            "dvt": 2} for i in range(10000)]
json.dump({"result": 0, "data": devices}, open(work + "/static.json", "w"), separators=(",", ":"))
PY

env_file=$(QUORVA_CLOUDSIM="$cloudsim" QUORVA_NETNS_FIXTURE="$work/fixture.json" QUORVA_NETNS_STATIC="$work/static.json" \
    QUORVA_NETNS_LIMIT_RATE="$limit_rate" bash "$here/topology.sh" up "$name" "$kind" "$link")
echo "$env_file"
eval "$env_file"
echo "case $case_name: $kind NAT${link:+, link $link (delay ms each way, loss %, bytes/s)}${limit_rate:+, nginx limit_rate $limit_rate}"
# One TCP handshake from the host to the public side takes one round trip.
ip netns exec "$QUORVA_NETNS_HOST_NS" python3 -c '
import socket, sys, time
t = time.monotonic(); socket.create_connection((sys.argv[1], 81), 10).close()
print("TCP connect to the public side (one round trip): %.0f ms" % ((time.monotonic() - t) * 1000))' \
    "$QUORVA_NETNS_PUBLIC"
ip netns exec "$QUORVA_NETNS_HOST_NS" env $env_file QUORVA_NETNS_KIND="$kind" QUORVA_NETNS_EXPECT_TYPE="$type" \
    QUORVA_NETNS_STATE="$work/$name" QUORVA_NETNS_CONTROL="bash $here/topology.sh loss $name" \
    QUORVA_NETNS_DIR="$work" "$road" --gtest_filter="$filter"
