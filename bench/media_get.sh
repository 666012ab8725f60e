#!/usr/bin/env bash
# `sorn media get --output` of a 200 MiB blob against curl fetching the same URL with a Blossom get
# authorization signed beforehand (the same header sorn sends), both into a file, in one hyperfine run
# against one stand-in relay; then the peak RSS of each. sorn also signs its authorization on every run.
# Goal: sorn's median at most 1.3x curl's; sorn's peak RSS flat (the body streams into the file).
#   bench/media_get.sh            builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/media_get.sh   uses the given binary; BENCH_MIB sets the blob size
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-10}
mib=${BENCH_MIB:-200}

work=$(mktemp -d)
node "$root/bench/media_get_relay.mjs" "$mib" >"$work/relay.out" 2>"$work/relay.log" &
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 600); do
  [ -s "$work/relay.out" ] && break
  sleep 0.1
done
read -r url hash <"$work/relay.out" || { echo "the stand-in relay did not start" >&2; cat "$work/relay.log" >&2; exit 1; }
export SORN_RELAY_URL=$url
SORN_PRIVATE_KEY=$(openssl rand -hex 32)
export SORN_PRIVATE_KEY

# The Blossom get authorization, signed once with nostr-tools (valid for 600 s: the run is shorter).
cd "$root/tests"
node --input-type=module - "$url" "$work" "$SORN_PRIVATE_KEY" <<'JS'
import fs from 'node:fs';
import { finalizeEvent } from 'nostr-tools/pure';
import { hexToBytes } from '@noble/hashes/utils.js';
const [url, work, key] = process.argv.slice(2);
const now = Math.floor(Date.now() / 1000);
const ev = finalizeEvent({ kind: 24242, created_at: now, content: 'Get media',
  tags: [['t', 'get'], ['expiration', String(now + 600)], ['server', new URL(url).host]] }, hexToBytes(key));
fs.writeFileSync(`${work}/auth.txt`, `Authorization: Nostr ${Buffer.from(JSON.stringify(ev)).toString('base64url')}`);
JS
cd "$work"

# Both must fetch the same bytes before they are timed.
"$SORN_BIN" media get --input "$hash" --output sorn.bin
curl -sf -H @auth.txt -o curl.bin "$url/media/$hash"
[ "$(sha256sum <sorn.bin | cut -d' ' -f1)" = "$hash" ] || { echo "sorn fetched other bytes" >&2; exit 1; }
cmp -s sorn.bin curl.bin || { echo "sorn and curl disagree" >&2; exit 1; }

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/result.json" \
  -n 'sorn media get --output' "$SORN_BIN media get --input $hash --output $work/sorn.bin" \
  -n 'curl (pre-signed)' "curl -sf -H @$work/auth.txt -o $work/curl.bin $url/media/$hash"

/usr/bin/time -f 'sorn peak RSS: %M KiB' "$SORN_BIN" media get --input "$hash" --output sorn.bin
/usr/bin/time -f 'curl peak RSS: %M KiB' curl -sf -H @auth.txt -o curl.bin "$url/media/$hash"

node -e '
const r = require(process.argv[1]).results;
const [s, c] = r.map((x) => x.median * 1000);
console.log(`median: sorn ${s.toFixed(1)} ms, curl ${c.toFixed(1)} ms, ratio ${(s / c).toFixed(2)} (goal <= 1.30)`);
' "$work/result.json"
