#!/usr/bin/env bash
# Installs the Debian packages one or more purposes need, if any is missing:
#   demo        scripts/demo.sh: the library, quorva and quorva-cloudsim, the network namespace
#   build       the library and its programs (every purpose that builds includes it)
#   tests       the native ctest suites (GoogleTest, coturn, pytest, the wheel, the console in
#               a browser, the Windows record layouts' compile check) and the torture runner
#   bench       the benchmarks, built and run (bench/run.sh)
#   python      the Python package's type check (mypy)
#   packages    the install and package checks (scripts/check-install.sh, check-cloudsim.sh)
#   format      the format check (scripts/format.sh)
#   fuzz        the libFuzzer targets (clang)
#   i686 aarch64 libc++   the cross and libc++ builds (scripts/test-cross.sh)
#   win-x64 win-x86       the Windows builds and Wine (scripts/build-windows.sh)
# Without a purpose: tests, what building by hand and running ctest take. --list prints each
# purpose's packages. scripts/test.sh installs each stage's own at the start of the stage.
# Quiet: one line says what is installed and why; apt's full output goes to the log it names
# ($QUORVA_APT_LOG, default build/apt-install.log) and is shown only when apt fails.
#   scripts/install-deps.sh [--list] [PURPOSE...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# One entry per need, "purposes | what for | packages"; add a package to the entry it serves.
# A name ending in :ARCH is that architecture's multiarch package.
foreign_libs() { printf "%s:$1 " libstdc++6 libcurl4-openssl-dev libssl-dev libcjson-dev libgtest-dev libedit-dev zlib1g-dev; }
needs=(
  "build demo tests bench python packages fuzz i686 aarch64 libc++ win-x64 win-x86 | the build | cmake g++ make pkg-config libcurl4-openssl-dev libssl-dev libcjson-dev gzip"
  "demo win-x64 win-x86 | the network namespaces | iproute2 util-linux"
  "tests i686 aarch64 libc++ | the tests' servers and runners | iproute2 util-linux coturn python3 python3-pytest man-db groff-base"
  "tests | the native tests (zlib: HttpTest compresses its own replies) | libgtest-dev libcpp-httplib-dev libedit-dev zlib1g-dev"
  "tests python | the Python wheel and its install tests | python3-setuptools python3-pip python3-build python3-wheel python3-venv"
  "tests libc++ | the simulator's media and its console in a browser (tests/console) | ffmpeg fonts-dejavu-core nginx libnginx-mod-rtmp chromium chromium-driver python3-selenium"
  "tests | the Windows record layouts' compile check | gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix"
  "tests bench | the benchmarks | libbenchmark-dev"
  "bench | bench/run.sh | nginx"
  "python | the Python type check | mypy"
  "packages | the install and package checks | doxygen abigail-tools dpkg-dev file lintian curl libgtest-dev"
  "format | the format check | clang-format-14"
  "fuzz libc++ | clang | clang libclang-rt-14-dev"
  "i686 aarch64 libc++ | the ABI check and Debian's source packages | abigail-tools dpkg-dev"
  "i686 | the i686 cross build | g++-i686-linux-gnu $(foreign_libs i386)"
  "aarch64 | the arm64 cross build | g++-aarch64-linux-gnu qemu-user $(foreign_libs arm64)"
  "libc++ | the libc++ build | libc++-14-dev libc++abi-14-dev googletest"
  "win-x64 win-x86 | the Windows builds' sources, compilers (clang, lld over mingw-w64) and tests | dpkg-dev googletest wine clang lld llvm unzip"
  "win-x64 | the Windows x64 build | g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64"
  "win-x86 | the Windows x86 build | g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686"
  "tests | quorva's completion scripts, run in their shells by tests/cli | zsh fish"
  "tests | the tests through real NATs and slow, lossy links (tests/netns) | nftables vde-switch vde-wirefilter nginx coturn"
)
purposes="build demo tests bench python packages format fuzz i686 aarch64 libc++ win-x64 win-x86"
# entry_field ENTRY N: the Nth "|"-separated field, trimmed.
entry_field() { awk -F'|' -v n="$2" '{ gsub(/^ +| +$/, "", $n); print $n }' <<< "$1"; }
# serves ENTRY PURPOSE...: whether the entry serves any of the purposes.
serves() {
  local entry="$1" p
  shift
  for p in $(entry_field "$entry" 1); do
    [[ " $* " == *" $p "* ]] && return 0
  done
  return 1
}

list=0
wanted=()
for arg in "$@"; do
  case "$arg" in
    --list) list=1 ;;
    *)
      [[ " $purposes " == *" $arg "* ]] || { echo "usage: scripts/install-deps.sh [--list] [PURPOSE...]; purposes: $purposes" >&2; exit 2; }
      wanted+=("$arg") ;;
  esac
done
if [ "$list" = 1 ]; then
  [ ${#wanted[@]} -gt 0 ] || read -r -a wanted <<< "$purposes"
  for p in "${wanted[@]}"; do
    line=""
    for need in "${needs[@]}"; do
      serves "$need" "$p" && line+=" $(entry_field "$need" 3)"
    done
    printf '%-9s%s\n' "$p" "$(tr ' ' '\n' <<< "$line" | awk 'NF && !seen[$0]++ { printf " %s", $0 }')"
  done
  exit 0
fi
[ ${#wanted[@]} -gt 0 ] || wanted=(tests)

# Installed for this machine's architecture, or for the one a name ends in ("libssl-dev:i386").
arch=$(dpkg --print-architecture)
installed() {
  local want="$arch"
  [[ "$1" == *:* ]] && want="${1##*:}"
  dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$1" 2>/dev/null | grep -qE "^($want|all) installed$"
}
missing=()
why=()
foreign=()
for need in "${needs[@]}"; do
  serves "$need" "${wanted[@]}" || continue
  read -r -a pkgs <<< "$(entry_field "$need" 3)"
  found=0
  for p in "${pkgs[@]}"; do
    [[ " ${missing[*]} " == *" $p "* ]] && continue
    if ! installed "$p"; then
      missing+=("$p")
      found=1
      [[ "$p" == *:* ]] && [[ " ${foreign[*]} " != *" ${p##*:} "* ]] && foreign+=("${p##*:}")
    fi
  done
  [ "$found" = 1 ] && why+=("$(entry_field "$need" 2)")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log="${QUORVA_APT_LOG:-$root/build/apt-install.log}"
mkdir -p "$(dirname "$log")"
reasons=$(printf '%s, ' "${why[@]}")
echo "Installing ${#missing[@]} Debian packages for ${reasons%, } (${missing[*]}); a few minutes the first time, apt's log in $log"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_opts=(-o DPkg::Lock::Timeout=900)
# The package lists are refreshed once a run of scripts/test.sh (QUORVA_APT_UPDATED names the
# file that says so), and after a new architecture.
updated="${QUORVA_APT_UPDATED:-}"
[ -n "$updated" ] && [ -f "$updated" ] || updated=""
for a in ${foreign[@]+"${foreign[@]}"}; do
  if ! dpkg --print-foreign-architectures | grep -qx "$a"; then
    "${sudo_cmd[@]}" dpkg --add-architecture "$a"
    updated=""
  fi
done
if ! { { [ -n "$updated" ] || "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update; } &&
       DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install -y "${missing[@]}"
     } > "$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "install-deps: apt failed; its whole output is in $log" >&2
  exit 1
fi
[ -z "${QUORVA_APT_UPDATED:-}" ] || touch "$QUORVA_APT_UPDATED"
