#!/usr/bin/env bash
# Checks the SDK as a host developer meets it, from a finished build (default build/):
# installs it into a temporary prefix, builds the shipped C example and a C++ host against it
# with find_package and with pkg-config, moves the prefix and runs them there; checks the
# export list (exactly the header's 79 functions), the ABI against abi/libquorvasdk.abi, the
# .deb packages (with quorva-tools), the API reference (Doxygen, no warnings) and the header under C89.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }
step() { echo "== check-install: $*"; }

version=$(sed -n 's/^#define QUORVA_VERSION_STR "\(.*\)"$/\1/p' "$root/include/QuorvaSDK.h")
major=${version%%.*}
prefix="$work/prefix"

step "install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
lib="$prefix/lib"
for f in include/QuorvaSDK.h lib/pkgconfig/quorvasdk.pc \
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

step "hosts built with pkg-config quorvasdk"
export PKG_CONFIG_PATH="$lib/pkgconfig"
[ "$(pkg-config --modversion quorvasdk)" = "$version" ] || fail "pkg-config gives another version"
read -r -a pc <<< "$(pkg-config --cflags --libs quorvasdk)"
# shellcheck disable=SC2016  # $ORIGIN is for the dynamic linker
rpath='-Wl,-rpath,$ORIGIN/../lib'
cc -std=c99 -Wall -Wextra -Werror "$prefix/share/doc/quorvasdk/examples/quorva_example.c" "${pc[@]}" \
  "$rpath" -o "$prefix/bin/pc_quorva_example"
c++ -std=c++11 -Wall -Wextra -Werror "$root/tests/install/host.cpp" "${pc[@]}" "$rpath" \
  -o "$prefix/bin/pc_quorva_cpp_host"
unset PKG_CONFIG_PATH

step "move the prefix and run the hosts there"
mv "$prefix" "$work/moved"
bin="$work/moved/bin"
for kind in cmake pc; do
  if ldd "$bin/${kind}_quorva_example" | grep -q 'not found'; then
    ldd "$bin/${kind}_quorva_example"; fail "the moved tree does not find its libraries"
  fi
  out=$("$bin/${kind}_quorva_cpp_host" "$work/log-$kind") || fail "$kind C++ host failed: $out"
  echo "$out"
  # Nothing listens on port 9 of the loopback: the example reports the failed login and stops.
  if "$bin/${kind}_quorva_example" http://127.0.0.1:9 user secret "$work/log-$kind" 2> "$work/err"; then
    fail "$kind example succeeded against an unreachable cloud"
  fi
  cat "$work/err"
  grep -q '^QUORVA_Login failed: 200 QUORVA_ERR_CONNECT_SERVER_FAIL' "$work/err" \
    || fail "$kind example did not report the failed login"
  grep -q 'Quorva Init success' "$work/log-$kind/quorvasdk.log" || fail "no log in the directory set first"
done

step "embedded with add_subdirectory (configure only)"
cmake -S "$root/tests/install/embed" -B "$work/embed" -DQUORVA_SDK_DIR="$root" >/dev/null \
  || fail "a project embedding the SDK does not configure"

step "Debian packages"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
runtime=$(ls "$work"/deb/libquorvasdk"$major"_*.deb)
dev=$(ls "$work"/deb/libquorvasdk-dev_*.deb)
dpkg-deb -c "$runtime" | awk '{print $6}' > "$work/runtime.list"
dpkg-deb -c "$dev" | awk '{print $6}' > "$work/dev.list"
for f in ./usr/lib/libquorvasdk.so.$version ./usr/lib/libquorvasdk.so.$major ./usr/lib/libvarro.so.$major \
         ./usr/lib/libvarroclient.so.$major ./usr/lib/libpellix.so.$major; do
  grep -qx "$f" "$work/runtime.list" || fail "$f missing from $(basename "$runtime")"
done
for f in ./usr/include/QuorvaSDK.h ./usr/lib/libquorvasdk.so ./usr/lib/pkgconfig/quorvasdk.pc \
         ./usr/lib/cmake/QuorvaSDK/QuorvaSDKConfig.cmake ./usr/lib/cmake/QuorvaSDK/QuorvaSDKTargets.cmake; do
  grep -qx "$f" "$work/dev.list" || fail "$f missing from $(basename "$dev")"
done
if grep -q 'include/\|\.pc$\|cmake/' "$work/runtime.list"; then fail "development files in the runtime package"; fi
depends=$(dpkg-deb -f "$runtime" Depends)
echo "$(basename "$runtime"): Depends: $depends"
for d in libcurl4 libcjson1 libc6 libstdc++6; do
  [[ "$depends" == *"$d"* ]] || fail "$(basename "$runtime") does not depend on $d"
done
[[ "$(dpkg-deb -f "$dev" Depends)" == *"libquorvasdk$major (= $version)"* ]] \
  || fail "$(basename "$dev") does not depend on the runtime package"
tools=$(ls "$work"/deb/quorva-tools_*.deb)
dpkg-deb -c "$tools" | awk '{print $6}' > "$work/tools.list"
for f in ./usr/bin/quorva ./usr/share/bash-completion/completions/quorva ./usr/share/man/man1/quorva.1.gz \
         ./usr/share/zsh/vendor-completions/_quorva ./usr/share/fish/vendor_completions.d/quorva.fish; do
  grep -qx "$f" "$work/tools.list" || fail "$f missing from $(basename "$tools")"
done
[[ "$(dpkg-deb -f "$tools" Depends)" == *"libquorvasdk$major (= $version)"* ]] \
  || fail "$(basename "$tools") does not depend on the runtime package"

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
