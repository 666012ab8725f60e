#!/usr/bin/env bash
# `sorn users get --name <agent name> --owner <owner>` against two stand-in relays: one holding 500
# managed-agent records of that name, the other 5,000 (each agent with a signed profile carrying the
# owner's attestation, so every row is verified). The records come in pages of 500; all agent keys go
# into one profile query. One hyperfine run. Goal: the 5,000 median at most 12 times the 500 median.
#   bench/users_owner_lookup.sh            builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/users_owner_lookup.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-10}

work=$(mktemp -d)
cd "$root/tests"
node --input-type=module - "$work" >"$work/relay.log" 2>&1 <<'JS' &
import fs from 'node:fs';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { bytesToHex } from '@noble/hashes/utils.js';
import { startRelay } from './relay/server.js';
import { makeAuthTag } from './e2e/helpers.js';
const [work] = process.argv.slice(2);
const owner = generateSecretKey();
const me = generateSecretKey();
const base = Math.floor(Date.now() / 1000) - 100000;
const records = [];
const profiles = [];
for (let i = 0; i < 5000; i++) {
  const sk = generateSecretKey();
  const pk = getPublicKey(sk);
  records.push(finalizeEvent({ kind: 30177, created_at: base + i, tags: [['d', pk]],
    content: JSON.stringify({ name: 'bench', persona_id: `p${i}` }) }, owner));
  profiles.push(finalizeEvent({ kind: 0, created_at: base + i, tags: [makeAuthTag(owner, pk, 'kind=0')],
    content: JSON.stringify({ name: `agent ${i}`, about: 'benchmark agent' }) }, sk));
}
const small = await startRelay({ keepLog: false });
small.seed([...records.slice(0, 500), ...profiles.slice(0, 500)]);
const large = await startRelay({ keepLog: false });
large.seed([...records, ...profiles]);
fs.writeFileSync(`${work}/env`, `small=${small.url}\nlarge=${large.url}\nowner=${getPublicKey(owner)}\nkey=${bytesToHex(me)}\n`);
process.on('SIGTERM', async () => { await small.stop(); await large.stop(); process.exit(0); });
JS
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 3000); do
  [ -s "$work/env" ] && break
  kill -0 $relay_pid 2>/dev/null || { cat "$work/relay.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/env" ] || { echo "the stand-in relays did not start" >&2; exit 1; }
# shellcheck disable=SC1091
. "$work/env"
export SORN_PRIVATE_KEY=$key
cmd="$SORN_BIN users get --name bench --owner $owner"

# Both must list every agent as verified before they are timed.
for n in 500:$small 5000:$large; do
  count=$(SORN_RELAY_URL=${n#*:} $cmd | grep -o '"verification":"verified"' | wc -l)
  [ "$count" = "${n%%:*}" ] || { echo "expected ${n%%:*} verified rows, got $count" >&2; exit 1; }
done

hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/result.json" \
  -n 'owner lookup, 500 agents' "env SORN_RELAY_URL=$small $cmd" \
  -n 'owner lookup, 5,000 agents' "env SORN_RELAY_URL=$large $cmd"

node -e '
const r = require(process.argv[1]).results;
const [s, l] = r.map((x) => x.median * 1000);
console.log(`median: 500 agents ${s.toFixed(1)} ms, 5,000 agents ${l.toFixed(1)} ms, ratio ${(l / s).toFixed(2)} (goal <= 12)`);
' "$work/result.json"
