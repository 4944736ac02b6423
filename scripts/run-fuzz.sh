#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and libc++ and runs each for a while,
# as many at once as there are cores (each target is one process).
# usage: scripts/run-fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-30}"
jobs="$(nproc)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DVANTORIUM_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target vantorium_fuzzers

# One target for `secs` seconds; its log in build-fuzz/NAME.log.
fuzz_one() {
  local t="$1" name corpus
  name=$(basename "$t")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  local seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  # Patches, definitions and formulas get room for nested assemblies and long
  # code, and a dictionary of their words.
  local opts=()
  case "$name" in
    fuzz_patch|fuzz_module_def|fuzz_user_module) opts=(-max_len=65536 -dict=fuzz/dicts/records.dict) ;;
    fuzz_formula) opts=(-max_len=65536 -dict=fuzz/dicts/formula.dict) ;;
  esac
  "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${opts[@]}" \
    "$corpus" "${seeds[@]}" 2>"build-fuzz/$name.log"
}

targets=()
for t in build-fuzz/fuzz/fuzz_*; do
  [ -x "$t" ] && targets+=("$t")
done
declare -A running=()
failed=()
wait_for_one() {
  local pid=""
  wait -n -p pid "${!running[@]}" && rc=0 || rc=$?
  local name="${running[$pid]}"
  unset "running[$pid]"
  if [ "$rc" -ne 0 ]; then
    failed+=("$name")
  else
    echo "fuzzed $name for ${secs}s: $(grep -E 'stat::number_of_executed_units' "build-fuzz/$name.log" || true)"
  fi
}
for t in "${targets[@]}"; do
  [ "${#running[@]}" -ge "$jobs" ] && wait_for_one
  fuzz_one "$t" &
  running[$!]=$(basename "$t")
done
while [ "${#running[@]}" -gt 0 ]; do wait_for_one; done
for name in "${failed[@]}"; do
  echo "fuzzing $name failed:"
  tail -50 "build-fuzz/$name.log"
done
[ "${#failed[@]}" -eq 0 ]
