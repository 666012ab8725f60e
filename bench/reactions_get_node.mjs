// The Node side of bench/reactions_get.sh: what `sorn reactions get` does, with nostr-tools: sign the
// NIP-98 authorization of the same query, fetch it, parse the reply once, group by emoji with a Map,
// sort the distinct emoji by their UTF-8 bytes, print one compact line.
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'package.json'));
const { finalizeEvent } = require('nostr-tools/pure');
const { hexToBytes } = require('@noble/hashes/utils.js');

const url = process.env.SORN_RELAY_URL;
const sk = hexToBytes(process.env.SORN_PRIVATE_KEY);
const target = process.argv[2].toLowerCase();
const body = JSON.stringify([{ '#e': [target], kinds: [7] }]);
const auth = finalizeEvent({
  kind: 27235, created_at: Math.floor(Date.now() / 1000), content: '',
  tags: [['u', `${url}/query`], ['method', 'POST'], ['payload', createHash('sha256').update(body).digest('hex')]],
}, sk);
const res = await fetch(`${url}/query`, {
  method: 'POST', body,
  headers: { 'content-type': 'application/json', authorization: `Nostr ${Buffer.from(JSON.stringify(auth)).toString('base64')}` },
});
if (!res.ok) throw new Error(`HTTP ${res.status}`);
const events = JSON.parse(await res.text());
const groups = new Map();
for (const ev of Array.isArray(events) ? events : []) {
  const isObj = ev && typeof ev === 'object' && !Array.isArray(ev);
  const emoji = isObj && typeof ev.content === 'string' && ev.content !== '' ? ev.content : '+';
  const pubkey = isObj && typeof ev.pubkey === 'string' ? ev.pubkey : '';
  let g = groups.get(emoji);
  if (!g) groups.set(emoji, (g = []));
  g.push(pubkey);
}
const order = [...groups.keys()].map((k) => [Buffer.from(k), k]).sort((a, b) => Buffer.compare(a[0], b[0]));
const reactions = order.map(([, k]) => ({ count: groups.get(k).length, emoji: k, pubkeys: groups.get(k) }));
process.stdout.write(`${JSON.stringify({ reactions })}\n`);
