#!/usr/bin/env bash
# Formats the project's C++ sources with clang-format-14 and the repository's
# .clang-format, or with --check only reports the files that differ (exit status 1).
#   scripts/format.sh            format every covered file in place
#   scripts/format.sh --check    what scripts/test.sh runs
#   scripts/format.sh FILE...    format (or with --check, check) only these covered files
# Covered: the C++ sources and headers (*.cpp, *.h) under the folders below, those git tracks
# in a checkout. Not covered: C files, the public header (include/, laid out by hand for its
# readers and the API reference) and the platform libraries' stand-ins (standins/, laid out
# like the library headers they stand in for).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

folders=(src common netserve tests bench fuzz tools examples)
clang_format="${CLANG_FORMAT:-clang-format-14}"

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "format.sh: $clang_format not found (scripts/install-deps.sh format installs it)" >&2
  exit 2
fi

covered() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "${folders[@]}"
  else
    find "${folders[@]}" -type f 2>/dev/null | sort
  fi | grep -E '\.(cpp|h)$' || true
}

if [ $# -gt 0 ]; then
  mapfile -t files < <(covered | grep -Fx -f <(printf '%s\n' "$@") || true)
else
  mapfile -t files < <(covered)
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ $check -eq 0 ]; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi

bad=()
for f in "${files[@]}"; do
  "$clang_format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted with .clang-format (scripts/format.sh FILE... formats them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
