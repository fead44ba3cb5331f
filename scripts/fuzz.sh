#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the preset fuzz, in build-fuzz/) and runs every
# target at once for SECONDS seconds each (default 20), each from its seeds with its
# dictionary, on a working corpus outside the tree. Fails when any target finds a crash,
# leak, UBSan report or time-out; the input is left in the work directory (printed at the end).
#   scripts/fuzz.sh [SECONDS] [WORKDIR]      (QUORVA_JOBS: build jobs, default nproc)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-20}"
work="${2:-}"
own_work=0
if [ -z "$work" ]; then
  work="$(mktemp -d /tmp/quorva-fuzz.XXXXXX)"
  own_work=1
fi
jobs="${QUORVA_JOBS:-$(nproc)}"

# The preset fuzz (CMakePresets.json); only the targets that run here are built.
cmake -S "$root" --preset fuzz >/dev/null
targets=()
for src in "$root"/fuzz/*_fuzzer.cpp; do targets+=("$(basename "$src" .cpp)"); done
(cd "$root" && cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}")

mkdir -p "$work"
pids=()
names=()
for name in "${targets[@]}"; do
  mkdir -p "$work/$name/corpus"
  cp "$root/fuzz/corpus/$name/"* "$work/$name/corpus/" 2>/dev/null || true
  dict=()
  [ -f "$root/fuzz/dict/$name.dict" ] && dict=(-dict="$root/fuzz/dict/$name.dict")
  "$root/build-fuzz/fuzz/$name" "${dict[@]}" -max_total_time="$secs" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name/" "$work/$name/corpus" \
    >"$work/$name/log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
    printf '%-28s ok   %s executions\n' "$name" "${execs:-?}"
  else
    printf '%-28s FAIL (see %s)\n' "$name" "$work/$name/log"
    grep -m5 -E 'ERROR|runtime error|Test unit written' "$work/$name/log" || true
    failed=1
  fi
done
if [ "$failed" = 0 ] && [ "$own_work" = 1 ]; then
  rm -rf "$work"
else
  echo "work directory: $work"
fi
exit "$failed"
