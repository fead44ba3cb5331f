#!/usr/bin/env bash
# The SDK built another way and tested whole: for another Linux architecture with Debian's
# cross compilers and the dependencies as multiarch packages, or with clang and LLVM's libc++.
# Installs what is missing (scripts/install-deps.sh MODE), builds into build-MODE with
# warnings as errors, runs every test (i686 natively, aarch64 through qemu-user, the programs
# the tests start too), checks the ABI against the architecture's baseline, stages an install
# tree (bin/, lib/, include/) and prints its path last.
#   scripts/test-cross.sh i686|aarch64|libc++     (QUORVA_JOBS: build jobs, default nproc)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
case "$mode" in
  i686 | aarch64) build="$root/build-$mode" baseline="$root/abi/libquorvasdk-$mode.abi" ;;
  libc++) build="$root/build-libcxx" baseline="$root/abi/libquorvasdk.abi" ;;
  *) echo "usage: scripts/test-cross.sh i686|aarch64|libc++" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" "$mode" >&2
jobs="${QUORVA_JOBS:-$(nproc)}"
tjobs=$(( jobs * 2 > 8 ? jobs * 2 : 8 ))
# Debian's cpp-httplib is compiled for libstdc++ and the native time_t: the tunnel tests
# take its header-only form.
httplib=$("$root/scripts/httplib-header.sh" "$build/_httplib")

if [ "$mode" = "libc++" ]; then
  link="-stdlib=libc++"
  args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++
        -DQUORVA_GTEST_SOURCE_DIR=/usr/src/googletest)
else
  # The linker searches the multiarch tree before -rpath paths for the libraries' own
  # dependencies: the build tree's libraries come first by -rpath-link.
  link="-Wl,-rpath-link,$build:$build/standins"
  args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$mode-linux-gnu.cmake")
fi
cmake -S "$root" -B "$build" "${args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVA_WERROR=ON \
  -DQUORVA_HTTPLIB_HEADER_DIR="$httplib" -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" >&2
cmake --build "$build" -j "$jobs" >&2
ctest --test-dir "$build" -j "$tjobs" --output-on-failure >&2

# A cross baseline was written once with
#   abidw --headers-dir include --drop-private-types --exported-interfaces-only --no-corpus-path \
#     --no-comp-dir-path --short-locs --no-elf-needed --out-file abi/libquorvasdk-ARCH.abi \
#     build-ARCH/libquorvasdk.so
major=$(sed -n 's/^#define QUORVA_VERSION_MAJOR \([0-9]*\)$/\1/p' "$root/include/QuorvaSDK.h")
abidiff --headers-dir2 "$root/include" --drop-private-types "$baseline" "$build/libquorvasdk.so.$major" >&2 ||
  { echo "test-cross: the ABI differs from ${baseline#"$root/"}" >&2; exit 1; }

stage="$build/stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >&2
echo "$stage"
