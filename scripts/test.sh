#!/usr/bin/env bash
# Installs what is missing, checks the sources' formatting (scripts/format.sh --check), builds
# the SDK and its tests three times (plain with warnings as errors, under AddressSanitizer and
# UndefinedBehaviorSanitizer, under ThreadSanitizer) and runs every test in each; the first
# build also compiles the benchmarks, which are run by hand (bench/README.md), and is then
# checked as a host meets it (scripts/check-install.sh: install, CMake and pkg-config hosts,
# exports, ABI, .deb packages with lintian and hosts built from them, static links, API
# reference, C89 header), and quorva-cloudsim the same way (scripts/check-cloudsim.sh:
# installed, driven with curl, its GoogleTest and pytest helpers in a host's suites). Then
# the Python package's tests; the whole suite again for i686, arm64 and with libc++
# (scripts/test-cross.sh); the fuzz targets and the allocation-failure torture, briefly;
# last the Windows builds (x64, and x86 where Wine's 32-bit loader is installed) with their
# tests under Wine (scripts/test-windows.sh; dependency builds cached in build-win-*).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/format.sh" --check
jobs=$(nproc)
tjobs=$(( jobs * 2 > 8 ? jobs * 2 : 8 ))

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVA_WERROR=ON -DQUORVA_BUILD_BENCH=ON
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" -j "$tjobs" --output-on-failure
"$root/scripts/check-install.sh" "$root/build"
# quorva-cloudsim as a host meets it: installed, its helpers (GoogleTest, pytest), its .deb.
"$root/scripts/check-cloudsim.sh" "$root/build"

# The Python package: its types (Debian's mypy, strict), then its tests against the plain
# build and the simulated cloud (each test's servers listen on port 0), the wheel in a
# virtualenv of another Python and the .deb. pytest's 5 means no test was collected,
# which is not a failure.
mypy --strict --cache-dir "$root/build/mypy-cache" "$root/python/quorvasdk" "$root/python/tools/gen_codes.py"
rc=0
QUORVA_BUILD_DIR="$root/build" QUORVA_LIB="$root/build/libquorvasdk.so" PYTHONPATH="$root/python" \
  PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests" || rc=$?
if [ "$rc" -ne 0 ] && [ "$rc" -ne 5 ]; then
  exit "$rc"
fi

cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUORVA_WERROR=ON -DQUORVA_SANITIZE=ON
cmake --build "$root/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j "$tjobs" --output-on-failure

cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DQUORVA_WERROR=ON -DQUORVA_TSAN=ON
cmake --build "$root/build-tsan" -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$root/build-tsan" -j "$tjobs" --output-on-failure

# The same suite built for i686 (natively run) and arm64 (under qemu-user), and with clang and
# libc++ (scripts/test-cross.sh: each also checks its ABI baseline and stages an install tree).
for mode in i686 aarch64 libc++; do
  "$root/scripts/test-cross.sh" "$mode"
done

# Every fuzz target for a short bounded time (clang, ASan/UBSan; fuzz/README.md).
"$root/scripts/fuzz.sh" 20

# Allocation-failure torture of two short scenarios, every allocation point
# (scripts/torture.sh without arguments runs all five; tests/torture/README.md).
"$root/scripts/torture.sh" session keepalive

# Windows: the DLL's exports and imports, the ctest suite under Wine, the C example against
# the simulator of the plain build above.
QUORVA_JOBS="$jobs" QUORVA_TEST_JOBS="$tjobs" QUORVA_LINUX_BUILD="$root/build" "$root/scripts/test-windows.sh" x64
if dpkg -s wine32:i386 >/dev/null 2>&1; then
  QUORVA_JOBS="$jobs" QUORVA_TEST_JOBS="$tjobs" QUORVA_LINUX_BUILD="$root/build" "$root/scripts/test-windows.sh" x86
fi
