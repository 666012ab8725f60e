#!/usr/bin/env bash
# `sorn mem` against the stand-in relay, in two hyperfine runs:
#   1. `mem ls` of an agent with 5,000 memories against one with 500 (one request of up to 5,000 each; a
#      full reply of 5,000 is followed by one more request).
#      Goal: ratio of the medians at most 10; reports microseconds per record.
#   2. `mem patch --dry-run` of a 16,384-hunk patch (from --patch-file) against `mem hash` of the same
#      memory (20,480 lines). Goal: ratio at most 2.
#   bench/mem.sh                 builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/mem.sh    uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-20}

work=$(mktemp -d)
(cd "$root/tests" && exec node bench/mem_relay.mjs "$work") 2>"$work/relay.log" &
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 600); do
  grep -q '^ready' "$work/relay.log" && break
  sleep 0.1
done
grep -q '^ready' "$work/relay.log" || { echo "the stand-in relay did not start" >&2; cat "$work/relay.log" >&2; exit 1; }
# shellcheck disable=SC1091
source "$work/env.sh"

ls_small="env SORN_PRIVATE_KEY=$KEY_SMALL $SORN_BIN mem ls --owner $OWNER"
ls_large="env SORN_PRIVATE_KEY=$KEY_LARGE $SORN_BIN mem ls --owner $OWNER"
hash="env SORN_PRIVATE_KEY=$KEY_PATCH $SORN_BIN mem hash bench/0 --owner $OWNER"
patch="env SORN_PRIVATE_KEY=$KEY_PATCH $SORN_BIN mem patch bench/0 --no-base-hash --dry-run --patch-file $work/patch.diff --owner $OWNER"

# All must succeed, with the expected sizes, before they are timed.
[ "$($ls_small | wc -l)" -eq 500 ] || { echo "ls of 500 failed" >&2; exit 1; }
[ "$($ls_large | wc -l)" -eq 5000 ] || { echo "ls of 5,000 failed" >&2; exit 1; }
$hash >/dev/null
$patch 2>&1 >/dev/null | grep -q 'dry run' || { echo "patch --dry-run failed" >&2; exit 1; }

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/ls.json" -n 'mem ls (500)' "$ls_small" -n 'mem ls (5,000)' "$ls_large"
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/patch.json" -n 'mem hash' "$hash" \
  -n "mem patch --dry-run ($HUNKS hunks)" "$patch"

node -e '
const ls = require(process.argv[1]).results.map((x) => x.median * 1000);
const p = require(process.argv[2]).results.map((x) => x.median * 1000);
const per = ((ls[1] - ls[0]) * 1000) / 4500;
console.log(`mem ls: 500 ${ls[0].toFixed(1)} ms, 5,000 ${ls[1].toFixed(1)} ms, ratio ${(ls[1] / ls[0]).toFixed(2)} (goal <= 10), ${per.toFixed(0)} us per record`);
console.log(`mem patch --dry-run ${p[1].toFixed(1)} ms vs mem hash ${p[0].toFixed(1)} ms: ratio ${(p[1] / p[0]).toFixed(2)} (goal <= 2)`);
' "$work/ls.json" "$work/patch.json"
