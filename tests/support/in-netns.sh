#!/usr/bin/env bash
# Runs a command in a private network namespace (loopback up) when `unshare -n` or, without
# privileges, `unshare -rn` may; otherwise as it is.
#   in-netns.sh COMMAND [ARGUMENTS]
set -euo pipefail
if [ -z "${QUORVA_IN_NETNS:-}" ]; then
  for ns in "unshare -n" "unshare -rn"; do
    if $ns true 2>/dev/null; then
      exec env QUORVA_IN_NETNS=1 $ns bash -c 'ip link set lo up 2>/dev/null; exec "$0" "$@"' "$@"
    fi
  done
fi
exec "$@"
