#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzz targets (clang), the torture
# runner (unshare, ip), the Python wheel and its type check (python3-build, python3-wheel,
# python3-venv, mypy, lintian), quorva's line editing (libedit) and its manual page (man-db,
# groff, gzip) and the demo need, if any is missing. With "bench", also nginx for
# bench/run.sh.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libcurl4-openssl-dev libssl-dev libcjson-dev libgtest-dev libbenchmark-dev libcpp-httplib-dev coturn
      doxygen abigail-tools dpkg-dev file python3 python3-pytest python3-setuptools python3-pip
      python3-build python3-wheel python3-venv mypy lintian
      clang libclang-rt-14-dev clang-format-14 iproute2 util-linux libedit-dev man-db groff-base gzip)
[ "${1:-}" = "bench" ] && pkgs+=(nginx)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
