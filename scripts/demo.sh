#!/usr/bin/env bash
# Installs what is missing, builds the SDK and runs the demo host program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)" --target quorva_demo
cd "$root/build" && ./demo/quorva_demo
