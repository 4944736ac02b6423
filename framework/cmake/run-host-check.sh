#!/usr/bin/env bash
# run-host-check.sh vst3|clap TOOL TARGET LOG [SANITIZER_RUNTIME]
# Runs the VST3 validator (extensive suites) or the CLAP probe on a built
# plug-in; the whole output goes to LOG. Exit 0 when the tool passes, 77 when
# the tool is not there (CTest counts that as skipped), 1 otherwise. A
# sanitizer build's plug-in gets its runtime preloaded into the tool; the
# tool's own allocations are not ours to check for leaks.
set -uo pipefail
kind=$1 tool=$2 target=$3 log=$4 runtime=${5:-}
if [ -n "$runtime" ]; then
  export LD_PRELOAD="$runtime"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
if [ ! -x "$tool" ]; then
  echo "SKIPPED: $tool not found (set VANTORIUM_TOOLS_DIR to where the host checks live)"
  exit 77
fi
if [ ! -e "$target" ]; then
  echo "FAILED: $target was not built"
  exit 1
fi
mkdir -p "$(dirname "$log")"
case "$kind" in
  vst3)
    "$tool" -e "$target" >"$log" 2>&1
    rc=$?
    # The validator prints one result line per plug-in class.
    grep -E '^Result:' "$log"
    if [ $rc -ne 0 ] || ! grep -qE '^Result: [0-9]+ tests passed, 0 tests failed' "$log" ||
       grep -qE '^Result: [0-9]+ tests passed, [1-9][0-9]* tests failed' "$log"; then
      grep -E -B3 '\[Failed\]|ERROR' "$log" | head -80
      echo "FAILED: vst3-validator exited $rc; the whole output is in $log"
      exit 1
    fi
    ;;
  clap)
    "$tool" "$target" >"$log" 2>&1
    rc=$?
    problems=$(grep -oE '"problems":\[[^]]*\]' "$log")
    echo "${problems:-no problems list}"
    if [ $rc -ne 0 ] || [ "$problems" != '"problems":[]' ]; then
      tail -c 4000 "$log"
      echo "FAILED: clap-probe exited $rc; the whole output is in $log"
      exit 1
    fi
    ;;
  *)
    echo "unknown check kind: $kind"
    exit 1
    ;;
esac
echo "passed; the whole output is in $log"
