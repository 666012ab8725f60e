// `sorn moderation`: reads under "/moderation/" printed as received (admins only at the stand-in relay),
// and the writes of kinds 9040 to 9044 through the client's moderation path, checked with nostr-tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent } from 'nostr-tools/pure';
import { newIdentity, runSorn, sornEnv, withRelay } from './helpers.js';

const TARGET = 'ab'.repeat(32);

async function setup(t, { admin = true, ...options } = {}) {
  const me = newIdentity();
  const relay = await withRelay(t, { admins: admin ? [me.pk] : [newIdentity().pk], ...options });
  const run = (args) => runSorn(['moderation', ...args], { env: sornEnv(relay, me) });
  const posted = () => relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });
  return { relay, me, run, posted };
}

function assertError(r, category, message, status) {
  assert.equal(r.stdout, '');
  assert.equal(r.error?.error, category, r.stderr);
  if (message instanceof RegExp) assert.match(r.error.message, message);
  else assert.equal(r.error.message, message);
  assert.equal(r.status, status);
}

test('reads: paths, and the reply printed unchanged in both formats', async (t) => {
  const reports = [{ id: 'r1', status: 'open' }, { id: 'r2', status: 'resolved' }];
  const { relay, run } = await setup(t, { moderation: { reports } });
  const all = await run(['reports']);
  assert.equal(all.status, 0, all.stderr);
  assert.equal(relay.log.at(-1).url, '/moderation/reports?limit=50');
  assert.equal(all.stdout, `${JSON.stringify(reports)}\n`);
  await run(['reports', '--status', 'open', '--limit', '20']);
  assert.equal(relay.log.at(-1).url, '/moderation/reports?limit=20&status=open');
  await run(['reports', '--status', 'a b&c', '--limit', '-1']);
  assert.equal(relay.log.at(-1).url, '/moderation/reports?limit=-1&status=a%20b%26c');
  await run(['audit', '--limit', '0']);
  assert.equal(relay.log.at(-1).url, '/moderation/audit?limit=0');
  relay.script('/moderation/restricted', { status: 200, body: '' });
  const empty = await runSorn(['--format', 'compact', 'moderation', 'restricted'], { env: sornEnv(relay, newIdentity()) });
  assert.equal(empty.stdout, '\n');
});

test('a non-admin read is the relay auth error', async (t) => {
  const { run } = await setup(t, { admin: false });
  assertError(await run(['restricted']), 'auth_error', /restricted: community admins only/, 3);
});

test('ban, timeout, unban, untimeout and resolve: tags, canonical keys, restricted list and audit', async (t) => {
  const reports = [{ id: 'cd'.repeat(32), status: 'open' }];
  const { relay, me, run, posted } = await setup(t, { moderation: { reports } });
  const before = Math.floor(Date.now() / 1000);
  const ban = await run(['ban', '--pubkey', TARGET.toUpperCase(), '--expires-in', '3600', '--reason', 'spam']);
  assert.equal(ban.status, 0, ban.stderr);
  const [b] = posted();
  assert.equal(b.kind, 9040);
  assert.equal(b.tags[0][1], TARGET);
  const exp = Number(b.tags[1][1]);
  assert.ok(b.tags[1][0] === 'expiration' && exp >= before + 3600 && exp <= before + 3700, JSON.stringify(b.tags));
  assert.deepEqual(b.tags[2], ['reason', 'spam']);
  assert.deepEqual(ban.json[0], { accepted: true, event_id: b.id, message: '' });

  const permanent = await run(['ban', '--pubkey', 'ef'.repeat(32)]);
  assert.equal(permanent.status, 0, permanent.stderr);
  assert.deepEqual(posted()[1].tags, [['p', 'ef'.repeat(32)]]);
  const at = await run(['timeout', '--pubkey', TARGET, '--expires-at', '1783500000']);
  assert.equal(at.status, 0, at.stderr);
  assert.deepEqual(posted()[2].tags, [['p', TARGET], ['expiration', '1783500000']]);
  assert.equal(posted()[2].kind, 9042);

  const listed = JSON.parse((await run(['restricted'])).stdout);
  assert.deepEqual(listed.map((r) => [r.pubkey, r.type]), [[TARGET, 'ban'], ['ef'.repeat(32), 'ban'], [TARGET, 'timeout']]);
  assert.equal((await run(['unban', '--pubkey', TARGET])).status, 0);
  assert.equal((await run(['untimeout', '--pubkey', TARGET])).status, 0);
  assert.deepEqual(posted().slice(3).map((e) => e.kind), [9041, 9043]);
  assert.deepEqual(JSON.parse((await run(['restricted'])).stdout).map((r) => r.pubkey), ['ef'.repeat(32)]);

  const res = await run(['resolve', '--report', 'CD'.repeat(32), '--status', 'resolved', '--action', 'ban', '--reason', 'done']);
  assert.equal(res.status, 0, res.stderr);
  assert.deepEqual(posted().at(-1).tags, [['report', 'cd'.repeat(32)], ['status', 'resolved'], ['action', 'ban'], ['reason', 'done']]);
  assert.equal(reports[0].status, 'resolved');
  const audit = JSON.parse((await run(['audit'])).stdout);
  assert.deepEqual(audit.map((r) => r.action), ['resolve', 'untimeout', 'unban', 'timeout', 'ban', 'ban']);
  assert.equal(audit[0].actor, me.pk);
});

const refused = [
  ['timeout without an expiry', ['timeout', '--pubkey', TARGET], 'timeout requires --expires-in or --expires-at'],
  ['timeout with a short key first', ['timeout', '--pubkey', 'a'.repeat(63)], `must be a 64-character hex string: ${'a'.repeat(63)}`],
  ['a negative duration', ['ban', '--pubkey', TARGET, '--expires-in', '-60'], '--expires-in must not be negative (got -60)'],
  ['a duration past the 64-bit range', ['timeout', '--pubkey', TARGET, '--expires-in', '9223372036854775807'],
    '--expires-in is too large (got 9223372036854775807)'],
  ['an expiry before 1970', ['ban', '--pubkey', TARGET, '--expires-at', '-1'], '--expires-at must not be negative (got -1)'],
  ['a status in capitals', ['resolve', '--report', TARGET, '--status', 'Resolved', '--action', 'ban'],
    'invalid resolution: invalid input: status must be resolved or dismissed (got: Resolved)'],
  ['status and action wrong: the status first', ['resolve', '--report', TARGET, '--status', 'closed', '--action', 'warn'],
    'invalid resolution: invalid input: status must be resolved or dismissed (got: closed)'],
  ['an unknown action', ['resolve', '--report', TARGET, '--status', 'resolved', '--action', 'warn'],
    'invalid resolution: invalid input: action must be delete, kick, ban, timeout, dismiss, or escalate (got: warn)'],
];
for (const [name, args, message] of refused) {
  test(`usage errors send nothing: ${name}`, async (t) => {
    const { relay, run } = await setup(t);
    assertError(await run(args), 'user_error', message, 1);
    assert.equal(relay.log.length, 0);
  });
}

test('both expiry options are a parse error', async (t) => {
  const { relay, run } = await setup(t);
  const r = await run(['ban', '--pubkey', TARGET, '--expires-in', '1', '--expires-at', '2']);
  assert.equal(r.status, 1);
  assert.equal(relay.log.length, 0);
});

test('a non-admin write is refused: exit 4, nothing printed', async (t) => {
  const { run } = await setup(t, { admin: false });
  assertError(await run(['unban', '--pubkey', TARGET]), 'error',
    'relay rejected event: restricted: moderation requires a community owner or admin', 4);
});

test('a timed-out moderation write is delivery unknown at once', async (t) => {
  const { relay, run } = await setup(t);
  relay.script('/events', [504]);
  assertError(await run(['timeout', '--pubkey', TARGET, '--expires-in', '60']), 'delivery_unknown',
    'delivery unknown: moderation command (kind 9042) outcome unknown: HTTP 504', 2);
  assert.equal(relay.requests('/events').length, 1, 'not retried');
});
