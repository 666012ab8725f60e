#!/usr/bin/env bash
# `sorn issues assign` on an issue whose assignment log holds 500 operations (the most one replay reads),
# side by side with `sorn issues create`, in one hyperfine run; then the peak resident memory of one
# assign. The assign is a self operation, so every run reads the 500-note log, replays it and dates its
# note after the caller's own notes.
# Goals: assign's median at most 1.5 times create's; peak RSS under 10 MB.
#   bench/issues_assign.sh            builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/issues_assign.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-40}
work=$(mktemp -d)

# The relay runs in one Node process that also seeds the issue and its log, then writes the identities.
cd "$root/tests"
node --input-type=module - "$work" >"$work/relay.log" 2>&1 <<'JS' &
import fs from 'node:fs';
import { startRelay } from './relay/server.js';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { bytesToHex } from '@noble/hashes/utils.js';
const work = process.argv[2];
const relay = await startRelay({ keepLog: false });
const [owner, author, caller] = [generateSecretKey(), generateSecretKey(), generateSecretKey()];
const ownerPk = getPublicKey(owner);
const now = Math.floor(Date.now() / 1000);
const coord = `30617:${ownerPk}:bench`;
const issue = finalizeEvent({ kind: 1621, created_at: now - 10000, content: 'bench issue',
  tags: [['a', coord], ['p', ownerPk], ['subject', 'bench']] }, author);
relay.seed(issue);
// 500 operations: trusted ones by the author and the owner naming many keys, self ones by others.
for (let i = 0; i < 500; i++) {
  const signer = i % 3 === 0 ? author : i % 3 === 1 ? owner : generateSecretKey();
  const keys = i % 3 === 2 ? [getPublicKey(signer)] : [getPublicKey(generateSecretKey()), getPublicKey(generateSecretKey())];
  relay.seed(finalizeEvent({ kind: 1, created_at: now - 5000 + i, content: 'Assigned this issue to someone',
    tags: [['e', issue.id, '', 'root'], ['a', coord], ...keys.map((k) => ['p', k]), ['t', i % 5 === 0 ? 'unassignment' : 'assignment']] }, signer));
}
fs.writeFileSync(`${work}/env`, [`url=${relay.url}`, `issue=${issue.id}`, `owner=${ownerPk}`,
  `caller=${bytesToHex(caller)}`, `caller_pk=${getPublicKey(caller)}`].join('\n') + '\n');
process.on('SIGTERM', () => relay.stop().then(() => process.exit(0)));
JS
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/env" ] && break
  sleep 0.1
done
[ -s "$work/env" ] || { echo "the stand-in relay did not start" >&2; cat "$work/relay.log" >&2; exit 1; }
# shellcheck disable=SC1091
. "$work/env"
cd "$work"
export SORN_RELAY_URL=$url SORN_PRIVATE_KEY=$caller

assign="$SORN_BIN issues assign --issue $issue --repo-owner $owner --repo-id bench --assignee $caller_pk"
create="$SORN_BIN issues create --repo-owner $owner --repo-id bench --title bench --content body"
# Both must succeed before they are timed.
$assign | grep -q '"accepted":true'
$create | grep -q '"accepted":true'

hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/result.json" \
  -n 'sorn issues assign (500-operation log)' "$assign" \
  -n 'sorn issues create' "$create"

/usr/bin/time -f '%M' -o "$work/rss" $assign >/dev/null
node -e '
const r = require(process.argv[1]).results;
const [a, c] = r.map((x) => x.median * 1000);
const rss = Number(require("fs").readFileSync(process.argv[2], "utf8").trim()) / 1024;
console.log(`median: assign ${a.toFixed(2)} ms, create ${c.toFixed(2)} ms, ratio ${(a / c).toFixed(2)} (goal <= 1.50)`);
console.log(`peak RSS of one assign: ${rss.toFixed(1)} MB (goal < 10 MB)`);
' "$work/result.json" "$work/rss"
