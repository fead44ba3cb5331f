#!/usr/bin/env bash
# The road of a typical host, on the simulated cloud: installs what is missing, builds quorva
# and quorva-cloudsim, starts the simulator with its sample fixture (STUN responder and device
# pages included) and walks login, devices, NAT information, a tunnel connection and a page
# fetched through it, live streams, recordings, sharing and logout with quorva. It stops what
# it started. Runs in a private network namespace when it may, so its fixed ports (STUN 4000,
# tunnel ports 26001 and up) never meet another program's. It ends with the address of the
# simulator's web console; with --keep, a simulator (real media included when ffmpeg is there)
# is left running on this machine's loopback for a person to open it.
# The first run installs the missing Debian packages (a few minutes, depending on the mirror)
# and builds the two programs (under a minute); each says so in one line and keeps its full
# output in a log it names. Later runs start within seconds.
#   scripts/demo.sh [--no-build] [--build-dir DIR] [--keep]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
do_build=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) do_build=0 ;;
    --build-dir) build="$2"; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: scripts/demo.sh [--no-build] [--build-dir DIR] [--keep]" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "${QUORVA_DEMO_NETNS:-}" ]; then
  if [ "$do_build" = 1 ]; then
    "$root/scripts/install-deps.sh"
    # Quiet as the install: one line, the whole output in a log that is shown on failure.
    mkdir -p "$build"
    log="$build/demo-build.log"
    echo "Building quorva and quorva-cloudsim in $build (under a minute the first time); build log in $log"
    if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
           cmake --build "$build" -j "$(nproc)" --target quorva quorva-cloudsim; } > "$log" 2>&1; then
      tail -n 30 "$log" >&2
      echo "demo: the build failed; its whole output is in $log" >&2
      exit 1
    fi
  fi
  for ns in "unshare -n" "unshare -rn"; do
    if $ns true 2>/dev/null; then
      env QUORVA_DEMO_NETNS=1 $ns bash -c 'ip link set lo up 2>/dev/null; exec "$0" --no-build --build-dir "$1"' \
        "$0" "$build" || exit $?
      # The kept simulator lives outside the namespace, where a browser reaches it.
      [ "$keep" = 1 ] && exec env QUORVA_DEMO_NETNS=keep "$0" --no-build --build-dir "$build" --keep
      exit 0
    fi
  done
  echo "(no private network namespace available: using this machine's loopback)"
fi

# QUORVA / QUORVA_CLOUDSIM name other commands for the two (a cross build's emulator scripts).
quorva="${QUORVA:-$build/tools/quorva/quorva}"
cloudsim="${QUORVA_CLOUDSIM:-$build/tools/cloudsim/quorva-cloudsim}"
fixture="$root/tools/cloudsim/fixtures/sample.json"
for f in "$quorva" "$cloudsim"; do
  [ -x "$f" ] || { echo "demo: $f is missing; run scripts/demo.sh without --no-build" >&2; exit 1; }
done

work=$(mktemp -d)
sim_pid=""
cleanup() {
  local rc=$?
  if [ "$rc" != 0 ] && [ -s "$work/sim.err" ]; then
    echo "demo: failed (status $rc); the simulator said:" >&2
    tail -n 20 "$work/sim.err" >&2
  fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the simulator with its output in DIR (sim.out, sim.err) and the options given; sets
# sim_pid and cloud. It prints its address first; port 0 lets it choose one.
start_simulator() {
  local dir="$1"
  shift
  "$cloudsim" --fixture "$fixture" --listen 127.0.0.1:0 "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening on ' "$dir/sim.out" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$dir/sim.err" >&2; exit 1; }
    sleep 0.05
  done
  cloud=$(sed -n 's/^listening on //p' "$dir/sim.out" | head -n1)
  [ -n "$cloud" ] || { echo "demo: the simulator did not start" >&2; cat "$dir/sim.err" >&2; exit 1; }
}

# A simulator left running for a person, with its files in a folder of its own.
keep_simulator() {
  local dir media=()
  dir=$(mktemp -d "${TMPDIR:-/tmp}/quorva-demo.XXXXXX")
  command -v ffmpeg >/dev/null && media=(--media "$dir/media")
  start_simulator "$dir" "${media[@]}"
  echo "The simulator keeps running: its web console is $cloud/_sim/ui/"
  echo "Stop it with: kill $sim_pid (its output and media are in $dir)"
  sim_pid=""
}
if [ "${QUORVA_DEMO_NETNS:-}" = keep ]; then
  keep_simulator
  exit 0
fi

start_simulator "$work" --stun 4000

# The tunnel stand-in in quorva's process learns the devices' tunnel peers from the simulator.
export VARRO_SIM_SERVICE="$cloud"
# Its STUN responder answers bindings only, without the NAT behaviour discovery the stand-in
# measures the NAT type with: the type is scripted ("open") unless VARRO_SIM_NAT_TYPE is set
# (empty: measured).
export VARRO_SIM_NAT_TYPE="${VARRO_SIM_NAT_TYPE-2}"
printf 'alice-pass\n' >"$work/password"
chmod 600 "$work/password"
step=0
# Shows the command as a person would type it, then runs it.
q() {
  echo "\$ quorva $*"
  "$quorva" --log-dir "$work/log" --cloud "$cloud" --user alice --password-file "$work/password" "$@"
}
# A value of a record quorva printed ("key:  value"), for the next steps.
value() { sed -n "s/^$1: *//p" "$2"; }
title() { step=$((step + 1)); printf '\n== %d. %s\n' "$step" "$*"; }

echo "Simulated cloud at $cloud (STUN on 127.0.0.1:4000, the port the SDK asks)."
echo "Each quorva below also gets: --cloud $cloud --user alice --password-file FILE"

title "Log in"
q login

title "The account's devices"
q devices

title "How alice-cam-2 is reachable"
q nat-info alice-cam-2

title "Connect through the tunnel: hole punching refused, the relay accepted"
# The sample fixture has alice-cam-2 refuse hole punching and accept the relay. -v echoes the
# library's log to stderr; its line about the refused attempt is shown after the result.
q -v connect alice-cam-2 --mode auto --fetch / 2>"$work/connect.err" || { cat "$work/connect.err" >&2; exit 1; }
grep -E 'Burrow|TURN' "$work/connect.err" | sed 's/^.*) /  library log: /' || true

title "Live stream: its identifier and RTMP address"
q live id QV1000000001 --channel 1 --stream 0 | tee "$work/live"
live=$(value live_id "$work/live")
q live rtmp "$live"

title "Pull the stream and keep the pull alive"
q live pull-start "$live" | tee "$work/pull"
request=$(value request_id "$work/pull")
q keepalive run "$request=$live" --count 2 --max-wait 1
q live pull-stop "$live" "$request"

title "Cloud recordings of channel 1 and a playlist of them"
q recordings QV1000000001 --channel 1 --from 2023-11-14T00:00:00Z --to 2023-11-15T00:00:00Z
q playlist QV1000000001 --channel 1 --from 2023-11-14T19:26:40Z --to 2023-11-14T19:27:10Z

title "Share alice-cam-2 with bob and list the shares"
q share start alice-cam-2 bob
q shares

title "Log out"
q logout

echo
echo "Done: the simulator is stopped; the library's log of this run was in $work/log (now removed)."
echo "Its web console was at $cloud/_sim/ui/ (scripts/demo.sh --keep leaves a simulator running)."
if [ "$keep" = 1 ] && [ -z "${QUORVA_DEMO_NETNS:-}" ]; then
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  keep_simulator
fi
