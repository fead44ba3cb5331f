#!/usr/bin/env bash
# The C example built for Windows, under Wine, against quorva-cloudsim on Linux with its
# sample fixture: login as alice, the device list, the first device's NAT information, a
# connection (the fixture's alice-nvr-1 refuses hole punching, so it is the relay), logout.
# Then, given quorva.exe, the command line there: its version, alice's devices listed, and a
# wrong command line exiting 2. Meant for a network namespace of its own (scripts/test-windows.sh
# runs it so).
#   scripts/example-windows.sh QUORVA-CLOUDSIM QUORVA_EXAMPLE.EXE [QUORVA.EXE]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cloudsim="$1"
example="$2"
cli="${3:-}"
work="$(mktemp -d)"
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Its defaults: STUN on a loopback address of its own, which the Wine processes reach too.
"$cloudsim" --fixture "$root/tools/cloudsim/fixtures/sample.json" --listen 127.0.0.1:0 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/sim.out" && break
  sleep 0.1
done
cloud="$(sed -n 's/^listening on //p' "$work/sim.out")"
[ -n "$cloud" ] || { cat "$work/sim.err" >&2; echo "quorva-cloudsim did not start" >&2; exit 1; }
# The tunnel stand-in learns where devices are from the simulator at the cloud address the
# SDK hands it: no variable to set.
unset VARRO_SIM_SERVICE
# Nor for the NAT type: the simulator's STUN offers the discovery the stand-in measures with.
unset VARRO_SIM_NAT_TYPE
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

[ -n "$cli" ] || exit 0
version="$(sed -n 's/^project(quorvasdk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
# run_cli EXPECTED-STATUS ARGUMENT...: quorva.exe's output in $work/cli.out, its status checked.
run_cli() {
  local want="$1" got=0
  shift
  "$root/scripts/wine-run.sh" "$cli" "$@" >"$work/cli.out" 2>&1 </dev/null || got=$?
  cat "$work/cli.out"
  [ "$got" -eq "$want" ] || fail "quorva.exe $* exited $got, not $want"
}
run_cli 0 --version
grep -q "$version" "$work/cli.out" || fail "quorva.exe --version does not show $version"
printf 'alice-pass\n' >"$work/password"
run_cli 0 --cloud "$cloud" --user alice --password-file "$(winepath -w "$work/password" 2>/dev/null)" devices
for name in alice-nvr-1 alice-cam-2; do
  grep -q "$name" "$work/cli.out" || fail "quorva.exe devices does not list $name"
done
! grep -q bob-cam-1 "$work/cli.out" || fail "quorva.exe devices lists another user's device"
run_cli 2 --cloud "$cloud" --user alice devcies
echo "Windows command line: quorva.exe's version, alice's devices from quorva-cloudsim, a wrong command exiting 2"
