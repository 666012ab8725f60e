// `sorn moderation`: the three reads under /moderation/ (printed as received, admins only on the stand-in
// relay), and the actions of kinds 9040-9044 through the moderation submit path, checked with nostr-tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent } from 'nostr-tools/pure';
import { newIdentity, runSorn, sornEnv, withRelay } from './helpers.js';

async function setup(t, opts = {}) {
  const admin = newIdentity();
  const relay = await withRelay(t, { moderationAdmins: [admin.pk], ...opts });
  const run = (args, identity = admin) => runSorn(args, { env: sornEnv(relay, identity) });
  return { relay, admin, run };
}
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

test('moderation reads: paths, replies as received, admins only', async (t) => {
  const reports = [{ id: 'r1', status: 'open' }, { id: 'r2', status: 'resolved' }];
  const { relay, run } = await setup(t, { moderation: { reports, restricted: [{ pubkey: 'aa', kind: 'ban' }], audit: [] } });
  const cases = [
    { args: ['reports'], path: '/moderation/reports?limit=50', out: reports },
    { args: ['reports', '--status', 'open', '--limit', '20'], path: '/moderation/reports?limit=20&status=open', out: [reports[0]] },
    { args: ['restricted'], path: '/moderation/restricted', out: [{ pubkey: 'aa', kind: 'ban' }] },
    { args: ['--format', 'compact', 'audit', '--limit', '0'], path: '/moderation/audit?limit=0', out: [] },
  ];
  for (const c of cases) {
    const args = c.args[0] === '--format' ? [c.args[0], c.args[1], 'moderation', ...c.args.slice(2)] : ['moderation', ...c.args];
    const r = await run(args);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(relay.log.at(-1).url, c.path);
    assert.equal(r.stdout, `${JSON.stringify(c.out)}\n`);
  }
  const odd = await run(['moderation', 'reports', '--status', 'a b&c']);
  assert.equal(relay.log.at(-1).url, '/moderation/reports?limit=50&status=a%20b%26c');
  assert.equal(odd.status, 0);

  relay.script('/moderation/audit', { status: 200, body: 'not json at all' });
  const raw = await run(['moderation', 'audit']);
  assert.equal(raw.stdout, 'not json at all\n');

  const outsider = await run(['moderation', 'restricted'], newIdentity());
  assertFailure(outsider, { category: 'auth_error', status: 3 });
});

test('moderation actions: tags, expiry, lower-case keys, the relay state they change', async (t) => {
  const { relay, admin, run } = await setup(t, { moderation: { reports: [{ id: 'e'.repeat(64), status: 'open' }], restricted: [], audit: [] } });
  const target = newIdentity();
  const t0 = Math.floor(Date.now() / 1000);
  const ban = await run(['moderation', 'ban', '--pubkey', target.pk.toUpperCase(), '--expires-in', '3600', '--reason', 'spam']);
  assert.equal(ban.status, 0, ban.stderr);
  const perm = await run(['moderation', 'ban', '--pubkey', target.pk]);
  const at = await run(['moderation', 'timeout', '--pubkey', target.pk, '--expires-at', '1783500000']);
  const unban = await run(['moderation', 'unban', '--pubkey', target.pk]);
  const untimeout = await run(['moderation', 'untimeout', '--pubkey', target.pk]);
  const resolve = await run(['moderation', 'resolve', '--report', 'E'.repeat(64), '--status', 'resolved', '--action', 'ban', '--reason', 'done']);
  for (const r of [perm, at, unban, untimeout, resolve]) assert.equal(r.status, 0, r.stderr);
  const [b, p, to, ub, ut, rs] = posted(relay);
  assert.equal(b.kind, 9040);
  assert.deepEqual(b.tags[0], ['p', target.pk]);
  assert.equal(b.tags[1][0], 'expiration');
  const expiry = Number(b.tags[1][1]);
  assert.ok(expiry >= t0 + 3600 && expiry <= t0 + 3600 + 60, `expiry ${expiry}`);
  assert.deepEqual(b.tags[2], ['reason', 'spam']);
  assert.deepEqual(p.tags, [['p', target.pk]]);
  assert.deepEqual([to.kind, to.tags], [9042, [['p', target.pk], ['expiration', '1783500000']]]);
  assert.deepEqual([ub.kind, ub.tags, ut.kind, ut.tags], [9041, [['p', target.pk]], 9043, [['p', target.pk]]]);
  assert.deepEqual([rs.kind, rs.tags], [9044, [['report', 'e'.repeat(64)], ['status', 'resolved'], ['action', 'ban'], ['reason', 'done']]]);
  for (const e of [b, p, to, ub, ut, rs]) {
    assert.equal(e.content, '');
    assert.equal(e.pubkey, admin.pk);
  }
  assert.equal(ban.stdout, `{"accepted":true,"event_id":"${b.id}","message":""}\n`);
  assert.deepEqual(relay.moderation.restricted, []);
  assert.equal(relay.moderation.reports[0].status, 'resolved');
  assert.equal(relay.moderation.audit.length, 6);
});

test('moderation actions: usage errors send nothing; refusals and unknown outcomes', async (t) => {
  const { relay, admin, run } = await setup(t);
  const key = 'a'.repeat(64);
  const self = (action) => `cannot ${action} your own key: --pubkey names the signing identity`;
  const errors = [
    // Signing drops a "p" tag naming the signer: an action on one's own key would go out with no target.
    { args: ['ban', '--pubkey', admin.pk], message: self('ban') },
    { args: ['unban', '--pubkey', admin.pk.toUpperCase()], message: self('unban') },
    { args: ['timeout', '--pubkey', admin.pk, '--expires-in', '60'], message: self('time out') },
    { args: ['untimeout', '--pubkey', admin.pk], message: self('lift the timeout of') },
    { args: ['ban', '--pubkey', key, '--expires-in', '-60'], message: '--expires-in must not be negative (got -60)' },
    { args: ['ban', '--pubkey', key, '--expires-in', '9223372036854775807'], message: '--expires-in is too large (got 9223372036854775807)' },
    { args: ['timeout', '--pubkey', key, '--expires-at', '-1'], message: '--expires-at must not be negative (got -1)' },
    { args: ['timeout', '--pubkey', key], message: 'timeout requires --expires-in or --expires-at' },
    { args: ['timeout', '--pubkey', 'a'.repeat(63)], message: `must be a 64-character hex string: ${'a'.repeat(63)}` },
    { args: ['resolve', '--report', key, '--status', 'Resolved', '--action', 'ban'], message: 'invalid resolution: invalid input: status must be resolved or dismissed (got: Resolved)' },
    { args: ['resolve', '--report', key, '--status', 'closed', '--action', 'warn'], message: 'invalid resolution: invalid input: status must be resolved or dismissed (got: closed)' },
    { args: ['resolve', '--report', key, '--status', 'resolved', '--action', 'warn'], message: 'invalid resolution: invalid input: action must be delete, kick, ban, timeout, dismiss, or escalate (got: warn)' },
  ];
  for (const c of errors) {
    const r = await run(['moderation', ...c.args]);
    assertFailure(r, { category: 'user_error', status: 1, message: c.message });
  }
  const both = await run(['moderation', 'ban', '--pubkey', key, '--expires-in', '1', '--expires-at', '2']);
  assert.equal(both.status, 1);
  assert.equal(relay.log.length, 0, 'nothing sent');

  const outsider = await run(['moderation', 'ban', '--pubkey', key], newIdentity());
  assertFailure(outsider, { category: 'error', status: 4, message: 'relay rejected event: restricted: not a community admin' });

  relay.script('/events', 503);
  const unknown = await run(['moderation', 'unban', '--pubkey', key]);
  assertFailure(unknown, { category: 'delivery_unknown', status: 2, prefix: 'delivery unknown: moderation command (kind 9041) outcome unknown: HTTP 503' });
  assert.equal(relay.requests('/events').length, 2, 'no retry after 503 on the moderation path');

  relay.script('/events', [{ status: 429, message: 'rate-limited: retry in 1s' }]);
  const retried = await run(['moderation', 'untimeout', '--pubkey', key]);
  assert.equal(retried.status, 0, retried.stderr);
});
