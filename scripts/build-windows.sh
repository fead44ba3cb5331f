#!/usr/bin/env bash
# Builds the SDK for Windows (x64 or x86) with Debian's mingw-w64, from a fresh machine:
# installs the cross compilers (clang and lld over mingw-w64's GCC runtime) and Wine
# (scripts/install-deps.sh win-ARCH), builds libcurl (Schannel, HTTP and HTTPS only), cJSON and
# GoogleTest from Debian's own sources once into <build>/deps/<name>-<version> (reused while the
# version stays), builds the SDK with its stand-ins and the quorva command (the preset
# win-ARCH, which finds that dependency prefix in build-win-ARCH/deps/prefix), and stages an
# install tree (bin/ with quorva.exe, lib/, include/, docs/, examples/) and its two zips (the
# SDK, and its PDBs in -debug.zip) in <build>/sdk. Prints the tree's path as its last line.
#   scripts/build-windows.sh x64|x86 [build folder]   (default build-win-<arch>)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arch="${1:-}"
case "$arch" in
  x64 | x86) ;;
  *) echo "usage: $0 x64|x86 [build folder]" >&2; exit 2 ;;
esac
build="$(realpath -m "${2:-$root/build-win-$arch}")"
deps="$build/deps"
prefix="$deps/prefix"
jobs="${QUORVA_JOBS:-$(nproc)}"
toolchain="$root/cmake/toolchain-mingw-$arch.cmake"

# The compilers, Wine for the tests, dpkg-dev for apt-get source, GoogleTest's sources, unzip
# and llvm's PDB reader for the zip's check.
"$root/scripts/install-deps.sh" "win-$arch" >&2

# Source packages come from the Debian archive the machine already uses.
src_version() {
  apt-get source --print-uris -qq "$1" 2>/dev/null | sed -n "s/.* $1_\(.*\)\.dsc .*/\1/p" | head -n1
}
"$root/scripts/deb-src.sh"

# fetch NAME: prints the unpacked source folder of the archive's version of NAME.
fetch() {
  local name="$1" version dir
  version="$(src_version "$name")"
  [ -n "$version" ] || { echo "no source package $name" >&2; exit 1; }
  dir="$deps/src/$name-$version"
  if [ ! -f "$dir/.unpacked" ]; then
    # This runs inside $(...), where set -e does not stop it: each failure exits by itself,
    # and only a complete source tree is stamped (a failed fetch leaves nothing behind).
    rm -rf "$dir.tmp" "$dir" && mkdir -p "$dir.tmp"
    local unpacked
    if ! (cd "$dir.tmp" && apt-get source -qq "$name" >&2) ||
      ! unpacked="$(cd "$dir.tmp" && ls -d "$name"-*/ 2>/dev/null | head -n1)" || [ -z "$unpacked" ] ||
      [ ! -f "$dir.tmp/$unpacked/CMakeLists.txt" ]; then
      rm -rf "$dir.tmp"
      echo "apt-get source $name failed: nothing kept, the next run fetches it again" >&2
      exit 1
    fi
    mv "$dir.tmp/$unpacked" "$dir" && rm -rf "$dir.tmp" && touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# dep NAME SOURCE-FOLDER CMAKE-OPTION...: builds and installs into the prefix once per version.
dep() {
  local name="$1" src="$2" stamp f
  shift 2
  # The licence and the source's name, for the zip's notices.
  mkdir -p "$prefix/share/licenses/$name"
  for f in COPYING LICENSE; do
    [ -f "$src/$f" ] && cp "$src/$f" "$prefix/share/licenses/$name/"
  done
  basename "$src" >"$prefix/share/licenses/$name/SOURCE"
  # Built again when its options or the toolchain change.
  stamp="$prefix/.built-$name-$(basename "$src")-$arch-$(cat "$toolchain" "$root/cmake/toolchain-mingw-common.cmake" <(echo "$@") | md5sum | cut -c1-12)"
  [ -f "$stamp" ] && return 0
  rm -rf "$deps/build-$name"
  cmake -S "$src" -B "$deps/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUORVA_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >&2
  cmake --build "$deps/build-$name" -j "$jobs" >&2
  cmake --install "$deps/build-$name" >&2
  mkdir -p "$prefix" && touch "$stamp"
}

curl_src="$(fetch curl)" || exit 1
cjson_src="$(fetch cjson)" || exit 1
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
dep curl "$curl_src" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF \
  -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_TARGET_WINDOWS_VERSION=0x0602 -DENABLE_UNICODE=ON
# cJSON's symbols stay out of the DLLs' export tables (CJSON_HIDE_SYMBOLS on both sides).
dep cjson "$cjson_src" -DENABLE_CJSON_TEST=OFF -DENABLE_CJSON_UTILS=OFF -DENABLE_CUSTOM_COMPILER_FLAGS=OFF \
  -DCMAKE_C_FLAGS=-DCJSON_HIDE_SYMBOLS
mkdir -p "$deps/src" && ln -sfn /usr/src/googletest "$deps/src/googletest-$gtest_version"
dep googletest "$deps/src/googletest-$gtest_version" -DINSTALL_GTEST=ON -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON

# The SDK itself, with clang (PDBs): the preset win-ARCH (CMakePresets.json), here with this
# build folder. Its static libraries ship as GCC builds of the same sources: MinGW's GNU ld
# warns about the C++ runtime's type information in clang's objects.
sdk="$build/sdk"
stage="$build/stage"
gcc_archives="$build/sdk-gcc"
cmake -S "$root" -B "$gcc_archives" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUORVA_MINGW_COMPILER=gcc -DQUORVA_WINDOWS_DEPS="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVA_WERROR=ON -DQUORVA_BUILD_TOOLS=OFF -DQUORVA_BUILD_PYTHON=OFF -DQUORVA_BUILD_TESTS=OFF \
  -DQUORVA_BUILD_EXAMPLES=OFF >&2
cmake --build "$gcc_archives" -j "$jobs" --target quorvasdk_archive pellix_static varro_static varroclient_static >&2
# shellcheck disable=SC2086  # QUORVA_WIN_CMAKE_ARGS: further cache settings, split on spaces
cmake -S "$root" --preset "win-$arch" -B "$sdk" -DQUORVA_WINDOWS_DEPS="$prefix" -DQUORVA_WINDOWS_STATIC_ARCHIVES="$gcc_archives" \
  -DCMAKE_INSTALL_PREFIX="$stage" ${QUORVA_WIN_CMAKE_ARGS:-} >&2
cmake --build "$sdk" -j "$jobs" >&2
rm -rf "$stage"
cmake --install "$sdk" >&2
# The zip of the same tree, stripped: quorvasdk-<version>-win64.zip (win32 for x86).
(cd "$sdk" && cpack -G ZIP >&2)
echo "$stage"
