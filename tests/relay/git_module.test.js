// The git module of the stand-in relay: repository announcements as revisions of one address, NIP-09
// deletions by address, and the rival hook that places a write between a read and the next write.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { startRelay } from './server.js';

const now = () => Math.floor(Date.now() / 1000);

async function post(relay, sk, path, body) {
  const url = `${relay.url}${path}`;
  const text = JSON.stringify(body);
  const { createHash } = await import('node:crypto');
  const auth = finalizeEvent({ kind: 27235, created_at: now(), content: '',
    tags: [['u', url], ['method', 'POST'], ['payload', createHash('sha256').update(text).digest('hex')]] }, sk);
  const res = await fetch(url, { method: 'POST', body: text,
    headers: { authorization: `Nostr ${Buffer.from(JSON.stringify(auth)).toString('base64')}`, 'content-type': 'application/json' } });
  return res.json();
}

test('announcements: a write that loses to the stored revision is an accepted duplicate, not stored', async (t) => {
  const relay = await startRelay({ modules: ['git', 'rival'] });
  t.after(() => relay.stop());
  const sk = generateSecretKey();
  const ann = (at, name) => finalizeEvent({ kind: 30617, created_at: at, content: '', tags: [['d', 'r'], ['name', name]] }, sk);
  const base = now();
  // Two revisions of one second: the lower id wins, whichever arrives first.
  const [low, high] = [ann(base, 'a'), ann(base, 'b')].sort((x, y) => (x.id < y.id ? -1 : 1));
  assert.equal((await post(relay, sk, '/events', high)).message, '');
  assert.equal((await post(relay, sk, '/events', low)).message, '');
  for (const ev of [high, ann(base - 1, 'older')]) {
    const reply = await post(relay, sk, '/events', ev);
    assert.equal(reply.accepted, true);
    assert.equal(reply.message, 'duplicate: have newer event');
  }
  assert.deepEqual(relay.events().map((e) => e.id), [low.id]);
  assert.equal((await post(relay, sk, '/events', ann(base + 1, 'newer'))).message, '');
  assert.deepEqual(relay.events().map((e) => e.tags[1][1]), ['newer']);

  // A deletion by address removes it and refuses revisions dated up to the deletion.
  const del = finalizeEvent({ kind: 5, created_at: base + 10, content: '', tags: [['a', `30617:${getPublicKey(sk)}:r`]] }, sk);
  assert.equal((await post(relay, sk, '/events', del)).accepted, true);
  assert.equal(relay.events().filter((e) => e.kind === 30617).length, 0);
  assert.equal((await post(relay, sk, '/events', ann(base + 10, 'late'))).accepted, false);
  assert.equal((await post(relay, sk, '/events', ann(base + 11, 'after'))).accepted, true);
});

test('rival hook: runs after the nth matching query, once', async (t) => {
  const relay = await startRelay({ modules: ['rival'] });
  t.after(() => relay.stop());
  const sk = generateSecretKey();
  const seen = [];
  relay.afterNextQuery((filters, events) => seen.push([filters[0].kinds[0], events.length]), { nth: 2, match: (f) => f[0].kinds[0] === 1 });
  relay.seedAfterQuery(finalizeEvent({ kind: 1, created_at: now(), content: 'rival', tags: [] }, sk));
  assert.equal(relay.pendingRivals(), 2);
  assert.deepEqual(await post(relay, sk, '/query', [{ kinds: [1] }]), [], 'the reply is fixed before the rival is stored');
  assert.equal((await post(relay, sk, '/query', [{ kinds: [7] }])).length, 0);
  assert.equal((await post(relay, sk, '/query', [{ kinds: [1] }])).length, 1);
  assert.deepEqual(seen, [[1, 1]]);
  assert.equal(relay.pendingRivals(), 0);
});
