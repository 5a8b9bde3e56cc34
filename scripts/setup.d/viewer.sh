#!/usr/bin/env bash
# The front end's npm packages: `npm ci` when node_modules is missing or the lock file changed since the
# last install. Idempotent, no prompts.
set -euo pipefail
cd "$(dirname "$0")/../../viewer"

stamp=node_modules/.vv-lock-sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -d node_modules ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
echo "$want" > "$stamp"
