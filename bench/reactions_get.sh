#!/usr/bin/env bash
# `sorn reactions get` on a message with 100,000 reactions (a reply of about 40 MiB) against a Node script
# with nostr-tools doing the same work (sign the query's NIP-98 authorization, fetch, parse, group, sort,
# print), in one hyperfine run against one stand-in relay; then sorn's peak RSS.
# Goal: sorn's median at most 1.5x the Node script's.
#   bench/reactions_get.sh            builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/reactions_get.sh   uses the given binary; BENCH_COUNT sets the number of reactions
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-10}
count=${BENCH_COUNT:-100000}

work=$(mktemp -d)
node --max-old-space-size=4096 "$root/bench/reactions_get_relay.mjs" "$count" >"$work/relay.out" 2>"$work/relay.log" &
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 600); do
  [ -s "$work/relay.out" ] && break
  sleep 0.1
done
read -r url target <"$work/relay.out" || { echo "the stand-in relay did not start" >&2; cat "$work/relay.log" >&2; exit 1; }
export SORN_RELAY_URL=$url
SORN_PRIVATE_KEY=$(openssl rand -hex 32)
export SORN_PRIVATE_KEY

# Both must give the same answer before they are timed.
"$SORN_BIN" reactions get --event "$target" >"$work/sorn.json"
node "$root/bench/reactions_get_node.mjs" "$target" >"$work/node.json"
cmp -s "$work/sorn.json" "$work/node.json" || { echo "sorn and the Node script disagree" >&2; exit 1; }

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/result.json" \
  -n 'sorn reactions get' "$SORN_BIN reactions get --event $target" \
  -n 'node + nostr-tools' "node $root/bench/reactions_get_node.mjs $target"

/usr/bin/time -f 'sorn peak RSS: %M KiB' "$SORN_BIN" reactions get --event "$target" >/dev/null
/usr/bin/time -f 'node peak RSS: %M KiB' node "$root/bench/reactions_get_node.mjs" "$target" >/dev/null

node -e '
const r = require(process.argv[1]).results;
const [s, n] = r.map((x) => x.median * 1000);
console.log(`median: sorn ${s.toFixed(1)} ms, node ${n.toFixed(1)} ms, ratio ${(s / n).toFixed(2)} (goal <= 1.50)`);
' "$work/result.json"
