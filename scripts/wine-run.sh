#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet: the Windows build's
# CMAKE_CROSSCOMPILING_EMULATOR (ctest, test discovery). The caller chooses WINEPREFIX
# (scripts/test-windows.sh makes a fresh one per run).
export WINEDEBUG="${WINEDEBUG:--all}"
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
