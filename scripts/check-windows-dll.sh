#!/usr/bin/env bash
# Checks a Windows install tree (scripts/build-windows.sh): quorvasdk.dll exports exactly the
# names and ordinals of src/QuorvaSDK/quorvasdk.def, carries the header's version, and
# imports nothing but Windows' own DLLs and the stand-ins beside it.
#   scripts/check-windows-dll.sh <install tree> x64|x86
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="$1"
case "${2:-x64}" in
  x64) objdump=x86_64-w64-mingw32-objdump ;;
  x86) objdump=i686-w64-mingw32-objdump ;;
  *) echo "usage: $0 <install tree> x64|x86" >&2; exit 2 ;;
esac
dll="$tree/bin/quorvasdk.dll"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$objdump" -p "$dll" >"$tmp/dump"

# "NAME @N" lines of the .def against the export table's, ordinal = index + base.
sed -n 's/^ *\(QUORVA_[A-Za-z0-9_]*\) *@\([0-9]*\).*/\1 \2/p' "$root/src/QuorvaSDK/quorvasdk.def" | sort >"$tmp/want"
base="$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)/\1/p' "$tmp/dump")"
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$tmp/dump" |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\2 \1/p' |
  awk -v base="$base" '{ print $1, $2 + base }' | sort >"$tmp/got"
if ! diff -u "$tmp/want" "$tmp/got"; then
  echo "quorvasdk.dll: exports differ from quorvasdk.def (- wanted, + found)" >&2
  exit 1
fi
[ "$(wc -l <"$tmp/want")" -eq 79 ] || { echo "quorvasdk.def no longer lists 79 functions" >&2; exit 1; }
grep -q "^Name[[:space:]].* quorvasdk.dll$" "$tmp/dump" || { echo "export table is not named quorvasdk.dll" >&2; exit 1; }

# Imports: the stand-ins, and system DLLs only (no MinGW runtime DLL to ship).
for f in quorvasdk varro varroclient pellix; do
  [ -f "$tree/bin/$f.dll" ] || { echo "missing bin/$f.dll" >&2; exit 1; }
  "$objdump" -p "$tree/bin/$f.dll" | sed -n 's/^[[:space:]]*DLL Name: //p'
done | sort -u >"$tmp/imports"
if grep -Evi '^(varro|varroclient|pellix|kernel32|advapi32|bcrypt|crypt32|msvcrt|ws2_32|user32|api-ms-win-[a-z0-9-]*)\.dll$' \
  "$tmp/imports"; then
  echo "unexpected DLL imports above" >&2
  exit 1
fi

# The version resource states the header's version (UTF-16 in the resource section).
version="$(sed -n 's/^#define QUORVA_VERSION_STR "\(.*\)"$/\1/p' "$root/include/QuorvaSDK.h")"
wide="$(printf '%s' "$version" | sed 's/./&\x00/g' | od -An -tx1 | tr -d ' \n')"
od -An -tx1 "$dll" | tr -d ' \n' | grep -q "$wide" || { echo "no version resource $version" >&2; exit 1; }
for f in libquorvasdk.dll.a quorvasdk.lib; do
  [ -f "$tree/lib/$f" ] || { echo "missing lib/$f" >&2; exit 1; }
done
[ -f "$tree/include/QuorvaSDK.h" ] || { echo "missing include/QuorvaSDK.h" >&2; exit 1; }
echo "quorvasdk.dll: 79 exports with their ordinals, imports and version $version as expected"
