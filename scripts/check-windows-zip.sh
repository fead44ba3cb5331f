#!/usr/bin/env bash
# Checks the Windows zips of scripts/build-windows.sh as a Windows developer meets them: each
# check uses the zips unpacked into a clean folder and nothing else of the build.
#  - the layout, README/LICENSE/notices at the top (each bundled library with its version and
#    licence), every link of the shipped docs resolving inside the zip, no file naming the
#    build's folders;
#  - Windows 8 in every PE header, a version resource in every DLL and program, a PDB in the
#    debug zip for each that matches it (name, GUID, age) and names the sources relatively;
#  - the CMake package and pkg-config: the zip's example configured and built with a MinGW GCC
#    toolchain of the check's own against the unpacked zip, shared and static; QUORVA_STATIC
#    against the import library failing to link;
#  - under Wine, against quorva-cloudsim on Linux (network namespace of its own): both builds
#    of the example connecting and its usage line; quorva.exe's UTF-8 round trips (arguments,
#    output, the profile's folder, the log folder, the CA file); the https road (--tls-name
#    localhost with QUORVA_CA_FILE), the name check told from an unknown CA, QUORVA_CA_PATH
#    reported;
#  - the build script after a failed source fetch (offline): it fails at the fetch, stamps
#    nothing, and a second run fails the same way.
#   scripts/check-windows-zip.sh x64|x86 [build folder] [quorva-cloudsim]
# Without quorva-cloudsim (default build/tools/cloudsim/quorva-cloudsim) the Wine part is skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The checks under Wine, run by the part below in a network namespace of its own:
#   __wine ARCH UNPACKED-TOP QUORVA-CLOUDSIM WORK-FOLDER
wine_checks() {
  local arch="$1" top="$2" cloudsim="$3" work="$4"
  sims=() # the simulators and the profile folder to restore, for the exit trap
  fail() { echo "Windows zip ($1) under Wine: $2" >&2; exit 1; }
  ip link set lo up
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot -i >/dev/null 2>&1
  apps="$(wine reg query 'HKCU\Volatile Environment' /v APPDATA 2>/dev/null | sed -n 's/^ *APPDATA *REG_SZ *//p' | tr -d '\r')"
  trap 'for p in "${sims[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
        [ -n "$apps" ] && wine reg add "HKCU\\Volatile Environment" /v APPDATA /d "$apps" /f >/dev/null 2>&1
        wineserver -k || true' EXIT
  # sim FILE ARGUMENT...: a simulator with its first lines in FILE.out.
  sim() {
    local file="$1"
    shift
    TMPDIR="$work" "$cloudsim" --fixture "$root/tools/cloudsim/fixtures/sample.json" "$@" >"$file.out" 2>"$file.err" &
    sims+=($!)
    for _ in $(seq 100); do
      grep -q '^listening on ' "$file.out" && return 0
      sleep 0.1
    done
    cat "$file.err" >&2
    fail "$arch" "quorva-cloudsim $* did not start"
  }
  # run STATUS PROGRAM ARGUMENT...: stdout in $work/out, stderr in $work/err, the status checked.
  run() {
    local want="$1" got=0
    shift
    "$root/scripts/wine-run.sh" "$@" >"$work/out" 2>"$work/err" </dev/null || got=$?
    [ "$got" -eq "$want" ] || { cat "$work/out" "$work/err" >&2; fail "$arch" "$(basename "$1") ${*:2} exited $got, not $want"; }
  }
  win() { winepath -w "$1" 2>/dev/null; }

  sim "$work/plain" --listen 127.0.0.1:0 --stun 4000
  local cloud
  cloud="$(sed -n 's/^listening on //p' "$work/plain.out")"
  for kind in shared static; do
    VARRO_SIM_SERVICE="$cloud" run 0 "$work/run-$kind/quorva_example.exe" "$cloud" alice alice-pass "$(win "$work/log-$kind")"
    grep -q '^connected (mode ' "$work/out" || fail "$arch" "the $kind example built from the zip did not connect"
  done
  run 2 "$work/run-static/quorva_example.exe"
  grep -q -- '--stun' "$work/err" && grep -q 'VARRO_SIM_SERVICE=CLOUD_URL' "$work/err" ||
    fail "$arch" "the example's usage line does not say it needs --stun and VARRO_SIM_SERVICE"
  echo "Windows zip ($arch) under Wine: the example built from the zip, shared and static, connects; its usage line says what the simulator needs"

  local cli="$top/bin/quorva.exe" pw
  printf 'alice-pass\n' >"$work/password"
  pw="$(win "$work/password")"
  run 0 "$cli" --cloud "$cloud" --user alice --password-file "$pw" device rename alice-cam-2 "Кухня ü"
  python3 - "$cloud" <<'PY' || fail "$arch" "the cloud does not hold the new name in UTF-8"
import json, sys, urllib.request
state = json.load(urllib.request.urlopen(sys.argv[1] + "/_sim/state", timeout=10))
names = [d.get("displayName") for d in state["devices"] if d.get("name") == "alice-cam-2"]
sys.exit(0 if names == ["Кухня ü"] else "alice-cam-2 is named %r" % names)
PY
  run 0 "$cli" --cloud "$cloud" --user alice --password-file "$pw" devices
  grep -qF 'Кухня ü' "$work/out" || fail "$arch" "quorva.exe devices does not write the name in UTF-8"
  mkdir -p "$work/Профиль ü"
  wine reg add 'HKCU\Volatile Environment' /v APPDATA /d "$(win "$work/Профиль ü")" /f >/dev/null 2>&1
  run 0 "$cli" config set user Jürgen
  tr -d '\r' <"$work/Профиль ü/quorva/config" | grep -x 'user = Jürgen' >/dev/null || fail "$arch" "the profile in %APPDATA% outside the code page does not hold Jürgen in UTF-8"
  run 0 "$cli" config get user
  tr -d '\r' <"$work/out" | grep -x 'Jürgen' >/dev/null || fail "$arch" "quorva.exe config get user does not give Jürgen back"
  run 0 "$cli" --log-dir "$(win "$work/Журнал ü")" --cloud "$cloud" --user alice --password-file "$pw" devices
  ls "$work/Журнал ü"/*.log >/dev/null 2>&1 || fail "$arch" "no log in the --log-dir folder outside the code page"
  echo "Windows zip ($arch) under Wine: quorva.exe's arguments, output, profile folder and log folder in UTF-8"

  sim "$work/tls" --tls --tls-name localhost
  local https ca
  https="$(sed -n 's/^listening on //p' "$work/tls.out")"
  ca="$(sed -n 's/^ca file //p' "$work/tls.out")"
  case "$https" in https://localhost:*) ;; *) fail "$arch" "quorva-cloudsim --tls-name localhost listens on $https" ;; esac
  QUORVA_CA_FILE="$(win "$ca")" run 0 "$cli" --cloud "$https" --user alice --password-file "$pw" devices
  grep -q alice-nvr-1 "$work/out" || fail "$arch" "quorva.exe does not list the devices over https"
  mkdir -p "$work/Сертификат ü" && cp "$ca" "$work/Сертификат ü/ca.pem"
  run 0 "$cli" --ca-file "$(win "$work/Сертификат ü/ca.pem")" --cloud "$https" --user alice --password-file "$pw" devices
  local port="${https##*:}"
  run 1 "$cli" --ca-file "$(win "$ca")" --cloud "https://127.0.0.1:$port" --user alice --password-file "$pw" devices
  grep -q 'certificate for other names' "$work/err" && ! grep -q 'not trusted' "$work/err" ||
    { cat "$work/err" >&2; fail "$arch" "a failed name check is not told as such"; }
  QUORVA_CA_FILE= run 1 "$cli" --cloud "$https" --user alice --password-file "$pw" devices
  grep -q 'not trusted here (see --ca-file)' "$work/err" || { cat "$work/err" >&2; fail "$arch" "an unknown CA is not told as such"; }
  QUORVA_CA_FILE="$(win "$ca")" QUORVA_CA_PATH='C:\certs' run 0 "$cli" --log-dir "$(win "$work/ca-path-log")" \
    --cloud "$https" --user alice --password-file "$pw" devices
  grep -q '\[WAR\].*QUORVA_CA_PATH names a CA folder, which this libcurl.s TLS (Schannel on Windows) does not support' \
    "$work/ca-path-log"/*.log || fail "$arch" "QUORVA_CA_PATH is not reported as unsupported"
  echo "Windows zip ($arch) under Wine: https://localhost with QUORVA_CA_FILE and a CA file outside the code page; the name check and an unknown CA told apart; QUORVA_CA_PATH reported"
}
if [ "${1:-}" = __wine ]; then
  wine_checks "${@:2}"
  exit 0
fi

arch="${1:-}"
case "$arch" in
  x64) triple=x86_64-w64-mingw32 system=win64 ;;
  x86) triple=i686-w64-mingw32 system=win32 ;;
  *) echo "usage: $0 x64|x86 [build folder] [quorva-cloudsim]" >&2; exit 2 ;;
esac
build="$(realpath -m "${2:-$root/build-win-$arch}")"
cloudsim="${3-$root/build/tools/cloudsim/quorva-cloudsim}"
version="$(sed -n 's/^project(quorvasdk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="quorvasdk-$version-$system"
work="$(mktemp -d /tmp/quorva-zip-check.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "Windows zip ($arch): $*" >&2; exit 1; }
ok() { echo "Windows zip ($arch): $*"; }

mkdir "$work/sdk" "$work/debug"
unzip -q "$build/sdk/$name.zip" -d "$work/sdk"
unzip -q "$build/sdk/$name-debug.zip" -d "$work/debug"
top="$work/sdk/$name"
[ -d "$top" ] && [ -d "$work/debug/$name/bin" ] || fail "the zips' top folder is not $name"

# --- Layout, notices, links, no build folder ---------------------------------------------
for f in README.md LICENSE THIRD-PARTY-NOTICES.txt include/QuorvaSDK.h lib/quorvasdk.def lib/quorvasdk.lib \
  lib/libquorvasdk.dll.a lib/libquorvasdk.a lib/libvarroclient.a lib/libvarro.a lib/libpellix.a lib/libcurl.a \
  lib/libcjson.a lib/cmake/QuorvaSDK/QuorvaSDKConfig.cmake lib/pkgconfig/quorvasdk.pc \
  lib/pkgconfig/quorvasdk-static.pc bin/quorvasdk.dll bin/varro.dll bin/varroclient.dll bin/pellix.dll \
  bin/quorva.exe bin/quorva_example.exe examples/CMakeLists.txt examples/quorva_example.c docs/quorva.md; do
  [ -f "$top/$f" ] || fail "no $f"
done
grep -q 'Windows 8' "$top/README.md" || fail "README.md does not name the minimum Windows version"
notices="$top/THIRD-PARTY-NOTICES.txt"
for section in '== libcurl [0-9][0-9.]* (Debian source package curl-' '== cJSON [0-9][0-9.]* (Debian source package cjson-' \
  '== The mingw-w64 runtime and winpthreads [0-9]' "== GCC's runtime: libstdc++, libgcc [0-9]"; do
  grep -q "^$section" "$notices" || fail "THIRD-PARTY-NOTICES.txt has no section \"$section\""
done
for text in 'COPYRIGHT AND PERMISSION NOTICE' 'Permission is hereby granted, free of charge' 'License: ZPL-2.1' \
  'GCC RUNTIME LIBRARY EXCEPTION'; do
  grep -q "$text" "$notices" || fail "THIRD-PARTY-NOTICES.txt lacks a licence text (\"$text\")"
done
# Links outside code: relative ones must name a file of the zip.
while IFS= read -r md; do
  while IFS= read -r link; do
    case "$link" in http://* | https://* | mailto:* | '#'*) continue ;; esac
    [ -e "$(dirname "$md")/${link%%#*}" ] || fail "${md#"$top"/} links $link, which the zip does not hold"
  done < <(awk '/^```/ { code = !code; next } !code' "$md" | sed 's/`[^`]*`//g' | grep -o '](\([^)]*\))' |
    sed 's/^](\(.*\))$/\1/')
done < <(find "$top" -name '*.md')
for folder in "$root" "$build"; do
  if grep -rlF --binary-files=text "$folder" "$top"; then fail "the files above name the build's folder $folder"; fi
done
ok "layout, notices of libcurl, cJSON, mingw-w64 and GCC's runtime, links resolving inside the zip, no build folder named"

# --- PE headers, version resources, PDBs ---------------------------------------------------
guid_of_binary() {
  local b
  read -r -a b < <(llvm-readobj --coff-debug-directory "$1" | sed -n 's/.*PDBGUID: (\(.*\))/\1/p')
  [ "${#b[@]}" -eq 16 ] || return 1
  echo "{${b[3]}${b[2]}${b[1]}${b[0]}-${b[5]}${b[4]}-${b[7]}${b[6]}-${b[8]}${b[9]}-${b[10]}${b[11]}${b[12]}${b[13]}${b[14]}${b[15]}}"
}
for f in "$top"/bin/*.dll "$top"/bin/*.exe; do
  base="$(basename "$f")"
  "$triple-objdump" -p "$f" >"$work/pe"
  for field in MajorOSystemVersion:6 MinorOSystemVersion:2 MajorSubsystemVersion:6 MinorSubsystemVersion:2; do
    grep -q "^${field%%:*}[[:space:]]*${field##*:}$" "$work/pe" || fail "$base: ${field%%:*} is not ${field##*:} (Windows 8)"
  done
  "$triple-windres" -i "$f" -J coff -O rc >"$work/rc" 2>/dev/null || fail "$base has no resources"
  for value in "\"OriginalFilename\", \"$base\"" "\"ProductVersion\", \"$version\"" '"LegalCopyright", "Copyright ' \
    '"CompanyName", "Quorva"' '"FileVersion", "[0-9]'; do
    grep -q "VALUE $value" "$work/rc" || fail "$base: its version resource has no $value"
  done
  pdb="$work/debug/$name/bin/${base%.*}.pdb"
  [ -f "$pdb" ] || fail "the debug zip has no bin/${base%.*}.pdb"
  llvm-readobj --coff-debug-directory "$f" | grep "PDBFileName: ${base%.*}.pdb$" >/dev/null ||
    fail "$base does not name ${base%.*}.pdb (without a folder)"
  want="$(llvm-pdbutil dump -summary "$pdb" | sed -n 's/^ *GUID: //p')"
  [ -n "$want" ] && [ "$(guid_of_binary "$f")" = "$want" ] || fail "$base and ${base%.*}.pdb do not match ($want)"
done
grep -q '"FileVersion", "'"$version"'"' <("$triple-windres" -i "$top/bin/quorvasdk.dll" -J coff -O rc) ||
  fail "quorvasdk.dll's file version is not $version"
llvm-pdbutil dump -files "$work/debug/$name/bin/quorvasdk.pdb" | grep -F 'C:\quorvasdk-src\src\QuorvaSDK\QuorvaSDK_Frame.cpp' >/dev/null ||
  fail "quorvasdk.pdb does not name the sources under C:\\quorvasdk-src"
ok "Windows 8 PE headers, version resources and matching PDBs of $(ls "$top"/bin | tr '\n' ' ')"

# --- The CMake package, pkg-config, QUORVA_STATIC ------------------------------------------
# A developer's own MinGW toolchain: GCC, the target's root and the unpacked zip.
cat >"$work/mingw.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple "$top")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
EOF
imports() { "$triple-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u; }
for kind in shared static; do
  static=OFF
  [ "$kind" = static ] && static=ON
  cmake -S "$top/examples" -B "$work/example-$kind" -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$top" -DQUORVA_EXAMPLE_STATIC=$static >"$work/cmake.out" 2>&1 ||
    { cat "$work/cmake.out" >&2; fail "the example's CMake project does not configure against the zip ($kind)"; }
  cmake --build "$work/example-$kind" >"$work/cmake.out" 2>&1 ||
    { cat "$work/cmake.out" >&2; fail "the example does not build against the zip ($kind)"; }
  if grep -E 'duplicate section|warning' "$work/cmake.out"; then fail "the example's $kind build warns as above"; fi
done
imports "$work/example-shared/quorva_example.exe" | grep -x quorvasdk.dll >/dev/null || fail "the shared example does not import quorvasdk.dll"
if imports "$work/example-static/quorva_example.exe" | grep -E '^(quorvasdk|varro|varroclient|pellix|lib.*)\.dll$'; then
  fail "the static example imports the DLLs above"
fi
export PKG_CONFIG_LIBDIR="$top/lib/pkgconfig"
# shellcheck disable=SC2046
"$triple-gcc-posix" -static "$top/examples/quorva_example.c" $(pkg-config --cflags --libs quorvasdk-static) \
  -o "$work/example-pc.exe" 2>"$work/pc.err" || { cat "$work/pc.err" >&2; fail "the example does not link with pkg-config quorvasdk-static"; }
[ ! -s "$work/pc.err" ] || { cat "$work/pc.err" >&2; fail "the static link with pkg-config warns as above"; }
# shellcheck disable=SC2046
"$triple-gcc-posix" "$top/examples/quorva_example.c" $(pkg-config --cflags --libs quorvasdk) -o "$work/example-pc-dll.exe" ||
  fail "the example does not link with pkg-config quorvasdk"
unset PKG_CONFIG_LIBDIR
if "$triple-gcc-posix" -DQUORVA_STATIC -I "$top/include" "$top/examples/quorva_example.c" -L "$top/lib" -lquorvasdk \
  -o "$work/wrong.exe" 2>"$work/wrong.err"; then
  fail "QUORVA_STATIC linked against the DLL's import library without a word"
fi
grep -q 'QUORVA_STATIC_requires_libquorvasdk_a' "$work/wrong.err" || { cat "$work/wrong.err" >&2; fail "QUORVA_STATIC's link error does not say why"; }
ok "the example built against the zip alone: CMake shared and static (no DLL), pkg-config both; QUORVA_STATIC with the import library a link error"

# --- Under Wine, against quorva-cloudsim ---------------------------------------------------
if [ -z "$cloudsim" ] || [ ! -x "$cloudsim" ]; then
  echo "Windows zip ($arch): no quorva-cloudsim ($cloudsim): the checks under Wine are skipped" >&2
else
  mkdir "$work/run-shared" "$work/run-static"
  cp "$work/example-shared/quorva_example.exe" "$top"/bin/*.dll "$work/run-shared/"
  cp "$work/example-static/quorva_example.exe" "$work/run-static/"
  if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX="$work/wineprefix"
    [ "$arch" = x86 ] && export WINEARCH=win32
  fi
  export WINEDEBUG=-all LC_ALL=C.UTF-8
  netns=(unshare -n)
  [ "$(id -u)" -ne 0 ] && netns=(unshare -rn)
  "${netns[@]}" bash -euo pipefail "$root/scripts/check-windows-zip.sh" __wine "$arch" "$top" "$cloudsim" "$work" ||
    fail "the checks under Wine failed"
fi

# --- The build script after a failed fetch -------------------------------------------------
# Offline the archive's sources cannot be fetched; apt gives up at once.
printf 'Acquire::Retries "0";\n' >"$work/apt.conf"
for run in first second; do
  rc=0
  APT_CONFIG="$work/apt.conf" unshare -n "$root/scripts/build-windows.sh" "$arch" "$work/fetch" >"$work/fetch.out" 2>&1 || rc=$?
  [ "$rc" -ne 0 ] || fail "scripts/build-windows.sh succeeded without the network ($run run)"
  grep -q '^apt-get source curl failed: nothing kept' "$work/fetch.out" ||
    { tail -n 20 "$work/fetch.out" >&2; fail "the $run run after a failed fetch does not fail at the fetch"; }
  if grep -q 'does not appear to contain CMakeLists.txt' "$work/fetch.out"; then fail "the $run run built an empty source folder"; fi
  [ -z "$(find "$work/fetch" -name .unpacked)" ] && [ -z "$(find "$work/fetch/deps/src" -mindepth 1 -maxdepth 1 2>/dev/null)" ] ||
    fail "a failed fetch left a source folder behind ($run run)"
done
ok "scripts/build-windows.sh fails at a failed fetch, keeps nothing and fails the same way when run again"
