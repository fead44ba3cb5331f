#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet: the Windows build's
# CMAKE_CROSSCOMPILING_EMULATOR (ctest, test discovery). The caller chooses WINEPREFIX
# (scripts/test-windows.sh makes a fresh one per run).
# On a loaded machine Wine now and then fails to start the program at all ("Application could
# not be started ... ShellExecuteEx failed"); the program never ran then, so it is started
# again, at most three times. Its output is passed on once it ends.
export WINEDEBUG="${WINEDEBUG:--all}"
unset DISPLAY WAYLAND_DISPLAY
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  rc=0
  wine "$@" >"$out" 2>"$err" || rc=$?
  if [ "$rc" -ne 0 ] && [ "$attempt" -lt 3 ] && grep -q 'ShellExecuteEx failed' "$out" "$err"; then
    echo "wine-run: Wine could not start $1 (attempt $attempt), starting it again" >&2
    sleep 1
    continue
  fi
  break
done
cat "$out"
cat "$err" >&2
exit "$rc"
