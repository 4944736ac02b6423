#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and libc++ and runs each for a while.
# usage: scripts/run-fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-30}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DVANTORIUM_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"
for t in build-fuzz/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  # Patches, definitions and formulas get room for nested assemblies and long
  # code, and a dictionary of their words.
  opts=()
  case "$name" in
    fuzz_patch|fuzz_module_def|fuzz_user_module) opts=(-max_len=65536 -dict=fuzz/dicts/records.dict) ;;
    fuzz_formula) opts=(-max_len=65536 -dict=fuzz/dicts/formula.dict) ;;
  esac
  echo "fuzzing $name for ${secs}s"
  "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${opts[@]}" \
    "$corpus" "${seeds[@]}" 2>"build-fuzz/$name.log" || { tail -50 "build-fuzz/$name.log"; exit 1; }
  grep -E 'stat::number_of_executed_units' "build-fuzz/$name.log" || true
done
