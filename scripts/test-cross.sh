#!/usr/bin/env bash
# The SDK for another Linux architecture, with Debian's cross compilers and the dependencies
# as multiarch packages (scripts/install-deps.sh i686|aarch64 installs them): builds into
# build-ARCH with warnings as errors, runs every test (i686 natively, aarch64 through
# qemu-user, the programs the tests start too), checks the ABI against
# abi/libquorvasdk-ARCH.abi, stages an install tree (bin/, lib/, include/) and prints its
# path last.
#   scripts/test-cross.sh i686|aarch64
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arch="${1:-}"
case "$arch" in
  i686 | aarch64) ;;
  *) echo "usage: scripts/test-cross.sh i686|aarch64" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" "$arch" >&2
build="$root/build-$arch"
jobs=$(nproc)
tjobs=$(( jobs * 2 > 8 ? jobs * 2 : 8 ))
httplib=$("$root/scripts/httplib-header.sh" "$build/_httplib")

# The linker searches the multiarch tree before -rpath paths for the libraries' own
# dependencies: the build tree's libraries come first by -rpath-link.
link="-Wl,-rpath-link,$build:$build/platform"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVA_WERROR=ON -DQUORVA_HTTPLIB_HEADER_DIR="$httplib" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" >&2
cmake --build "$build" -j "$jobs" >&2
ctest --test-dir "$build" -j "$tjobs" --output-on-failure >&2

# The baseline was written once per architecture with
#   abidw --headers-dir include --drop-private-types --exported-interfaces-only --no-corpus-path \
#     --no-comp-dir-path --short-locs --no-elf-needed --out-file abi/libquorvasdk-ARCH.abi \
#     build-ARCH/libquorvasdk.so
major=$(sed -n 's/^#define QUORVA_VERSION_MAJOR \([0-9]*\)$/\1/p' "$root/include/QuorvaSDK.h")
abidiff --headers-dir2 "$root/include" --drop-private-types "$root/abi/libquorvasdk-$arch.abi" \
  "$build/libquorvasdk.so.$major" >&2 || { echo "test-cross: the ABI differs from abi/libquorvasdk-$arch.abi" >&2; exit 1; }

stage="$build/stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >&2
echo "$stage"
