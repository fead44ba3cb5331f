#!/usr/bin/env bash
# Builds the SDK for Windows (scripts/build-windows.sh), checks the DLL's exports, imports and
# version (scripts/check-windows-dll.sh), then runs its ctest suite under Wine in a network
# namespace of its own (only loopback, so the fixed test ports meet no one else), with a
# fresh Wine prefix, headless. Extra arguments go to ctest.
#   scripts/test-windows.sh x64|x86 [ctest arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arch="${1:-}"
case "$arch" in
  x64 | x86) shift ;;
  *) echo "usage: $0 x64|x86 [ctest arguments]" >&2; exit 2 ;;
esac
build="$root/build-win-$arch"
stage="$("$root/scripts/build-windows.sh" "$arch" "$build" | tail -n1)"
"$root/scripts/check-windows-dll.sh" "$stage" "$arch"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
[ "$arch" = x86 ] && export WINEARCH=win32
rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
tjobs="${QUORVA_TEST_JOBS:-8}"
# One wineserver for the whole run (-p keeps it between the test processes).
unshare -rn bash -euo pipefail -c '
  ip link set lo up
  wineserver -p
  # The prefix and its background processes, started apart from ctest'"'"'s output pipes (a
  # test discovery would otherwise wait for them to end).
  wineboot -i >/dev/null 2>&1
  rc=0
  ctest --test-dir "$0/sdk" -j "$1" --output-on-failure "${@:2}" || rc=$?
  wineserver -k || true
  exit "$rc"
' "$build" "$tjobs" "$@"
