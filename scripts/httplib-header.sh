#!/usr/bin/env bash
# Unpacks Debian's cpp-httplib source (apt-get source) into DIR once and prints the folder
# of its header-only httplib.h, for builds that cannot link Debian's compiled cpp-httplib
# (other architectures, 64-bit time_t on 32-bit, libc++): QUORVA_HTTPLIB_HEADER_DIR. The
# folder is DIR/httplib, a link to the unpacked version, the path the presets name.
#   scripts/httplib-header.sh DIR
set -euo pipefail
dir="${1:?usage: scripts/httplib-header.sh DIR}"
found=$(find "$dir" -maxdepth 2 -name httplib.h -path '*/cpp-httplib-*' 2>/dev/null | head -n 1 || true)
if [ -z "$found" ]; then
  mkdir -p "$dir"
  "$(dirname "$0")/deb-src.sh"
  (cd "$dir" && apt-get source -qq cpp-httplib >&2)
  found=$(find "$dir" -maxdepth 2 -name httplib.h -path '*/cpp-httplib-*' | head -n 1)
fi
[ -n "$found" ] || { echo "httplib-header: no httplib.h in Debian's cpp-httplib source" >&2; exit 1; }
ln -sfn "$(basename "$(dirname "$found")")" "$dir/httplib"
echo "$dir/httplib"
