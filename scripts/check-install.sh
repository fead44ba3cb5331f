#!/usr/bin/env bash
# Checks the SDK as a host developer meets it, from a finished build (default build/):
# installs it into a temporary prefix, builds the shipped C example and a C++ host against it
# with find_package and with pkg-config, moves the prefix and runs them there; checks the
# export list (exactly the header's 79 functions), the ABI against abi/libquorvasdk.abi, the
# .deb packages (built from a second build for /usr kept in BUILD/packaging: lintian on every
# package, their contents, hosts built and run from the packages unpacked in a scratch root,
# the static link), the API reference (Doxygen, no warnings) and the header under C89.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }
step() { echo "== check-install: $*"; }
# loads_from PROGRAM DIR WHAT: PROGRAM loads the SDK's libraries from DIR, not a copy installed
# on this machine; WHAT says otherwise.
loads_from() {
  local name found
  for name in quorvasdk varro varroclient pellix; do
    found=$(ldd "$1" | awk -v l="lib$name.so.$major" '$1 == l { print $3 }')
    [ -z "$found" ] && [ "$name" != quorvasdk ] && continue
    if [ -z "$found" ] || [ "$(dirname "$(realpath "$found")")" != "$(realpath "$2")" ]; then
      ldd "$1"; fail "$3"
    fi
  done
}

version=$(sed -n 's/^#define QUORVA_VERSION_STR "\(.*\)"$/\1/p' "$root/include/QuorvaSDK.h")
major=${version%%.*}
prefix="$work/prefix"

step "install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
lib="$prefix/lib"
for f in include/QuorvaSDK.h lib/pkgconfig/quorvasdk.pc lib/pkgconfig/quorvasdk-static.pc lib/libquorvasdk.a \
         lib/cmake/QuorvaSDK/QuorvaSDKConfig.cmake lib/cmake/QuorvaSDK/QuorvaSDKConfigVersion.cmake \
         lib/cmake/QuorvaSDK/QuorvaSDKTargets.cmake share/doc/quorvasdk/examples/quorva_example.c \
         bin/quorva share/bash-completion/completions/quorva share/man/man1/quorva.1.gz; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
for l in quorvasdk pellix varro varroclient; do
  real="lib$l.so.$major"
  [ "$l" = quorvasdk ] && real="lib$l.so.$version"
  [ -f "$lib/$real" ] || fail "lib/$real not installed"
  [ -L "$lib/lib$l.so" ] && [ -L "$lib/lib$l.so.$major" ] || fail "soname links of lib$l missing"
  readelf -d "$lib/lib$l.so.$major" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "lib$l has no RUNPATH \$ORIGIN"
done

step "exports: exactly the header's functions"
grep -o 'QUORVA_API [^;(]*[ *]QUORVA_[A-Za-z0-9_]* *(' "$root/include/QuorvaSDK.h" \
  | sed 's/.*\(QUORVA_[A-Za-z0-9_]*\) *(/\1/' | sort > "$work/header.syms"
nm -D --defined-only --format=posix "$lib/libquorvasdk.so.$major" | awk '$2 != "A" {print $1}' \
  | sed 's/@.*//' | sort > "$work/lib.syms"
[ "$(wc -l < "$work/header.syms")" -eq 79 ] || fail "the header declares $(wc -l < "$work/header.syms") functions, not 79"
diff "$work/header.syms" "$work/lib.syms" || fail "the library's exports differ from the header's 79 functions"

codes=$(grep -c '^#define QUORVA_ERR_' "$root/include/QuorvaSDK.h")
named=$(grep -c '^    case QUORVA_ERR_[A-Z0-9_]*: return "QUORVA_ERR_' "$root/include/QuorvaSDK.h")
[ "$codes" -eq "$named" ] || fail "QUORVA_ErrorName names $named of the header's $codes error codes"

step "ABI against abi/libquorvasdk.abi"
# A changed signature or record fails here; renew the baseline on purpose with
#   abidw --headers-dir include --drop-private-types --exported-interfaces-only --no-corpus-path \
#     --no-comp-dir-path --short-locs --no-elf-needed --out-file abi/libquorvasdk.abi build/libquorvasdk.so
abidiff --headers-dir2 "$root/include" --drop-private-types "$root/abi/libquorvasdk.abi" \
  "$build/libquorvasdk.so.$major" || fail "the ABI differs from abi/libquorvasdk.abi"

step "hosts built with find_package(QuorvaSDK)"
mkdir -p "$prefix/bin"
cmake -S "$root/tests/install" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DQUORVA_EXAMPLE_DIR="$prefix/share/doc/quorvasdk/examples" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
cp "$work/host-cmake/example/quorva_example" "$prefix/bin/cmake_quorva_example"
cp "$work/host-cmake/quorva_cpp_host" "$prefix/bin/cmake_quorva_cpp_host"
cp "$work/host-cmake/quorva_example_static" "$prefix/bin/cmakestatic_quorva_example"

step "hosts built with pkg-config quorvasdk, as the README shows them"
export PKG_CONFIG_PATH="$lib/pkgconfig"
[ "$(pkg-config --modversion quorvasdk)" = "$version" ] || fail "pkg-config gives another version"
read -r -a pc <<< "$(pkg-config --cflags --libs quorvasdk)"
example="$prefix/share/doc/quorvasdk/examples/quorva_example.c"
# The README's line for a prefix of one's own: the run path names the prefix's lib folder.
cc -std=c99 -Wall -Wextra -Werror "$example" "${pc[@]}" -Wl,-rpath,"$lib" -o "$work/readme_example"
loads_from "$work/readme_example" "$lib" "the README's build does not find the library in the prefix"
# The hosts that move with the tree find it relative to themselves.
# shellcheck disable=SC2016  # $ORIGIN is for the dynamic linker
rpath='-Wl,-rpath,$ORIGIN/../lib'
cc -std=c99 -Wall -Wextra -Werror "$example" "${pc[@]}" "$rpath" -o "$prefix/bin/pc_quorva_example"
c++ -std=c++11 -Wall -Wextra -Werror "$root/tests/install/host.cpp" "${pc[@]}" "$rpath" \
  -o "$prefix/bin/pc_quorva_cpp_host"
read -r -a pcstatic <<< "$(pkg-config --cflags --libs quorvasdk-static)"
cc -std=c99 -Wall -Wextra -Werror "$example" "${pcstatic[@]}" -o "$prefix/bin/pcstatic_quorva_example"
unset PKG_CONFIG_PATH

step "move the prefix and run the hosts there"
mv "$prefix" "$work/moved"
bin="$work/moved/bin"
# Runs the C example against an unreachable cloud (nothing listens on port 9 of the
# loopback): it must report the failed login and stop, logging into the directory set first.
run_example() {
  local program="$1" logdir="$2"
  if "$program" http://127.0.0.1:9 user secret "$logdir" 2> "$work/err"; then
    fail "$program succeeded against an unreachable cloud"
  fi
  cat "$work/err"
  grep -q '^QUORVA_Login failed: 200 QUORVA_ERR_CONNECT_SERVER_FAIL' "$work/err" \
    || fail "$program did not report the failed login"
  grep -q 'Quorva Init success' "$logdir/quorvasdk.log" || fail "$program wrote no log in $logdir"
}
# A statically linked host needs none of the SDK's shared libraries.
check_static() {
  if readelf -d "$1" | grep -E 'NEEDED.*lib(quorvasdk|varro|varroclient|pellix)\.so'; then
    fail "$1 is not linked statically with the SDK"
  fi
}
for kind in cmake pc; do
  for program in "$bin/${kind}_quorva_example" "$bin/${kind}_quorva_cpp_host"; do
    loads_from "$program" "$work/moved/lib" "the moved tree does not find its libraries"
  done
  out=$("$bin/${kind}_quorva_cpp_host" "$work/log-$kind") || fail "$kind C++ host failed: $out"
  echo "$out"
  run_example "$bin/${kind}_quorva_example" "$work/log-$kind"
  check_static "$bin/${kind}static_quorva_example"
  run_example "$bin/${kind}static_quorva_example" "$work/log-${kind}static"
done

step "embedded with add_subdirectory (configure only)"
cmake -S "$root/tests/install/embed" -B "$work/embed" -DQUORVA_SDK_DIR="$root" >/dev/null \
  || fail "a project embedding the SDK does not configure"

step "Debian packages, built for /usr"
# Packages come from a build for the prefix /usr (GNUInstallDirs' Debian layout: libraries in
# the multiarch folder; the preset packaging), kept beside the checked build so a second run
# only relinks.
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
pkgbuild="$build/packaging"
cmake -S "$root" --preset packaging -B "$pkgbuild" >/dev/null
cmake --build "$pkgbuild" -j "$(nproc)" >/dev/null
(cd "$work" && cpack -G DEB --config "$pkgbuild/CPackConfig.cmake" -B "$work/deb" >/dev/null)
debs=("$work"/deb/*.deb)
echo "packages: $(cd "$work/deb" && echo *.deb)"

step "lintian: no error, no warning, no unused override, on every package"
for deb in "${debs[@]}"; do
  rc=0
  lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] || grep -q 'unused-override' "$work/lintian.log"; then
    grep -E '^[EWI]: ' "$work/lintian.log" | grep -E '^[EW]: |unused-override' >&2
    fail "lintian finds fault with $(basename "$deb")"
  fi
done

step "package contents"
for deb in "${debs[@]}"; do
  pkg=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -c "$deb" | awk '{print $6}' > "$work/$pkg.list"
  for f in copyright changelog.gz; do
    grep -qx "./usr/share/doc/$pkg/$f" "$work/$pkg.list" || fail "$pkg has no /usr/share/doc/$pkg/$f"
  done
  if grep '^\./usr/share/doc/' "$work/$pkg.list" | grep -v "^\./usr/share/doc/\(\|$pkg/.*\)$"; then
    fail "$pkg puts documents outside /usr/share/doc/$pkg"
  fi
  if grep -E '^\./usr/lib/[^/]+\.(so|a)' "$work/$pkg.list"; then
    fail "$pkg has libraries outside /usr/lib/$triplet"
  fi
done
mlib="./usr/lib/$triplet"
expect() { # package file...
  local pkg="$1"; shift
  for f in "$@"; do grep -qx "$f" "$work/$pkg.list" || fail "$f missing from $pkg"; done
}
expect "libquorvasdk$major" "$mlib/libquorvasdk.so.$version" "$mlib/libquorvasdk.so.$major" \
  "$mlib/libvarro.so.$major" "$mlib/libvarroclient.so.$major" "$mlib/libpellix.so.$major"
expect libquorvasdk-dev ./usr/include/QuorvaSDK.h "$mlib/libquorvasdk.so" "$mlib/libquorvasdk.a" \
  "$mlib/libvarro.a" "$mlib/libvarroclient.a" "$mlib/libpellix.a" "$mlib/pkgconfig/quorvasdk.pc" \
  "$mlib/pkgconfig/quorvasdk-static.pc" "$mlib/cmake/QuorvaSDK/QuorvaSDKConfig.cmake" \
  "$mlib/cmake/QuorvaSDK/QuorvaSDKTargets.cmake" ./usr/share/doc/libquorvasdk-dev/examples/quorva_example.c
expect quorva-tools ./usr/bin/quorva ./usr/share/bash-completion/completions/quorva ./usr/share/man/man1/quorva.1.gz \
  ./usr/share/zsh/vendor-completions/_quorva ./usr/share/fish/vendor_completions.d/quorva.fish
expect quorva-cloudsim ./usr/bin/quorva-cloudsim ./usr/share/quorva/cloudsim/sample.json \
  ./usr/include/QuorvaCloudSim.h ./usr/include/QuorvaSpawn.h ./usr/share/man/man1/quorva-cloudsim.1.gz ./usr/share/doc/quorva-cloudsim/cloudsim.md
cloudsim_depends=$(dpkg-deb -f "$work"/deb/quorva-cloudsim_*.deb Depends)
for d in libc6 libssl3 libcjson1; do
  [[ "$cloudsim_depends" == *"$d"* ]] || fail "quorva-cloudsim does not depend on $d: $cloudsim_depends"
done
# What its header includes and what --media runs.
cloudsim_suggests=$(dpkg-deb -f "$work"/deb/quorva-cloudsim_*.deb Suggests)
for d in libgtest-dev ffmpeg libnginx-mod-rtmp; do
  [[ "$cloudsim_suggests" == *"$d"* ]] || fail "quorva-cloudsim does not suggest $d: $cloudsim_suggests"
done
if grep -q 'include/\|\.pc$\|cmake/\|\.a$' "$work/libquorvasdk$major.list"; then
  fail "development files in the runtime package"
fi
runtime=$(ls "$work"/deb/libquorvasdk"$major"_*.deb)
depends=$(dpkg-deb -f "$runtime" Depends)
echo "$(basename "$runtime"): Depends: $depends"
for d in libcurl4 libcjson1 libc6 libstdc++6; do
  [[ "$depends" == *"$d"* ]] || fail "$(basename "$runtime") does not depend on $d"
done
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./triggers 2>/dev/null | grep -qx 'activate-noawait ldconfig' \
  || fail "$(basename "$runtime") does not activate the ldconfig trigger"
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs | grep -q "^libquorvasdk $major libquorvasdk$major (>= $version)" \
  || fail "$(basename "$runtime") has no shlibs line for libquorvasdk"
for pkg in libquorvasdk-dev quorva-tools; do
  [[ "$(dpkg-deb -f "$work"/deb/"${pkg}"_*.deb Depends)" == *"libquorvasdk$major (= $version)"* ]] \
    || fail "$pkg does not depend on the runtime package"
done

step "hosts built and run from the packages unpacked in a scratch root"
sysroot="$work/root"
for pkg in "libquorvasdk$major" libquorvasdk-dev quorva-tools; do
  dpkg -x "$work"/deb/"${pkg}"_*.deb "$sysroot"
done
slib="$sysroot/usr/lib/$triplet"
"$sysroot/usr/bin/quorva" --version | grep -q "$version" || fail "the packaged quorva does not run"
cmake -S "$root/tests/install" -B "$work/host-deb" -DCMAKE_PREFIX_PATH="$sysroot/usr" \
  -DQUORVA_EXAMPLE_DIR="$sysroot/usr/share/doc/libquorvasdk-dev/examples" >/dev/null
cmake --build "$work/host-deb" >/dev/null
grep -q "$slib/cmake/QuorvaSDK" "$work/host-deb/CMakeCache.txt" || fail "CMake did not find the packaged SDK"
read -r -a pcstatic <<< "$(PKG_CONFIG_PATH="$slib/pkgconfig" pkg-config --cflags --libs quorvasdk-static)"
cc -std=c99 -Wall -Wextra -Werror "$sysroot/usr/share/doc/libquorvasdk-dev/examples/quorva_example.c" \
  "${pcstatic[@]}" -o "$work/deb_pcstatic_example"
# On a system with the packages installed the libraries are on the linker's default path;
# here LD_LIBRARY_PATH stands for it.
(
  export LD_LIBRARY_PATH="$slib"
  loads_from "$work/host-deb/quorva_cpp_host" "$slib" "the host does not load the packaged library"
  "$work/host-deb/quorva_cpp_host" "$work/log-deb" || fail "the C++ host failed on the packaged SDK"
  run_example "$work/host-deb/example/quorva_example" "$work/log-deb"
)
for program in "$work/host-deb/quorva_example_static" "$work/deb_pcstatic_example"; do
  check_static "$program"
  run_example "$program" "$work/log-debstatic"
done

step "API reference (Doxygen, warnings fail)"
(cd "$root" && QUORVA_DOXYGEN_OUTPUT="$work/api" QUORVA_VERSION="$version" doxygen docs/Doxyfile)
[ -f "$work/api/html/QuorvaSDK_8h.html" ] || fail "no reference page for the header"

step "header under C89"
printf '#include <QuorvaSDK.h>\nint main(void) { return QUORVA_ErrorName(QUORVA_GetLastError())[0] == 0; }\n' \
  > "$work/c89.c"
for compiler in gcc clang; do
  command -v "$compiler" >/dev/null || continue
  "$compiler" -std=c89 -pedantic -Wall -Wextra -fsyntax-only -I "$root/include" "$work/c89.c" \
    > "$work/c89.log" 2>&1 || { cat "$work/c89.log"; fail "the header does not compile as C89 ($compiler)"; }
  if grep -E '(warning|error):' "$work/c89.log" | grep -v "long long"; then
    fail "the header warns under -std=c89 -pedantic ($compiler) beyond long long"
  fi
done
step "all checks passed"
