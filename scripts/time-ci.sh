#!/usr/bin/env bash
# Times CI: runs .ci/run with every line of its output stamped, then prints
# each step's build and test time, and the whole run's. On two cores:
#   taskset -c 0,1 scripts/time-ci.sh
# usage: scripts/time-ci.sh [log file]   (the log: /tmp/vantorium-ci-<pid>.log)
# With TIME_CI_LOG=FILE it only reads the stamped log of an earlier run.
set -uo pipefail
cd "$(dirname "$0")/.."
log="${1:-/tmp/vantorium-ci-$$.log}"
if [ -z "${TIME_CI_LOG:-}" ]; then
  .ci/run 2>&1 | python3 -u -c '
import sys, time
for line in sys.stdin:
    sys.stdout.write(f"{time.time():.0f} {line}")
' > "$log"
  rc=${PIPESTATUS[0]}
  echo "$(date +%s) .ci/run ended with code $rc" >> "$log"
else
  log="$TIME_CI_LOG"
fi

# Each make target begins with its deps line; its tests with ctest's command
# line (the fuzz step: after the last line of its build's progress).
python3 - "$log" <<'PY'
import re, sys
rows = [line.split(" ", 1) for line in open(sys.argv[1], errors="replace")]
rows = [(int(t), text.rstrip("\n")) for t, text in rows if t.isdigit()]
starts = [i for i, (_, text) in enumerate(rows) if text == "bash scripts/install-deps.sh"]
names = ["test", "asan", "tsan", "fuzz"]
print(f"{'step':6} {'build':>8} {'tests':>8} {'total':>8}")
for k, first in enumerate(starts):
    last = starts[k + 1] if k + 1 < len(starts) else len(rows) - 1
    step = rows[first:last + 1]
    tests_at = next((i for i, (_, text) in enumerate(step) if text.startswith("ctest --test-dir")), None)
    if tests_at is None:
        progress = [i for i, (_, text) in enumerate(step) if re.match(r"\[\d+/\d+\] ", text)]
        tests_at = progress[-1] if progress else 0
    begin, split, end = step[0][0], step[tests_at][0], step[-1][0]
    name = names[k] if k < len(names) else str(k)
    print(f"{name:6} {split - begin:7d}s {end - split:7d}s {end - begin:7d}s")
print(f"whole run {rows[-1][0] - rows[0][0]} s; last line: {rows[-1][1]}")
PY
