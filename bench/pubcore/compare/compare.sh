#!/usr/bin/env bash
# Opens books with pubcore-inspect and with the JavaScript parser r2-shared-js, alternately, each open in a
# fresh process, and prints a table of whole-process time and peak memory, first and warm opens, and
# the ratios (compare.js). Books: the arguments, else every book of the corpus plus the generated ones
# (make-books.js: 1,000 and 10,000 chapters, nine large PNG pages, a 200 MiB stored chapter), written to
# a temporary folder that is removed afterwards.
#
# Environment: ROUNDS (5), WARM (5) warm opens, INSPECT (the inspector), VV_CORPUS_DIR, SMALL=1 (smaller
# generated books). The npm package is installed into compare/node_modules on first use; nothing else
# depends on it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
export INSPECT=${INSPECT:-$root/build/bench/pubcore/pubcore-inspect}
corpus=${VV_CORPUS_DIR:-$root/../shared/corpus}

[ -x "$INSPECT" ] || { echo "build $INSPECT first (scripts/build)" >&2; exit 2; }
if [ ! -d "$here/node_modules/r2-shared-js" ]; then
  (cd "$here" && npm install --no-audit --no-fund --no-package-lock --ignore-scripts >/dev/null)
fi
if [ $# -eq 0 ]; then
  generated=$(mktemp -d "${TMPDIR:-/tmp}/vv-compare-books.XXXXXX")
  trap 'rm -rf "$generated"' EXIT
  mapfile -t books < <(find "$corpus" -type f ! -name '*.md' | sort)
  mapfile -t made < <(node "$here/make-books.js" "$generated" ${SMALL:+--small})
  set -- "${books[@]}" "${made[@]}"
fi
node "$here/compare.js" "$@"
