#!/usr/bin/env bash
# Runs the quorva CLI tests (pytest) in a private network namespace when it may, so the
# simulator's STUN port and the tunnel's local ports never meet a test running beside them.
#   run_cli_tests.sh [pytest arguments]   (QUORVA, QUORVA_CLOUDSIM, QUORVA_FIXTURE set by ctest)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# No plugin of an installed quorvasdk package comes in through its entry point.
export PYTEST_DISABLE_PLUGIN_AUTOLOAD=1
# A test stuck past its bounds dumps every thread's stack, so a hang shows where it waits.
exec "$here/../support/in-netns.sh" /usr/bin/python3 -m pytest -q -p no:cacheprovider -o faulthandler_timeout=90 \
  "$here" "$@"
