// `sorn social`: notes, contact lists, single events, an author's notes, and NIP-51/NIP-65 lists. Reads
// print the relay's text as received; writes are checked with nostr-tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent } from 'nostr-tools/pure';
import { makeAuthTag, newIdentity, runSorn, sornEnv, withRelay } from './helpers.js';

const ID = 'ab'.repeat(32);

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, env = {}) => runSorn(['social', ...args], { env: sornEnv(relay, me, env) });
  const posted = () => relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });
  const queries = () => relay.requests('/query').map((r) => r.json);
  return { relay, me, run, posted, queries };
}

function assertError(r, category, message, status) {
  assert.equal(r.stdout, '');
  assert.equal(r.error?.error, category, r.stderr);
  if (message instanceof RegExp) assert.match(r.error.message, message);
  else assert.equal(r.error.message, message);
  assert.equal(r.status, status);
}

test('publish: a note, a reply in canonical form, the size limit', async (t) => {
  const { run, posted } = await setup(t);
  const plain = await run(['publish', '--content', '']);
  assert.equal(plain.status, 0, plain.stderr);
  assert.deepEqual(posted()[0].tags, []);
  assert.equal(posted()[0].kind, 1);
  assert.deepEqual(plain.json[0], { accepted: true, event_id: posted()[0].id, message: '' });
  const reply = await run(['publish', '--content', 'hi', '--reply-to', ID.toUpperCase()]);
  assert.equal(reply.status, 0, reply.stderr);
  assert.deepEqual(posted()[1].tags, [['e', ID, '', 'reply']]);
  assert.equal((await run(['publish', '--content', 'x'.repeat(65536)])).status, 0);
  assertError(await run(['publish', '--content', 'x'.repeat(65537)]), 'error',
    'build error: content exceeds maximum size of 65536 bytes (got 65537)', 4);
  assert.equal(posted().length, 3);
});

test('set-contacts: first entry per key wins, empty hints, both element forms, the whole list replaced', async (t) => {
  const { me, run, posted } = await setup(t);
  const a = 'a'.repeat(64);
  const b = 'b'.repeat(64);
  const doc = JSON.stringify([
    { pubkey: a.toUpperCase(), relay_url: 'wss://r', petname: 'al', extra: 1 },
    { pubkey: a, petname: 'second' },
    [b, null, 'bo'],
  ]);
  const r = await run(['set-contacts', '--contacts', doc], { authTag: makeAuthTag(newIdentity().sk, me.pk) });
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted();
  assert.equal(ev.kind, 3);
  assert.equal(ev.content, '');
  assert.deepEqual(ev.tags.slice(0, 2), [['p', a, 'wss://r', 'al'], ['p', b, '', 'bo']]);
  assert.equal(ev.tags[2][0], 'auth');
  assert.equal((await run(['set-contacts', '--contacts', '[]'])).status, 0);
  assert.deepEqual(posted()[1].tags, []);
});

test('set-contacts: a large list with repeated keys keeps the first of each, in order', async (t) => {
  // One command-line argument holds at most 128 KiB here, which bounds a list given in --contacts.
  const { run, posted } = await setup(t);
  const key = (i) => i.toString(16).padStart(64, '0');
  const entries = Array.from({ length: 1500 }, (_, i) => [key(i % 1000), null, `n${i}`]);
  const r = await run(['set-contacts', '--contacts', JSON.stringify(entries)]);
  assert.equal(r.status, 0, r.stderr);
  const tags = posted()[0].tags;
  assert.equal(tags.length, 1000);
  assert.deepEqual(tags[999], ['p', key(999), '', 'n999']);
});

const contactErrors = [
  ['not JSON', 'nope', 'user_error', /^invalid contacts JSON: /, 1],
  ['a repeated key', '[{"pubkey":"x","pubkey":"y"}]', 'user_error', /^invalid contacts JSON: duplicate key/, 1],
  ['a number element', '[5]', 'user_error', /struct ContactEntry/, 1],
  ['missing pubkey', '[{"petname":"p"}]', 'user_error', /^invalid contacts JSON: missing field `pubkey`/, 1],
  ['a short key', '[{"pubkey":"abc"}]', 'error', 'build error: invalid input: contact pubkey must be exactly 64 hex chars, got len=3', 4],
];
for (const [name, doc, category, message, status] of contactErrors) {
  test(`set-contacts refuses ${name} and sends nothing`, async (t) => {
    const { relay, run } = await setup(t);
    assertError(await run(['set-contacts', '--contacts', doc]), category, message, status);
    assert.equal(relay.requests('/events').length, 0);
  });
}

test('reads: filters in canonical form, replies printed as received', async (t) => {
  const { relay, me, run, queries } = await setup(t);
  const pk = me.pk.toUpperCase();
  relay.script('/query', { status: 200, body: '[ {"odd": true} ]' });
  const ev = await run(['event', '--event', ID.toUpperCase()]);
  assert.equal(ev.stdout, '[ {"odd": true} ]\n');
  assert.deepEqual(queries()[0], [{ ids: [ID] }]);

  await run(['notes', '--pubkey', pk]);
  assert.deepEqual(queries()[1], [{ authors: [me.pk], kinds: [1], limit: 50 }]);
  await run(['notes', '--pubkey', pk, '--limit', '500', '--before', '-5', '--before-id', ID.toUpperCase()]);
  assert.equal(JSON.stringify(queries()[2]), JSON.stringify([{ authors: [me.pk], before_id: ID, kinds: [1], limit: 100, until: -5 }]));
  await run(['notes', '--pubkey', pk, '--limit', '0']);
  assert.equal(queries()[3][0].limit, 0);
  const contacts = await run(['contacts', '--pubkey', pk]);
  assert.deepEqual(queries()[4], [{ authors: [me.pk], kinds: [3], limit: 1 }]);
  assert.equal(contacts.stdout, '[]\n');
});

test('set-list and list', async (t) => {
  const { relay, me, run, posted, queries } = await setup(t);
  const upper = 'C'.repeat(64);
  const tags = JSON.stringify([['p', upper], ['p', upper], ['p', me.pk], ['d']]);
  const r = await run(['set-list', '--kind', '30000', '--tags', tags, '--content', 'c']);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted();
  assert.deepEqual(ev.tags, [['p', upper], ['p', upper], ['p', me.pk], ['d']], 'tags unchanged, duplicates and self kept');
  assert.equal(r.stdout, `${relay.requests('/events')[0].text === undefined ? '' : JSON.stringify({ event_id: ev.id, accepted: true, message: '' })}\n`,
    'the reply text as received');
  const empty = await run(['set-list', '--kind', '10000', '--tags', '[]']);
  assert.equal(empty.status, 0, empty.stderr);

  await run(['list', '--pubkey', me.pk.toUpperCase(), '--kind', '30003', '--d-tag', 'friends']);
  assert.equal(JSON.stringify(queries()[0]), JSON.stringify([{ '#d': ['friends'], authors: [me.pk], kinds: [30003], limit: 10 }]));
  await run(['list', '--pubkey', me.pk, '--kind', '10002']);
  assert.deepEqual(queries()[1], [{ authors: [me.pk], kinds: [10002], limit: 10 }]);
});

const listErrors = [
  ['unsupported kind', ['set-list', '--kind', '10004', '--tags', '[]'], 'unsupported social list kind 10004; supported kinds: 10000, 10001, 10002, 10003, 30000, 30003'],
  ['unsupported kind in list', ['list', '--pubkey', 'a'.repeat(64), '--kind', '65536'], 'unsupported social list kind 65536; supported kinds: 10000, 10001, 10002, 10003, 30000, 30003'],
  ['set without d', ['set-list', '--kind', '30000', '--tags', '[["p","x"]]'], 'kind 30000 is parameterized replaceable and requires a d tag'],
  ['empty tag', ['set-list', '--kind', '10000', '--tags', '[[]]'], 'invalid tag []: Empty tag'],
  ['tags not JSON', ['set-list', '--kind', '10000', '--tags', '{'], /^invalid tags JSON: /],
  ['d-tag on a list', ['list', '--pubkey', 'a'.repeat(64), '--kind', '10002', '--d-tag', 'friends'], 'kind 10002 is not parameterized; omit --d-tag'],
  ['bad pubkey', ['notes', '--pubkey', 'xyz'], 'must be a 64-character hex string: xyz'],
];
for (const [name, args, message] of listErrors) {
  test(`usage errors send nothing: ${name}`, async (t) => {
    const { relay, run } = await setup(t);
    assertError(await run(args), 'user_error', message, 1);
    assert.equal(relay.log.length, 0);
  });
}

test('a refused write exits 4 and prints nothing, also for set-list', async (t) => {
  const { relay, run } = await setup(t);
  relay.script('/events', [{ accepted: false, message: 'blocked: no notes' }, { accepted: false, message: 'blocked: no lists' }]);
  assertError(await run(['publish', '--content', 'x']), 'error', 'relay rejected event: blocked: no notes', 4);
  assertError(await run(['set-list', '--kind', '10000', '--tags', '[]']), 'error', 'relay rejected event: blocked: no lists', 4);
});

test('an auth tag inside set-list tags fails at signing and sends nothing', async (t) => {
  const { relay, run } = await setup(t);
  const r = await run(['set-list', '--kind', '10000', '--tags', '[["auth","x","y","z"]]']);
  assert.equal(r.status, 4);
  assert.match(r.error.message, /auth tags/);
  assert.equal(relay.requests('/events').length, 0);
});
