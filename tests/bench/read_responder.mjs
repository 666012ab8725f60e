// A loopback responder for bench/read_memory.sh (kept under tests/ so that it finds the Node packages) that
// answers each query with events made for its filter, so that the reads that pick one event meet a reply
// they must check event by event: every event answers the filter and carries the hash of its fields as
// its id; one, the oldest, is signed by its author (or is the event asked for by id), the others carry a
// signature that does not verify. Replies are made once per filter and kept.
//   node bench/read_responder.mjs MODE OUT_DIR
//     MODE: a byte count (events of some 700 bytes up to that size), "tiny" (100,000 events with empty
//     content and only the tags the filter asks for) or "dense:BYTES" (events with empty content that each
//     carry a member no NIP-01 field names, some 800 bytes of nested empty arrays, up to that size). Writes OUT_DIR/port and OUT_DIR/env.sh (the keys
//     and the ids of the events asked for by id), then serves until it is stopped; OUT_DIR/largest holds
//     the size of the largest reply served.
// GET / answers the relay's information document, naming key 3 as the relay's own ("self").
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { finalizeEvent, getPublicKey } from 'nostr-tools/pure';
import { hexToBytes } from '@noble/hashes/utils.js';
import { conversationKey, dTag, makeRecord, MEMORY_KIND } from '../e2e/memory.js';

const [mode, out] = process.argv.slice(2);
const tiny = mode === 'tiny';
const dense = mode.startsWith('dense:');
const bytes = tiny ? 0 : Number(dense ? mode.slice('dense:'.length) : mode);
const DENSE = `[${Array(160).fill('[[]]').join(',')}]`;
const secret = (n) => hexToBytes(n.toString(16).padStart(64, '0'));
const keys = [1, 2, 3].map((n) => ({ sk: secret(n), pk: getPublicKey(secret(n)) }));
const [me, other, relaySelf] = keys;
const T = 1_700_000_000;
const MEM_SLUG = 'mem/bench';
const CHANNEL = '6f1c3a52-9a43-4f7e-8d0b-1f2e3d4c5b6a';

// The events asked for by id: one of each kind a get-by-id read looks up, signed by the identity.
const targets = new Map();
const targetEnv = [];
for (const kind of [1, 9, 1617, 1618, 1621]) {
  const tags = kind === 9 ? [['h', CHANNEL]] : [['a', `30617:${me.pk}:r`]];
  const ev = finalizeEvent({ kind, created_at: T, tags, content: `target ${kind}` }, me.sk);
  targets.set(ev.id, ev);
  targetEnv.push(`TARGET_${kind}=${ev.id}`);
}
const memKey = conversationKey(me.sk, other.pk);
const memD = dTag(memKey, MEM_SLUG);

function hashOf(ev) {
  return createHash('sha256')
    .update(JSON.stringify([0, ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content]))
    .digest('hex');
}

const WORDS = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor'.split(' ');
function text(i) {
  let s = '';
  for (let j = i; s.length < 600 + (i % 200); j += 7) s += WORDS[j % WORDS.length] + ' ';
  return i % 8 === 0 ? `${s}\n"quoted" \u00e9t\u00e9 \u2014 done` : s;
}

// The signed event that answers the filter, or none when the filter names events we cannot make.
function sound(filter) {
  if (filter.ids) return filter.ids.map((id) => targets.get(id)).find(Boolean);
  const kind = filter.kinds?.[0] ?? 1;
  const author = keys.find((k) => !filter.authors || filter.authors.includes(k.pk));
  if (!author) return undefined;
  if (kind === MEMORY_KIND && author === me) return makeRecord(me.sk, other.pk, MEM_SLUG, 'the value', T, { convKey: memKey });
  const tags = [];
  for (const [name, values] of Object.entries(filter)) {
    if (name.startsWith('#') && Array.isArray(values) && values.length) tags.push([name.slice(1), String(values[0])]);
  }
  // Addressable events carry an address even where the filter does not name one.
  if (kind >= 30000 && kind < 40000 && !filter['#d']) tags.push(['d', 'bench']);
  if (kind === 13535) tags.push(['-'], ...Array.from({ length: 50 }, (_, i) => ['p', createHash('sha256').update(`a${i}`).digest('hex')]));
  return finalizeEvent({ kind, created_at: T, tags, content: kind === 0 ? '{"name":"bench"}' : '' }, author.sk);
}

function reply(filter) {
  const first = sound(filter);
  const base = first ?? { pubkey: filter.authors?.[0] ?? me.pk, kind: filter.kinds?.[0] ?? 1, tags: [], content: '' };
  const parts = first ? [JSON.stringify(first)] : [];
  let size = parts[0]?.length ?? 0;
  const badSig = 'ab'.repeat(64);
  // The snapshot's archived keys stay on the snapshot: its followers are plain events of the relay.
  const tags = base.kind === 13535 ? [] : base.tags;
  for (let i = 0; tiny ? i < 100_000 : size < bytes; i++) {
    const ev = { pubkey: base.pubkey, created_at: T + 1 + i, kind: base.kind, tags, content: tiny || dense ? '' : text(i) };
    let s = JSON.stringify({ id: hashOf(ev), ...ev, sig: badSig });
    if (dense) s = `${s.slice(0, -1)},"x":${DENSE}}`;
    parts.push(s);
    size += s.length + 1;
  }
  return Buffer.from(`[${parts.join(',')}]`);
}

const cache = new Map();
let largest = 0;
function answer(text) {
  let filters;
  try {
    filters = JSON.parse(text);
  } catch {
    return Buffer.from('[]');
  }
  const filter = Array.isArray(filters) && filters[0] && typeof filters[0] === 'object' ? filters[0] : {};
  // eslint-disable-next-line no-unused-vars
  const { since, until, limit, ...rest } = filter;
  const key = JSON.stringify(rest);
  if (!cache.has(key)) {
    // A few filters at a time: a read sends one to three, and each reply is tens of megabytes.
    if (cache.size >= 4) cache.delete(cache.keys().next().value);
    cache.set(key, reply(rest));
  }
  const answered = cache.get(key);
  if (answered.length > largest) {
    largest = answered.length;
    writeFileSync(`${out}/largest`, `${largest}\n`);
  }
  return answered;
}

const info = Buffer.from(JSON.stringify({ name: 'bench', self: relaySelf.pk }));
const server = createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = req.method === 'GET' && req.url === '/' ? info : answer(Buffer.concat(chunks).toString());
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length, Connection: 'close' });
    res.end(body);
  });
});
server.listen(0, '127.0.0.1', () => {
  writeFileSync(`${out}/env.sh`, [`ME=${me.pk}`, `OTHER=${other.pk}`, `MEM_SLUG=${MEM_SLUG}`, `MEM_D=${memD}`, ...targetEnv, ''].join('\n'));
  writeFileSync(`${out}/port`, `${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
