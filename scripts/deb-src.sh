#!/usr/bin/env bash
# Makes Debian's source packages reachable to `apt-get source`: adds deb-src entries for the
# archive the machine already uses, once, and refreshes the lists. Used by the builds that
# compile a dependency from Debian's own source (header-only cpp-httplib, the Windows
# dependencies).
set -euo pipefail
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
# A source package the archive always has: when apt can print its URIs, nothing is missing.
if apt-get source --print-uris -qq cjson 2>/dev/null | grep -q '\.dsc'; then
  exit 0
fi
src_list=/etc/apt/sources.list.d/quorva-debian-src.sources
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo_cmd tee "$src_list" >/dev/null
else
  grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo_cmd tee "${src_list%.sources}.list" >/dev/null
fi
$sudo_cmd apt-get -o DPkg::Lock::Timeout=900 update -qq >&2
