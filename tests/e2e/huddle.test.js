// `sorn huddle`: lifecycle events seeded by the stand-in relay, and control events (48107) checked with
// nostr-tools: signed by the identity itself, two tags, canonical ids, content key order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity, makeAuthTag } from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const ROOM = '11111111-1111-4111-8111-111111111111';

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const owner = newIdentity();
  const authTag = makeAuthTag(owner.sk, me.pk);
  const run = (args) => runSorn(args, { env: sornEnv(relay, me, { authTag }) });
  return { relay, me, run };
}

test('huddle status: filter and events in the relay order', async (t) => {
  const { relay, run } = await setup(t);
  const none = await run(['huddle', 'status', '--channel', CH.toUpperCase()]);
  assert.equal(none.status, 0, none.stderr);
  assert.equal(none.stdout, '[]\n');
  assert.deepEqual(relay.requests('/query')[0].json, [{ '#h': [CH], kinds: [48100, 48101, 48102, 48103], limit: 100 }]);

  const now = Math.floor(Date.now() / 1000);
  const started = relay.seedHuddleEvent(CH, 48100, { room: ROOM, createdAt: now - 10 });
  const joined = relay.seedHuddleEvent(CH, 48101, { room: ROOM, createdAt: now - 5, content: '{"who":"x"}' });
  relay.seedHuddleEvent('22222222-2222-4222-8222-222222222222', 48100, { room: ROOM });
  const r = await run(['huddle', 'status', '--channel', CH]);
  assert.equal(r.status, 0);
  const strip = ({ sig, ...rest }) => ({ content: rest.content, created_at: rest.created_at, id: rest.id, kind: rest.kind, pubkey: rest.pubkey, tags: rest.tags });
  assert.equal(r.stdout, `${JSON.stringify([strip(joined), strip(started)])}\n`);

  relay.script('/query', { status: 200, body: 'nope' });
  const bad = await run(['huddle', 'status', '--channel', CH]);
  assert.equal(bad.status, 4);
  assert.equal(bad.stdout, '');
  assert.ok(!bad.error.message.includes('nope'));
});

test('huddle invite and leave: signed by the identity, two tags, canonical ids', async (t) => {
  const { relay, me, run } = await setup(t);
  const agent = newIdentity();
  const before = Math.floor(Date.now() / 1000);
  const invited = await run(['huddle', 'invite', '--channel', CH.toUpperCase(), '--room', `{${ROOM}}`, '--agent', agent.pk.toUpperCase()]);
  assert.equal(invited.status, 0, invited.stderr);
  const left = await run(['huddle', 'leave', '--channel', CH, '--room', ROOM]);
  assert.equal(left.status, 0, left.stderr);

  const [inv, leave] = relay.requests('/events').map((r) => r.json);
  for (const ev of [inv, leave]) {
    assert.ok(verifyEvent(ev));
    assert.equal(ev.kind, 48107);
    assert.equal(ev.pubkey, me.pk);
    assert.equal(ev.tags.length, 2, 'no attestation tag even with one configured');
  }
  assert.deepEqual(inv.tags, [['h', CH], ['p', agent.pk]]);
  assert.deepEqual(leave.tags, [['h', CH], ['p', me.pk]], 'leave without --agent names the signer');
  const content = JSON.parse(inv.content);
  assert.deepEqual(Object.keys(content), ['action', 'expires_at', 'protocol', 'room']);
  assert.equal(content.action, 'join');
  assert.equal(content.protocol, 3);
  assert.equal(content.room, ROOM);
  assert.equal(content.expires_at, inv.created_at + 60);
  assert.ok(inv.created_at >= before);
  assert.equal(JSON.parse(leave.content).action, 'leave');
  assert.match(leave.content, /^\{"action":"leave","expires_at":\d+,"protocol":3,"room":"[^"]+"\}$/);
  assert.deepEqual(invited.json[0], { accepted: true, event_id: inv.id, message: '' });
});

test('huddle: refusals exit 4, retries succeed, usage errors send nothing', async (t) => {
  const { relay, run } = await setup(t);
  const agent = 'a'.repeat(64);
  relay.script('/events', { accepted: false, message: 'restricted: agent not capable' });
  const refused = await run(['huddle', 'invite', '--channel', CH, '--room', ROOM, '--agent', agent]);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(refused.error.message, 'relay rejected event: restricted: agent not capable');

  relay.script('/events', [{ status: 504, process: true }, 'pass']);
  const retried = await run(['huddle', 'leave', '--channel', CH, '--room', ROOM, '--agent', agent]);
  assert.equal(retried.status, 0, retried.stderr);
  assert.match(retried.json[0].message, /^duplicate/);

  const before = relay.log.length;
  const npub = 'npub1' + 'q'.repeat(58);
  const cases = [
    [['status', '--channel', 'nope'], 'invalid UUID: nope'],
    [['invite', '--channel', 'bad', '--room', 'bad', '--agent', 'bad'], 'invalid UUID: bad'],
    [['invite', '--channel', CH, '--room', 'room-x', '--agent', agent], 'invalid UUID: room-x'],
    [['invite', '--channel', CH, '--room', ROOM, '--agent', npub], `must be a 64-character hex string: ${npub}`],
    [['leave', '--channel', CH, '--room', 'r'], 'invalid UUID: r'],
    [['invite', '--channel', CH, '--room', ROOM], /agent/],
  ];
  for (const [args, message] of cases) {
    const r = await run(['huddle', ...args]);
    assert.equal(r.status, 1, `${args.join(' ')}: ${r.stderr}`);
    assert.equal(r.stdout, '');
    if (typeof message === 'string') assert.equal(r.error.message, message);
    else assert.match(r.error.message, message);
  }
  assert.equal(relay.log.length, before);
});
