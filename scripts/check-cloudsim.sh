#!/usr/bin/env bash
# Checks quorva-cloudsim as a host developer meets it, from a finished build (default build/):
# installed into a temporary prefix, started without options (it finds its installed sample
# fixture), driven with curl as docs/cloudsim.md shows, a GoogleTest host built with the
# installed QuorvaCloudSim.h and run, and a pytest host run with the quorvasdk.testing
# plugin. The quorva-cloudsim .deb is built, linted and listed by scripts/check-install.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-cloudsim: $*" >&2; exit 1; }
step() { echo "== check-cloudsim: $*"; }

prefix="$work/prefix"
step "install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quorva-cloudsim share/quorva/cloudsim/sample.json include/QuorvaCloudSim.h include/QuorvaSpawn.h \
         share/man/man1/quorva-cloudsim.1.gz share/doc/quorva-cloudsim/cloudsim.md \
         share/doc/quorva-tools/quorva.md; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
man -l "$prefix/share/man/man1/quorva-cloudsim.1.gz" 2>&1 | grep -q -- "--state-file" \
  || fail "the manual page does not render"
export PATH="$prefix/bin:$PATH"

step "the installed program with its sample, driven with curl"
"$prefix/bin/quorva-cloudsim" --seed 3 > "$work/sim.out" 2> "$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do grep -q '^console on ' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
sim=$(head -1 "$work/sim.out" | sed 's/^listening on //')
[[ "$sim" == http://127.0.0.1:* ]] || fail "no listening line: $(cat "$work/sim.out")"
# Its defaults connect: STUN on a loopback address of its own, and nothing to warn about.
grep -q '^stun on udp://127\.77\.[0-9]*\.[0-9]*:4000$' "$work/sim.out" || fail "no STUN by default: $(cat "$work/sim.out")"
[ ! -s "$work/sim.err" ] || fail "a start without options warns: $(cat "$work/sim.err")"
curl -sf "$sim/_sim/info" | grep -q "\"fixture\":\"$prefix/bin/../share/quorva/cloudsim/sample.json\"" \
  || fail "the installed program does not use the installed sample"
json='Content-Type: application/json'  # every change of the admin API is typed JSON
curl -sf -X POST "$sim/_sim/faults" -H "$json" -d '{"command":"ShareSet","fault":"result","result":18}' >/dev/null
reply=$(curl -s -X POST "$sim/v2/s" -d '{"t":"ShareSet","u":"alice","p":"alice-pass","n":"alice-cam-2","st":"bob"}')
[ "$reply" = '{"result":18}' ] || fail "the command's fault did not apply: $reply"
[ "$(curl -sf "$sim/_sim/journal/count?command=ShareSet&user=alice")" = '{"count":1}' ] \
  || fail "the journal does not count the command"
kill "$sim_pid"
wait "$sim_pid" || fail "the simulator did not stop cleanly on SIGTERM"
sim_pid=""

step "a GoogleTest host with QuorvaCloudSim.h"
cmake -S "$root/tests/install/cloudsim" -B "$work/gtest-host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/gtest-host" >/dev/null
env -u QUORVA_CLOUDSIM -u VARRO_SIM_SERVICE timeout 120 "$work/gtest-host/cloudsim_host" ||
  fail "the GoogleTest host failed"
# The guide's own sample, as written, with the sample fixture in the place it names.
awk '/^### GoogleTest: QuorvaCloudSim.h/ {f=1} f && /^```cpp/ {c=1; next} c && /^```/ {exit} c' \
  "$root/docs/cloudsim.md" > "$work/guide_sample.cpp"
mkdir -p "$work/guide/tests"
cp "$prefix/share/quorva/cloudsim/sample.json" "$work/guide/tests/my-fixture.json"
pc_dir=$(dirname "$(find "$prefix" -name quorvasdk.pc | head -1)")
read -r -a pc <<< "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs quorvasdk)"
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir quorvasdk)
c++ -std=c++14 -Wall -Wextra -Werror "$work/guide_sample.cpp" "${pc[@]}" -Wl,-rpath,"$libdir" \
  -lgtest -lgtest_main -pthread -o "$work/guide/sample" || fail "the guide's GoogleTest sample does not build"
(cd "$work/guide" && env -u QUORVA_CLOUDSIM -u VARRO_SIM_SERVICE timeout 120 ./sample) ||
  fail "the guide's GoogleTest sample failed"

step "a pytest host with -p quorvasdk.testing"
# pytest as a host runs it, in folder $1: the installed SDK, the plugin of the source tree alone
# (named; no installed copy comes in through its entry point), no tunnel variable.
host_pytest() {
  local dir="$1"
  shift
  (cd "$dir" && env -u QUORVA_CLOUDSIM -u VARRO_SIM_SERVICE QUORVA_PREFIX="$prefix" PYTHONPATH="$root/python" \
    PYTHONDONTWRITEBYTECODE=1 PYTEST_DISABLE_PLUGIN_AUTOLOAD=1 timeout 120 /usr/bin/python3 -m pytest -q -p no:cacheprovider -p quorvasdk.testing "$@")
}
host_pytest "$work" "$root/tests/install/cloudsim/test_host.py" || fail "the pytest host failed"
# The guide's pytest sample, as written.
awk '/^### pytest: quorvasdk.testing/ {f=1} f && /^```python/ {c=1; next} c && /^```/ {exit} c' \
  "$root/docs/cloudsim.md" > "$work/guide/test_guide_sample.py"
host_pytest "$work/guide" test_guide_sample.py || fail "the guide's pytest sample failed"

step "all checks passed"
