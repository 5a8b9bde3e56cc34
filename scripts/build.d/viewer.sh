#!/usr/bin/env bash
# Builds the front end into viewer/dist when any of its sources is newer than the last build, so the
# native build embeds a fresh dist.
set -euo pipefail
cd "$(dirname "$0")/../../viewer"

[ -d node_modules ] || bash ../scripts/setup.d/viewer.sh
stamp=dist/index.html
if [ -f "$stamp" ] && [ -z "$(find index.html src public build-steps vite.config.js package-lock.json -newer "$stamp" -print -quit)" ]; then
  exit 0
fi
npm run build --silent
