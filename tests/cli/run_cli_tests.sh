#!/usr/bin/env bash
# Runs the quorva CLI tests (pytest) in a private network namespace when it may, so the
# simulator's STUN port and the tunnel's local ports never meet a test running beside them.
#   run_cli_tests.sh [pytest arguments]   (QUORVA, QUORVA_CLOUDSIM, QUORVA_FIXTURE set by ctest)
set -euo pipefail
if [ -z "${QUORVA_CLI_NETNS:-}" ]; then
  for ns in "unshare -n" "unshare -rn"; do
    if $ns true 2>/dev/null; then
      exec env QUORVA_CLI_NETNS=1 $ns bash -c 'ip link set lo up 2>/dev/null; exec "$0" "$@"' "$0" "$@"
    fi
  done
fi
exec /usr/bin/python3 -m pytest -q -p no:cacheprovider "$(dirname "$0")" "$@"
