#!/usr/bin/env bash
# Opens each book (the arguments, else every book of the corpus) with pubcore-inspect and with the
# JavaScript parser, each in a fresh process, and prints the median time to open and the peak memory
# side by side. REPEAT (default 5) openings per book; INSPECT names the inspector to use.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
inspect=${INSPECT:-$root/build/bench/pubcore/pubcore-inspect}
repeat=${REPEAT:-5}
corpus=${VV_CORPUS_DIR:-$root/../shared/corpus}

[ -x "$inspect" ] || { echo "build $inspect first (scripts/build)" >&2; exit 2; }
if [ ! -d "$here/node_modules/r2-shared-js" ]; then
  (cd "$here" && npm install --no-audit --no-fund --no-package-lock --ignore-scripts >/dev/null)
fi
if [ $# -eq 0 ]; then
  mapfile -t books < <(find "$corpus" -type f ! -name '*.md' | sort)
  set -- "${books[@]}"
fi

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
printf '%-48s %10s %10s %7s %10s %10s %7s\n' book native_ms js_ms x native_kib js_kib x
for book in "$@"; do
  native=$("$inspect" --stats --repeat "$repeat" "$book" | grep '^stats:' || true)
  js=$(node "$here/open.js" "$book" "$repeat" 2>/dev/null | grep '^stats:' || true)
  nm=$(field open_ms <<<"$native"); nk=$(field peak_rss_kib <<<"$native")
  jm=$(field open_ms <<<"$js"); jk=$(field peak_rss_kib <<<"$js")
  awk -v b="$(basename "$book")" -v nm="${nm:-0}" -v jm="${jm:-0}" -v nk="${nk:-0}" -v jk="${jk:-0}" 'BEGIN {
    printf "%-48s %10.2f %10.2f %7.1f %10d %10d %7.1f\n", b, nm, jm, (nm > 0 ? jm / nm : 0), nk, jk, (nk > 0 ? jk / nk : 0)
  }'
done
