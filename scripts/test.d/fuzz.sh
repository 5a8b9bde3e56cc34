#!/usr/bin/env bash
# A short run of every libFuzzer target (a few seconds each, seeded from ../shared/corpus, a fresh corpus
# each time); bench/fuzz/run runs them at length.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
VV_FUZZ_WORK="$work" bench/fuzz/run "${VV_FUZZ_SECONDS:-5}"
