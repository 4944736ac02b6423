#!/usr/bin/env bash
# The product's functions longer than a limit (80 lines unless given), longest
# first, from the signature's line to the closing brace. Data tables are not
# functions and are not listed. Needs Universal Ctags (Debian's universal-ctags).
# usage: scripts/long-functions.sh [limit]
set -euo pipefail
cd "$(dirname "$0")/.."
limit="${1:-80}"
command -v ctags >/dev/null || { echo "long-functions: ctags not found (apt-get install universal-ctags)" >&2; exit 2; }
ctags -R --languages=C++ --c++-kinds=f --fields=+ne -o - engine/src framework plugin/src standalone tools |
  awk -F'\t' -v limit="$limit" '{
    line = ""; end = ""; scope = "";
    for (i = 4; i <= NF; i++) {
      if ($i ~ /^line:/) line = substr($i, 6);
      else if ($i ~ /^end:/) end = substr($i, 5);
      else if ($i ~ /^(class|struct|namespace):/) scope = $i;
    }
    if ($1 ~ /^__anon/ || line == "" || end == "") next;   # lambdas count within their function
    n = end - line + 1;
    if (n > limit) printf "%4d  %s:%s  %s  %s\n", n, $2, line, $1, scope;
  }' | sort -rn
