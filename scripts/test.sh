#!/usr/bin/env bash
# The whole check of the tree, in stages; each installs what it needs first
# (scripts/install-deps.sh), builds its CMake preset (CMakePresets.json) and runs its tests:
#   format   the sources' formatting (scripts/format.sh --check)
#   plain    the preset plain: warnings as errors, the benchmarks built (run by hand,
#            bench/README.md), every test
#   install  the plain build as a host meets it: scripts/check-install.sh (install, CMake and
#            pkg-config hosts, exports, ABI, .deb packages with lintian and hosts built from
#            them, static links, API reference, C89 header) and scripts/check-cloudsim.sh
#            (quorva-cloudsim installed, driven with curl, its GoogleTest and pytest helpers)
#   python   the Python package: its types (mypy --strict), its tests against the plain build
#            and the simulated cloud, the wheel in a virtualenv of another Python and the .deb
#   asan     the preset asan: every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     the preset tsan: every test under ThreadSanitizer
#   i686, aarch64, libc++   the whole suite for i686 (run natively), arm64 (under qemu-user)
#            and with clang and libc++, each with its ABI check (scripts/test-cross.sh)
#   fuzz     every fuzz target for 20 s (scripts/fuzz.sh; fuzz/README.md)
#   torture  the allocation-failure torture of two short scenarios, every allocation point
#            (scripts/torture.sh; tests/torture/README.md)
#   win-x64, win-x86   the Windows builds: the DLL's exports and imports, the ctest suite
#            under Wine, the C example against the plain build's simulator
#            (scripts/test-windows.sh; x86 only where Wine's 32-bit loader wine32 is installed)
# Each stage prints its time; a table of the stages ends the run. The first failing stage
# ends it, unless --keep-going; the status is 1 when any stage failed.
#   scripts/test.sh [--only STAGE...] [--keep-going] [--list]
# (QUORVA_JOBS: build jobs, default nproc; QUORVA_TEST_JOBS: ctest jobs, default twice that)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
self="$root/scripts/test.sh"
stages=(format plain install python asan tsan i686 aarch64 libc++ fuzz torture win-x64 win-x86)

jobs="${QUORVA_JOBS:-$(nproc)}"
tjobs="${QUORVA_TEST_JOBS:-$(( jobs * 2 > 8 ? jobs * 2 : 8 ))}"
export QUORVA_JOBS="$jobs" QUORVA_TEST_JOBS="$tjobs"
# The presets leave the parallelism to these.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs" CTEST_PARALLEL_LEVEL="$tjobs"

deps() { "$root/scripts/install-deps.sh" "$@"; }

# The plain build for the stages that use it (configured again in case another preset, the
# demo's, configured build/ last; a finished build only checks that it is up to date).
plain_build() {
  cmake --preset plain >/dev/null
  cmake --build --preset plain "$@"
}

# One stage, in a shell of its own (scripts/test.sh --stage NAME), stopping at its first error.
run_stage() {
  cd "$root"
  case "$1" in
    format)
      deps format
      scripts/format.sh --check ;;
    plain)
      deps tests
      cmake --workflow --preset plain ;;
    install)
      deps tests packages
      plain_build
      scripts/check-install.sh build
      scripts/check-cloudsim.sh build ;;
    python)
      # Against the plain build and the simulated cloud (each test's servers listen on port
      # 0). Only the source tree's package: no installed copy's pytest plugin is loaded, the
      # library is the build's. pytest's 5 means no test was collected, which is not a failure.
      deps tests python
      plain_build
      mypy --strict --cache-dir build/mypy-cache python/quorvasdk python/tools/gen_codes.py
      local rc=0
      QUORVA_BUILD_DIR="$root/build" QUORVA_LIB="$root/build/libquorvasdk.so" PYTHONPATH="$root/python" \
        PYTHONDONTWRITEBYTECODE=1 PYTEST_DISABLE_PLUGIN_AUTOLOAD=1 \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || rc=$?
      [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || return "$rc" ;;
    asan | tsan)
      deps tests
      cmake --workflow --preset "$1" ;;
    i686 | aarch64 | libc++)
      scripts/test-cross.sh "$1" ;;
    fuzz)
      deps fuzz
      scripts/fuzz.sh 20 ;;
    torture)
      # scripts/torture.sh without arguments runs all five scenarios.
      deps tests
      scripts/torture.sh session keepalive ;;
    win-x64 | win-x86)
      # The example walks against the simulator of the plain build.
      deps tests
      plain_build --target quorva-cloudsim
      QUORVA_LINUX_BUILD="$root/build" scripts/test-windows.sh "${1#win-}" ;;
  esac
}

# One line on each stage for --list.
describe() {
  case "$1" in
    format) echo "the sources' formatting (clang-format-14)" ;;
    plain) echo "preset plain: warnings as errors, benchmarks built, every test" ;;
    install) echo "the plain build installed and packaged as a host meets it, quorva-cloudsim too" ;;
    python) echo "the Python package: mypy --strict, pytest against the plain build" ;;
    asan) echo "preset asan: every test under ASan and UBSan" ;;
    tsan) echo "preset tsan: every test under TSan" ;;
    i686 | aarch64) echo "preset $1: every test of the cross build, its ABI, an install tree" ;;
    libc++) echo "preset libc++: every test built with clang and libc++, the ABI" ;;
    fuzz) echo "preset fuzz: every fuzz target for 20 s" ;;
    torture) echo "preset torture: the session and keepalive scenarios, every allocation failing once" ;;
    win-x64 | win-x86) echo "preset $1: the DLL checked, every test under Wine, the example against quorva-cloudsim" ;;
  esac
}

# Why a stage does not run on this machine, if it does not.
skip_reason() {
  if [ "$1" = win-x86 ] && ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    echo "no wine32:i386"
  fi
}

if [ "${1:-}" = --stage ]; then
  run_stage "$2"
  exit 0
fi

usage() {
  echo "usage: scripts/test.sh [--only STAGE...] [--keep-going] [--list]; stages: ${stages[*]}" >&2
  exit 2
}
only=()
keep_going=0
while [ $# -gt 0 ]; do
  case "$1" in
    --only)
      shift
      while [ $# -gt 0 ] && [[ "$1" != --* ]]; do
        [[ " ${stages[*]} " == *" $1 "* ]] || { echo "test.sh: no stage $1" >&2; usage; }
        only+=("$1")
        shift
      done
      [ ${#only[@]} -gt 0 ] || usage
      continue ;;
    --keep-going) keep_going=1 ;;
    --list)
      for s in "${stages[@]}"; do
        why=$(skip_reason "$s")
        printf '%-9s %s%s\n' "$s" "$(describe "$s")" "${why:+ (skipped here: $why)}"
      done
      exit 0 ;;
    *) usage ;;
  esac
  shift
done

# m:ss of a number of seconds.
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# apt's package lists are refreshed once for all the stages' installs.
QUORVA_APT_UPDATED="$(mktemp -u "${TMPDIR:-/tmp}/quorva-apt-updated.XXXXXX")"
export QUORVA_APT_UPDATED
trap 'rm -f "$QUORVA_APT_UPDATED"' EXIT

results=()
times=()
ok=0 failed=0 skipped=0 not_run=0 stop=0
start=$SECONDS
for s in "${stages[@]}"; do
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $s "* ]]; then
    continue
  fi
  if [ "$stop" = 1 ]; then
    results+=("not run") times+=("")
    not_run=$((not_run + 1))
    continue
  fi
  why=$(skip_reason "$s")
  if [ -n "$why" ]; then
    echo "==== stage $s: skipped ($why)"
    results+=("skipped ($why)") times+=("")
    skipped=$((skipped + 1))
    continue
  fi
  echo "==== stage $s"
  t0=$SECONDS
  rc=0
  bash "$self" --stage "$s" || rc=$?
  took=$(clock $((SECONDS - t0)))
  times+=("$took")
  if [ "$rc" -eq 0 ]; then
    echo "==== stage $s: ok in $took"
    results+=("ok")
    ok=$((ok + 1))
  else
    echo "==== stage $s: FAILED (status $rc) after $took"
    results+=("FAILED")
    failed=$((failed + 1))
    [ "$keep_going" = 1 ] || stop=1
  fi
done

echo
echo "==== stages"
i=0
for s in "${stages[@]}"; do
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $s "* ]]; then
    continue
  fi
  printf '  %-9s %6s  %s\n' "$s" "${times[$i]}" "${results[$i]}"
  i=$((i + 1))
done
# Not "N passed, N failed": that line of ctest and pytest counts tests, these count stages.
line="stages: $ok ok, $failed failed"
[ "$skipped" -eq 0 ] || line+=", $skipped skipped"
[ "$not_run" -eq 0 ] || line+=", $not_run not run"
echo "$line; $(clock $((SECONDS - start))) in all"
[ "$failed" -eq 0 ]
