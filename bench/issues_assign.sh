#!/usr/bin/env bash
# `sorn issues assign` (a self operation: the issue root and the newest page of the log, then, the page
# being full, the log of the three keys that can move the caller's head, its notes naming the caller
# checked and replayed, the note dated after the caller's) on an issue whose log holds 500 operations, on
# one whose log holds the same 500 operations and 10,000 junk notes by strangers assigning themselves (not
# read past the first page), and on one whose 10,000 junk notes name the caller (likewise). Beside them, in one
# hyperfine run, `sorn issues create` and `sorn issues create` followed by `sorn issues list` (a write and
# a read: what an assign costs at the least). Then the peak resident memory of one assign.
# Goals: assign's median at most 1.15 times create + list's; with the junk, the same as without (at most
#   1.10 times; for junk naming the caller, which costs one more read, reported beside it); peak RSS under
#   10 MB.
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

# The relay runs in one Node process that also seeds the issues and their logs, then writes the identities.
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
const issueOf = (content) => finalizeEvent({ kind: 1621, created_at: now - 20000, content,
  tags: [['a', coord], ['p', ownerPk], ['subject', 'bench']] }, author);
const note = (signer, issue, at, keys, op) => finalizeEvent({ kind: 1, created_at: at,
  content: 'Assigned this issue to someone',
  tags: [['e', issue.id, '', 'root'], ['a', coord], ...keys.map((k) => ['p', k]), ['t', op]] }, signer);
const plain = issueOf('bench issue');
const flooded = issueOf('bench issue under a flood');
const named = issueOf('bench issue under a flood naming the caller');
relay.seed([plain, flooded, named]);
// 500 operations on each: trusted ones by the author and the owner naming the caller and others, self ones
// by the caller and by others.
for (const issue of [plain, flooded, named]) {
  for (let i = 0; i < 500; i++) {
    const signer = i % 4 === 0 ? author : i % 4 === 1 ? owner : i % 4 === 2 ? caller : generateSecretKey();
    const keys = i % 4 < 2 ? [getPublicKey(caller), getPublicKey(generateSecretKey())] : [getPublicKey(signer)];
    relay.seed(note(signer, issue, now - 15000 + i, keys, i % 5 === 0 ? 'unassignment' : 'assignment'));
  }
}
// 10,000 junk notes on the second issue, newer than every operation: strangers assigning themselves.
const strangers = Array.from({ length: 100 }, () => generateSecretKey());
for (let i = 0; i < 10000; i++) {
  const s = strangers[i % strangers.length];
  relay.seed(note(s, flooded, now - 12000 + i, [getPublicKey(s)], 'assignment'));
  relay.seed(note(s, named, now - 12000 + i, [getPublicKey(caller)], i % 2 ? 'assignment' : 'unassignment'));
}
fs.writeFileSync(`${work}/env`, [`url=${relay.url}`, `plain=${plain.id}`, `flooded=${flooded.id}`, `named=${named.id}`,
  `owner=${ownerPk}`, `caller=${bytesToHex(caller)}`, `caller_pk=${getPublicKey(caller)}`].join('\n') + '\n');
process.on('SIGTERM', () => relay.stop().then(() => process.exit(0)));
JS
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 3000); do
  [ -s "$work/env" ] && break
  sleep 0.1
done
[ -s "$work/env" ] || { echo "the stand-in relay did not start" >&2; cat "$work/relay.log" >&2; exit 1; }
# shellcheck disable=SC1091
. "$work/env"
cd "$work"
export SORN_RELAY_URL=$url SORN_PRIVATE_KEY=$caller

assign="$SORN_BIN issues assign --issue $plain --repo-owner $owner --repo-id bench --assignee $caller_pk"
flood="$SORN_BIN issues assign --issue $flooded --repo-owner $owner --repo-id bench --assignee $caller_pk"
named="$SORN_BIN issues assign --issue $named --repo-owner $owner --repo-id bench --assignee $caller_pk"
create="$SORN_BIN issues create --repo-owner $owner --repo-id bench --title bench --content body"
list="$SORN_BIN issues list --repo-owner $owner --repo-id bench --limit 1"
# Each must succeed before it is timed.
for c in "$assign" "$flood" "$named" "$create"; do $c | grep -q '"accepted":true'; done
$list | grep -q '"kind":1621'

hyperfine --warmup 3 --runs "$runs" --export-json "$work/result.json" \
  -n 'sorn issues assign (500-operation log)' "$assign >/dev/null" \
  -n 'sorn issues assign (500 operations + 10,000 junk notes)' "$flood >/dev/null" \
  -n 'sorn issues assign (500 operations + 10,000 junk notes naming the caller)' "$named >/dev/null" \
  -n 'sorn issues create' "$create >/dev/null" \
  -n 'sorn issues create; sorn issues list' "$create >/dev/null && $list >/dev/null"

/usr/bin/time -f '%M' -o "$work/rss" $assign >/dev/null
node -e '
const r = require(process.argv[1]).results;
const [a, f, n, c, cl] = r.map((x) => x.median * 1000);
const rss = Number(require("fs").readFileSync(process.argv[2], "utf8").trim()) / 1024;
console.log(`median: assign ${a.toFixed(2)} ms, under 10,000 junk notes ${f.toFixed(2)} ms, under 10,000 naming the caller ${n.toFixed(2)} ms, create ${c.toFixed(2)} ms, create + list ${cl.toFixed(2)} ms`);
console.log(`assign / (create + list): ${(a / cl).toFixed(2)} (goal <= 1.15); under the flood / without: ${(f / a).toFixed(2)} (goal <= 1.10); naming the caller / without: ${(n / a).toFixed(2)}; assign / create: ${(a / c).toFixed(2)}`);
// The medians include the relay matching 10,000 notes more; the client CPU times do not.
const cpu = r.map((x) => ((x.user + x.system) * 1000).toFixed(1));
console.log(`mean CPU time (user + system) of the client: assign ${cpu[0]} ms, under junk ${cpu[1]} ms, under junk naming the caller ${cpu[2]} ms, create ${cpu[3]} ms, create + list ${cpu[4]} ms`);
console.log(`peak RSS of one assign: ${rss.toFixed(1)} MB (goal < 10 MB)`);
' "$work/result.json" "$work/rss"
