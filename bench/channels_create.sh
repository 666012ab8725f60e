#!/usr/bin/env bash
# `sorn channels create` against the stand-in relay, side by side with curl posting an equivalent
# pre-signed kind 9007 event with its NIP-98 Authorization header, in one hyperfine run. sorn also
# generates the channel id, signs the event and signs its own NIP-98 event on every run.
# Goal: sorn's median at most half of curl's.
#   bench/channels_create.sh            builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/channels_create.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-40}

work=$(mktemp -d)
node "$root/tests/relay/server.js" --port 0 2>"$work/relay.log" &
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q 'stand-in relay on' "$work/relay.log" && break
  sleep 0.1
done
url=$(sed -n 's/^stand-in relay on \(http:[^ ]*\).*/\1/p' "$work/relay.log")
[ -n "$url" ] || { echo "the stand-in relay did not start" >&2; cat "$work/relay.log" >&2; exit 1; }

# One identity for both; the pre-signed event and its NIP-98 header (valid for 60 s: the run is shorter).
cd "$root/tests"
node --input-type=module - "$url" "$work" <<'JS'
import fs from 'node:fs';
import crypto from 'node:crypto';
import { finalizeEvent, generateSecretKey } from 'nostr-tools/pure';
import { bytesToHex } from '@noble/hashes/utils.js';
const [url, work] = process.argv.slice(2);
const sk = generateSecretKey();
const now = Math.floor(Date.now() / 1000);
const event = finalizeEvent({ kind: 9007, created_at: now, content: '', tags: [
  ['h', crypto.randomUUID()], ['name', 'bench'], ['visibility', 'open'], ['channel_type', 'stream']] }, sk);
const body = JSON.stringify(event);
const payload = crypto.createHash('sha256').update(body).digest('hex');
const auth = finalizeEvent({ kind: 27235, created_at: now, content: '',
  tags: [['u', `${url}/events`], ['method', 'POST'], ['payload', payload]] }, sk);
fs.writeFileSync(`${work}/event.json`, body);
fs.writeFileSync(`${work}/auth.txt`, `Authorization: Nostr ${Buffer.from(JSON.stringify(auth)).toString('base64')}`);
fs.writeFileSync(`${work}/key.txt`, bytesToHex(sk));
JS
cd "$work"
export SORN_RELAY_URL=$url
SORN_PRIVATE_KEY=$(cat key.txt)
export SORN_PRIVATE_KEY

# Both must succeed before they are timed.
"$SORN_BIN" channels create --name bench --type stream --visibility open | grep -q '"accepted":true'
curl -sf -H @auth.txt -H 'Content-Type: application/json' --data-binary @event.json "$url/events" | grep -q '"accepted":true'

hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/result.json" \
  -n 'sorn channels create' "$SORN_BIN channels create --name bench --type stream --visibility open" \
  -n 'curl (pre-signed)' "curl -sf -o /dev/null -H @auth.txt -H 'Content-Type: application/json' --data-binary @event.json $url/events"

node -e '
const r = require(process.argv[1]).results;
const [s, c] = r.map((x) => x.median * 1000);
console.log(`median: sorn ${s.toFixed(2)} ms, curl ${c.toFixed(2)} ms, ratio ${(s / c).toFixed(2)} (goal <= 0.50)`);
' "$work/result.json"
