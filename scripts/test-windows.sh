#!/usr/bin/env bash
# Builds the SDK for Windows (scripts/build-windows.sh), checks the DLL's exports, imports and
# version (scripts/check-windows-dll.sh), then runs its ctest suite (the test preset
# win-ARCH: 120 s a test, the output of failures) under Wine in a network namespace of its
# own (only loopback, so the fixed test ports meet no one else), with a fresh Wine prefix,
# headless. Then the C example, built for Windows, walks login, devices,
# NAT information, a relay connection and logout against quorva-cloudsim running on Linux
# (from the Linux build in $QUORVA_LINUX_BUILD, default build/; skipped when it is missing),
# and quorva.exe lists the devices there.
# Extra arguments go to ctest.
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
# Not yet under Wine (they run on Linux), for what their fixtures do, not for the library:
# three leave the log open in a subfolder that the teardown then removes (Windows keeps the
# file listed while delete-pending, and the removal never ends under Wine); the others write
# their files in text mode (CRLF), remove a folder holding the open log (Windows refuses), or
# read the log without the null-pointer spelling of the log capture.
skip='^(LogTest\.SetLogPathWithoutParentFailsWithSystemCode|LogTestNoWriter\.FailedFolderIsRememberedForTheWriter|LogTest\.SetLogToFileKeepsLevelAndFolderWhenSizesAreRefused'
skip+='|LogTest\.NullPathIsRejectedWithoutChangingTheThreshold|LogTest\.VanishedFileAndFolderAreRecreated'
skip+='|FileRotatorTest\.(TakenSlotsAreSkippedUntilTheWrap|VanishedFileIsRecreatedWithItsFolder|FileReplacedUnderItsNameGetsTheNextLines)'
# Slow under Wine: the calls racing QUORVA_Cleanup take about 14 s alone there, past the
# 120 s limit beside seven other Wine processes; run it alone with -R CleanupRaceTest.
skip+='|CleanupRaceTest\.CallsOverlappingCleanupEndOnTheirObjectOrFailWithADocumentedCode)$'

cloudsim="${QUORVA_LINUX_BUILD:-$root/build}/tools/cloudsim/quorva-cloudsim"
[ -x "$cloudsim" ] || { echo "no $cloudsim: the example walk is skipped" >&2; cloudsim=""; }
# One wineserver for the whole run (-p keeps it between the test processes).
unshare -rn bash -euo pipefail -c '
  ip link set lo up
  wineserver -p
  # The prefix and its background processes, started apart from ctest'"'"'s output pipes (a
  # test discovery would otherwise wait for them to end).
  wineboot -i >/dev/null 2>&1
  rc=0
  (cd "$2" && ctest --preset "win-$5" -j "$1" -E "$4" "${@:6}") || rc=$?
  if [ "$rc" -eq 0 ] && [ -n "$3" ]; then
    "$2/scripts/example-windows.sh" "$3" "$0/stage/bin/quorva_example.exe" "$0/stage/bin/quorva.exe" || rc=$?
  fi
  wineserver -k || true
  exit "$rc"
' "$build" "$tjobs" "$root" "$cloudsim" "$skip" "$arch" "$@"
# The zips as a Windows developer gets them (scripts/check-windows-zip.sh).
"$root/scripts/check-windows-zip.sh" "$arch" "$build" "$cloudsim"
