#!/usr/bin/env bash
# Allocation-failure torture: builds the library with -DQUORVA_TORTURE=ON under ASan/UBSan
# (the preset torture, in build-torture/) and replays each scenario once for every n, the
# library's n-th allocation failing, until a run completes without an injected failure. A run
# fails on a crash, a hang (60 s), a leak, an export failing with an undocumented code, or a
# memory dump after cleanup that is not empty (tests/torture/torture_scenarios.cpp).
#   scripts/torture.sh [SCENARIO...]      default: session nat share keepalive connect
# (QUORVA_JOBS: build jobs, QUORVA_TEST_JOBS: runs at once; both default nproc)
# Each run gets a network namespace of its own when `unshare -n` works (the connect scenario
# needs the fixed STUN and tunnel ports); without one, runs go one at a time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-torture"

# One run: "$0 --one SCENARIO N WORKDIR" prints "N clean", "N injected" or "N FAIL rc=..."
# and keeps the output of a failing run as WORKDIR/SCENARIO.N.out.
if [ "${1:-}" = "--one" ]; then
  scenario="$2" n="$3" work="$4"
  dir="$work/$scenario.$n"
  mkdir -p "$dir"
  wrap=()
  [ "${QUORVA_TORTURE_NETNS:-0}" = 1 ] && wrap=(unshare -n sh -c 'ip link set lo up && exec "$@"' sh)
  rc=0
  QUORVA_TORTURE_FAIL_AT="$n" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:exitcode=23 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    timeout 60 "${wrap[@]}" "$build/tests/torture_scenarios" "$scenario" "$dir" >"$dir.out" 2>&1 || rc=$?
  rm -rf "$dir"
  if [ "$rc" -ne 0 ]; then
    echo "$n FAIL rc=$rc"
  else
    count=$(sed -n 's/.*quorva-torture: allocations=\([0-9]*\).*/\1/p' "$dir.out")
    if grep -q 'injected=1' "$dir.out"; then echo "$n injected $count"; else echo "$n clean $count"; fi
    rm -f "$dir.out"
  fi
  exit 0
fi

scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(session nat share keepalive connect)

cmake -S "$root" --preset torture >/dev/null
(cd "$root" && cmake --build --preset torture -j "${QUORVA_JOBS:-$(nproc)}" >/dev/null)

work="$(mktemp -d /tmp/quorva-torture.XXXXXX)"
jobs="${QUORVA_TEST_JOBS:-$(nproc)}"
if unshare -n true 2>/dev/null; then
  export QUORVA_TORTURE_NETNS=1
else
  jobs=1
fi

failed=0
for scenario in "${scenarios[@]}"; do
  read -r _ state total < <("$0" --one "$scenario" 0 "$work" 2>>"$work/shell.log")
  if [ "$state" != clean ]; then
    echo "$scenario: fails without any injected failure"; cat "$work/$scenario.0.out"; failed=1; continue
  fi
  # Threads may shift the count a little, so the runs go on past it until one is clean.
  seq 1 "$total" | xargs -P "$jobs" -I{} "$0" --one "$scenario" {} "$work" >"$work/$scenario.results" \
    2>>"$work/shell.log"
  n=$total
  while :; do
    n=$((n + 1))
    r="$("$0" --one "$scenario" "$n" "$work" 2>>"$work/shell.log")"
    echo "$r" >>"$work/$scenario.results"
    case "$r" in *" injected"*) ;; *) break ;; esac
  done
  fails=$(grep -c FAIL "$work/$scenario.results" || true)
  echo "$scenario: $((n - 1)) allocation points, $fails failing"
  if [ "$fails" -gt 0 ]; then
    failed=1
    grep FAIL "$work/$scenario.results" | sort -n | head -20
  fi
done
[ "$failed" = 0 ] && rm -rf "$work" || echo "outputs of failing runs: $work"
exit "$failed"
