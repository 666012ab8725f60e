#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time (SORN_FUZZ_SECONDS, default 15) on its seed corpus.
set -euo pipefail
target=$1
name=$2
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${SORN_FUZZ_SECONDS:-15}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
seeds="$root/fuzz/corpus/$name"
dirs=("$corpus")
[ -d "$seeds" ] && dirs+=("$seeds")
exec "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 "${dirs[@]}"
