#!/usr/bin/env bash
# Front-end tests: the unit tests (vitest), then the end-to-end suite against the built page in
# plain-browser mode (node's test runner driving Debian's Chromium) and, when the program has been built
# (build/src/vortaviewer, or VV_PROGRAM), against the page inside the program. Fails on any failure and
# closes with one "N passed, N failed" line over both suites.
set -uo pipefail
cd "$(dirname "$0")/../../viewer"

bash ../scripts/setup.d/viewer.sh || exit 1
bash ../scripts/build.d/viewer.sh || exit 1

if [ -z "${VV_PROGRAM:-}" ] && [ -x ../build/src/vortaviewer ]; then
  export VV_PROGRAM=build/src/vortaviewer
fi

unit_json=$(mktemp)
e2e_out=$(mktemp)
trap 'rm -f "$unit_json" "$e2e_out"' EXIT

npx vitest run --reporter=default --reporter=json --outputFile="$unit_json"
unit_rc=$?
# Two test files at a time: most of an end-to-end test is waiting for the browser, so even a 2-core
# machine runs two side by side in little more than the time of one (VV_E2E_CONCURRENCY overrides).
node --test --test-reporter=spec --test-concurrency="${VV_E2E_CONCURRENCY:-2}" e2e/ 2>&1 | tee "$e2e_out"
e2e_rc=${PIPESTATUS[0]}

read -r up uf < <(node -e '
  try { const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
        console.log(r.numPassedTests, r.numFailedTests + (r.numFailedTestSuites || 0)); }
  catch { console.log(0, 1); }' "$unit_json")
ep=$(sed -n 's/^ℹ pass \([0-9]*\)$/\1/p' "$e2e_out" | tail -1)
ef=$(sed -n 's/^ℹ fail \([0-9]*\)$/\1/p' "$e2e_out" | tail -1)
passed=$((up + ${ep:-0}))
failed=$((uf + ${ef:-0}))
if [ "$unit_rc" -ne 0 ] || [ "$e2e_rc" -ne 0 ]; then
  [ "$failed" -gt 0 ] || failed=1
fi
echo "viewer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
