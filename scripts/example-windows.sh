#!/usr/bin/env bash
# The C example built for Windows, under Wine, against quorva-cloudsim on Linux with its
# sample fixture: login as alice, the device list, the first device's NAT information, a
# connection (the fixture's alice-nvr-1 refuses hole punching, so it is the relay), logout.
# Meant for a network namespace of its own (scripts/test-windows.sh runs it so).
#   scripts/example-windows.sh QUORVA-CLOUDSIM QUORVA_EXAMPLE.EXE
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cloudsim="$1"
example="$2"
work="$(mktemp -d)"
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$cloudsim" --fixture "$root/tools/cloudsim/fixtures/sample.json" --listen 127.0.0.1:0 --stun 3478 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/sim.out" && break
  sleep 0.1
done
cloud="$(sed -n 's/^listening on //p' "$work/sim.out")"
[ -n "$cloud" ] || { cat "$work/sim.err" >&2; echo "quorva-cloudsim did not start" >&2; exit 1; }
# The tunnel stand-in learns where devices are from the simulator.
export VARRO_SIM_SERVICE="$cloud"
rc=0
"$root/scripts/wine-run.sh" "$example" "$cloud" alice alice-pass "$(winepath -w "$work/log" 2>/dev/null)" \
  >"$work/out" 2>&1 || rc=$?
cat "$work/out"
fail() { echo "Windows example: $*" >&2; exit 1; }
[ "$rc" -eq 0 ] || fail "exit status $rc"
grep -q '^device 1: ' "$work/out" || fail "no device listed"
grep -q 'STUN server ' "$work/out" || fail "no NAT information"
grep -q '^connected (mode ' "$work/out" || fail "no connection"
grep -q 'Login success\|login success' "$work/log"/*.log 2>/dev/null || grep -qi 'login' "$work/log"/*.log ||
  fail "no log written under $work/log"
echo "Windows example: login, devices, NAT information, connection and logout against quorva-cloudsim"
