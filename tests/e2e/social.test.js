// `sorn social`: notes, contact lists, single events, notes pages and NIP-51/NIP-65 lists; reads print
// the relay's text as received, writes are checked with nostr-tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import { makeAuthTag, newIdentity, runSorn, sornEnv, withRelay } from './helpers.js';

async function setup(t, opts) {
  const relay = await withRelay(t, opts);
  const me = newIdentity();
  const run = (args, extra = {}) => runSorn(args, { env: sornEnv(relay, me, extra.env ?? {}) });
  return { relay, me, run };
}
const queries = (relay) => relay.requests('/query').map((r) => r.json);
const posted = (relay) => relay.requests('/events').map((r) => {
  assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
  return r.json;
});
function assertFailure(r, { category, status, message, prefix }) {
  assert.equal(r.stdout, '', 'nothing on standard output');
  assert.ok(r.error, r.stderr);
  assert.equal(r.error.error, category, r.stderr);
  if (message !== undefined) assert.equal(r.error.message, message);
  if (prefix !== undefined) assert.ok(r.error.message.startsWith(prefix), r.error.message);
  assert.equal(r.status, status, r.stderr);
}

test('social publish: notes and replies, size limit, refusal, attestation', async (t) => {
  const { relay, me, run } = await setup(t);
  const parent = 'AB'.repeat(32);
  const a = await run(['social', 'publish', '--content', 'hello']);
  const b = await run(['social', 'publish', '--content', '', '--reply-to', parent]);
  assert.equal(a.status, 0, a.stderr);
  assert.equal(b.status, 0, b.stderr);
  const [na, nb] = posted(relay);
  assert.deepEqual([na.kind, na.content, na.tags], [1, 'hello', []]);
  assert.deepEqual(nb.tags, [['e', parent.toLowerCase(), '', 'reply']]);
  assert.equal(a.stdout, `{"accepted":true,"event_id":"${na.id}","message":""}\n`);

  const owner = newIdentity();
  const tag = makeAuthTag(owner.sk, me.pk);
  const attested = await run(['social', 'publish', '--content', 'x'], { env: { authTag: tag } });
  assert.equal(attested.status, 0, attested.stderr);
  assert.deepEqual(posted(relay).at(-1).tags, [tag]);

  const exact = await run(['social', 'publish', '--content', 'x'.repeat(65536)]);
  assert.equal(exact.status, 0, exact.stderr);
  const sent = relay.log.length;
  const big = await run(['social', 'publish', '--content', 'x'.repeat(65537)]);
  assertFailure(big, { category: 'error', status: 4, message: 'build error: content exceeds maximum size of 65536 bytes (got 65537)' });
  const badId = await run(['social', 'publish', '--content', 'x', '--reply-to', 'abc']);
  assertFailure(badId, { category: 'user_error', status: 1, message: 'must be a 64-character hex string: abc' });
  assert.equal(relay.log.length, sent, 'rejected commands send nothing');

  relay.script('/events', { accepted: false, message: 'blocked: muted' });
  const refused = await run(['social', 'publish', '--content', 'x']);
  assertFailure(refused, { category: 'error', status: 4, message: 'relay rejected event: blocked: muted' });

  // A retried write: the first attempt's reply is lost after the relay stored the event.
  relay.script('/events', { destroy: 'after-request', process: true });
  const retried = await run(['social', 'publish', '--content', 'retry me']);
  assert.equal(retried.status, 0, retried.stderr);
  assert.equal(relay.events().filter((e) => e.content === 'retry me').length, 1);
});

test('social set-contacts: whole list, first entry per key, both forms, errors', async (t) => {
  const { relay, me, run } = await setup(t);
  const k1 = 'a'.repeat(64);
  const k2 = 'b'.repeat(64);
  const doc = JSON.stringify([
    { pubkey: k1.toUpperCase(), relay_url: 'wss://r.example', petname: 'alice', extra: true },
    { pubkey: k1, petname: 'dup' },
    [k2, null, null],
    { pubkey: me.pk, petname: 'me' },
  ]);
  const r = await run(['social', 'set-contacts', '--contacts', doc]);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 3);
  assert.equal(ev.content, '');
  assert.deepEqual(ev.tags, [['p', k1, 'wss://r.example', 'alice'], ['p', k2, '', ''], ['p', me.pk, '', 'me']]);

  const empty = await run(['social', 'set-contacts', '--contacts', '[]']);
  assert.equal(empty.status, 0, empty.stderr);
  assert.deepEqual(posted(relay).at(-1).tags, []);

  const sent = relay.log.length;
  const notJson = await run(['social', 'set-contacts', '--contacts', 'nope']);
  assertFailure(notJson, { category: 'user_error', status: 1, prefix: 'invalid contacts JSON: ' });
  const short = await run(['social', 'set-contacts', '--contacts', '[{"pubkey":"abc"}]']);
  assertFailure(short, { category: 'error', status: 4, message: 'build error: invalid input: contact pubkey must be exactly 64 hex chars, got len=3' });
  assert.equal(relay.log.length, sent);
});

test('social event, notes and contacts: canonical ids and keys, replies printed as received', async (t) => {
  const { relay, run } = await setup(t);
  const author = newIdentity();
  const ev = relay.sign({ kind: 1, content: 'n1' });
  relay.seed(ev);
  const one = await run(['social', 'event', '--event', ev.id.toUpperCase()]);
  assert.equal(one.status, 0, one.stderr);
  assert.deepEqual(queries(relay), [[{ ids: [ev.id] }]]);
  assert.equal(one.stdout, `${JSON.stringify([ev])}\n`);
  const missing = await run(['social', 'event', '--event', 'c'.repeat(64)]);
  assert.equal(missing.stdout, '[]\n');

  const cases = [
    { args: [], filter: { authors: [author.pk], kinds: [1], limit: 50 } },
    { args: ['--limit', '500'], filter: { authors: [author.pk], kinds: [1], limit: 100 } },
    { args: ['--limit', '0'], filter: { authors: [author.pk], kinds: [1], limit: 0 } },
    { args: ['--before', '-5', '--before-id', 'D'.repeat(64)], filter: { authors: [author.pk], before_id: 'd'.repeat(64), kinds: [1], limit: 50, until: -5 } },
  ];
  for (const c of cases) {
    const r = await run(['social', 'notes', '--pubkey', author.pk.toUpperCase(), ...c.args]);
    assert.equal(r.status, 0, r.stderr);
    const sent = relay.requests('/query').at(-1);
    assert.deepEqual(sent.json, [c.filter]);
    if (c.filter.until !== undefined) {
      assert.equal(sent.text, `[{"authors":["${author.pk}"],"before_id":"${'d'.repeat(64)}","kinds":[1],"limit":50,"until":-5}]`);
    }
  }

  // The relay's text is printed as it came, spacing included, and whatever it holds: a read shows the
  // relay's answer.
  const list = finalizeEvent({ kind: 3, created_at: 5, content: '', tags: [] }, author.sk);
  const stranger = finalizeEvent({ kind: 1, created_at: 6, content: 'not a contact list', tags: [] }, newIdentity().sk);
  relay.script('/query', [{ status: 200, body: `  [ ${JSON.stringify(list)} ]  ` },
    { status: 200, body: `  [ ${JSON.stringify(list)} , "junk", ${JSON.stringify(stranger)} ]  ` }]);
  const raw = await run(['social', 'contacts', '--pubkey', author.pk]);
  assert.equal(raw.stdout, `  [ ${JSON.stringify(list)} ]  \n`);
  const all = await run(['social', 'contacts', '--pubkey', author.pk]);
  assert.equal(all.stdout, `  [ ${JSON.stringify(list)} , "junk", ${JSON.stringify(stranger)} ]  \n`);
  assert.deepEqual(queries(relay).at(-1), [{ authors: [author.pk], kinds: [3], limit: 1 }]);

  const sent = relay.log.length;
  for (const args of [['event', '--event', 'xyz'], ['notes', '--pubkey', 'xyz'], ['notes', '--pubkey', author.pk, '--before-id', 'q'],
    ['contacts', '--pubkey', 'xyz']]) {
    const r = await run(['social', ...args]);
    assert.equal(r.status, 1, r.stderr);
    assert.ok(r.error.message.startsWith('must be a 64-character hex string: '));
  }
  assert.equal(relay.log.length, sent);
});

test('social set-list and list: kinds, d tags, tags unchanged, reply text as received', async (t) => {
  const { relay, me, run } = await setup(t);
  const upper = 'A'.repeat(64);
  const tags = [['p', upper], ['p', upper], ['d', 'friends'], ['p', me.pk]];
  const r = await run(['social', 'set-list', '--kind', '30000', '--tags', JSON.stringify(tags), '--content', 'c']);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.deepEqual([ev.kind, ev.content, ev.tags], [30000, 'c', tags]);
  const reply = relay.requests('/events')[0];
  assert.equal(r.stdout, `${JSON.stringify({ event_id: ev.id, accepted: true, message: '' })}\n`, 'the reply as the relay sent it');
  assert.ok(reply);

  const bare = await run(['social', 'set-list', '--kind', '30003', '--tags', '[["d"]]']);
  assert.equal(bare.status, 0, bare.stderr);
  const plain = await run(['social', 'set-list', '--kind', '10000', '--tags', '[]']);
  assert.equal(plain.status, 0, plain.stderr);
  assert.deepEqual(posted(relay).at(-1).tags, []);

  const sent = relay.log.length;
  const errors = [
    { args: ['--kind', '10004', '--tags', '[]'], message: 'unsupported social list kind 10004; supported kinds: 10000, 10001, 10002, 10003, 30000, 30003' },
    { args: ['--kind', '30000', '--tags', '[["p","x"]]'], message: 'kind 30000 is parameterized replaceable and requires a d tag' },
    { args: ['--kind', '10000', '--tags', '[[]]'], message: 'invalid tag []: Empty tag' },
    { args: ['--kind', '10000', '--tags', 'nope'], prefix: 'invalid tags JSON: ' },
  ];
  for (const c of errors) {
    const e = await run(['social', 'set-list', ...c.args]);
    assertFailure(e, { category: 'user_error', status: 1, message: c.message, prefix: c.prefix });
  }
  const auth = await run(['social', 'set-list', '--kind', '10000', '--tags', '[["auth","x"]]']);
  assertFailure(auth, { category: 'error', status: 4, prefix: 'event has 1 auth tags' });
  const parser = await run(['social', 'set-list', '--kind', '65536', '--tags', '[]']);
  assert.equal(parser.status, 1);
  assert.equal(relay.log.length, sent, 'nothing sent');

  relay.script('/events', { accepted: false, message: 'blocked: read-only' });
  const refused = await run(['social', 'set-list', '--kind', '10000', '--tags', '[]']);
  assertFailure(refused, { category: 'error', status: 4, message: 'relay rejected event: blocked: read-only' });

  const list = await run(['social', 'list', '--pubkey', me.pk.toUpperCase(), '--kind', '30003', '--d-tag', 'friends']);
  assert.equal(list.status, 0, list.stderr);
  assert.equal(relay.requests('/query').at(-1).text, `[{"#d":["friends"],"authors":["${me.pk}"],"kinds":[30003],"limit":10}]`);
  const all = await run(['social', 'list', '--pubkey', me.pk, '--kind', '30000']);
  assert.deepEqual(JSON.parse(all.stdout).map((e) => e.id), [ev.id]);
  assert.deepEqual(queries(relay).at(-1), [{ authors: [me.pk], kinds: [30000], limit: 10 }]);

  const before = relay.log.length;
  const notParam = await run(['social', 'list', '--pubkey', me.pk, '--kind', '10002', '--d-tag', 'x']);
  assertFailure(notParam, { category: 'user_error', status: 1, message: 'kind 10002 is not parameterized; omit --d-tag' });
  const bigKind = await run(['social', 'list', '--pubkey', me.pk, '--kind', '65536']);
  assertFailure(bigKind, { category: 'user_error', status: 1, prefix: 'unsupported social list kind 65536' });
  assert.equal(relay.log.length, before);
});
