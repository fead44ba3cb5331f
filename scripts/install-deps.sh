#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzz targets (clang), the torture
# runner (unshare, ip), the Python wheel and its type check, quorva's line editing and manual
# page, the package checks, the simulator's media and console tests and the demo need, if any
# is missing. With "bench", also nginx for bench/run.sh; with "i686" or "aarch64", the cross
# compiler (and qemu-user) and the dependencies as that architecture's multiarch packages;
# with "libc++", LLVM's C++ library and the GoogleTest sources (scripts/test-cross.sh).
# Quiet: one line says what is installed and why; apt's full output goes to the log it names
# ($QUORVA_APT_LOG, default build/apt-install.log) and is shown only when apt fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# One entry per purpose, "purpose: packages"; add a package to the entry it serves.
needs=(
  "the build: cmake g++ make pkg-config libcurl4-openssl-dev libssl-dev libcjson-dev"
  "the tests: libgtest-dev libcpp-httplib-dev coturn python3 python3-pytest python3-setuptools python3-pip"
  "the Python wheel and its type check: python3-build python3-wheel python3-venv mypy"
  "quorva's line editing and manual page: libedit-dev man-db groff-base gzip"
  "the benchmarks: libbenchmark-dev"
  "the fuzz targets: clang libclang-rt-14-dev"
  "the format check: clang-format-14"
  "the torture runner and the demo's network namespace: iproute2 util-linux"
  "the install and package checks: doxygen abigail-tools dpkg-dev file lintian"
  "the Windows record layouts' compile check: gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix"
  "the simulator driven as a host drives it (scripts/check-cloudsim.sh): curl"
  "the tests through real NATs and slow, lossy links (tests/netns): nftables vde-switch vde-wirefilter nginx coturn"
  "the simulator's media and its console in a browser (tests/console): ffmpeg fonts-dejavu-core nginx libnginx-mod-rtmp chromium chromium-driver python3-selenium"
)
foreign=""
case "${1:-}" in
  bench) needs+=("bench/run.sh: nginx") ;;
  i686) foreign=i386 needs+=("the i686 cross build: g++-i686-linux-gnu") ;;
  aarch64) foreign=arm64 needs+=("the arm64 cross build: g++-aarch64-linux-gnu qemu-user") ;;
  libc++) needs+=("the libc++ build: libc++-14-dev libc++abi-14-dev googletest") ;;
esac
if [ -n "$foreign" ]; then
  needs+=("the $foreign libraries: $(printf "%s:$foreign " libstdc++6 libcurl4-openssl-dev libssl-dev libcjson-dev \
    libgtest-dev libedit-dev)")
fi

# Installed for this machine's architecture, or for the one a name ends in ("libssl-dev:i386").
arch=$(dpkg --print-architecture)
installed() {
  local want="$arch"
  [[ "$1" == *:* ]] && want="${1##*:}"
  dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$1" 2>/dev/null | grep -qE "^($want|all) installed$"
}
missing=()
why=()
for need in "${needs[@]}"; do
  purpose="${need%%:*}"
  read -r -a pkgs <<< "${need#*:}"
  found=0
  for p in "${pkgs[@]}"; do
    if ! installed "$p"; then
      missing+=("$p")
      found=1
    fi
  done
  [ "$found" = 1 ] && why+=("$purpose")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log="${QUORVA_APT_LOG:-$root/build/apt-install.log}"
mkdir -p "$(dirname "$log")"
reasons=$(printf '%s, ' "${why[@]}")
echo "Installing ${#missing[@]} Debian packages for ${reasons%, } (${missing[*]}); a few minutes the first time, apt's log in $log"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_opts=(-o DPkg::Lock::Timeout=900)
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  "${sudo_cmd[@]}" dpkg --add-architecture "$foreign"
fi
if ! { "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update &&
       DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install -y "${missing[@]}"
     } > "$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "install-deps: apt failed; its whole output is in $log" >&2
  exit 1
fi
