// Every write reads the relay's reply the same strict way: a reply that gives a member twice, or that
// names another event than the one sent, says nothing about our write. Whatever it claims, the command
// ends with an error (exit 4) and prints nothing — one table over the write paths: replies printed
// normalised, with a created link or id, as received, read for a conflict, required to be JSON, and the
// moderation path.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent } from 'nostr-tools/pure';
import { newIdentity, runSorn, sornEnv, withRelay } from './helpers.js';

const UUID = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const ROOM = '11111111-1111-4111-8111-111111111111';
const now = () => Math.floor(Date.now() / 1000);

function commands(owner, other, issue) {
  return [
    ['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'],
    ['social', 'publish', '--content', 'hi'],
    ['social', 'set-list', '--kind', '10000', '--tags', '[]'],
    ['issues', 'create', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--title', 't', '--content', 'c'],
    ['issues', 'status', '--issue', issue.id, '--status', 'resolved'],
    ['issues', 'assign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', other.pk],
    ['emoji', 'set', '--shortcode', 'wave', '--url', 'https://img.test/w.png'],
    ['huddle', 'invite', '--channel', UUID, '--room', ROOM, '--agent', other.pk],
    ['dms', 'hide', '--channel', UUID],
    ['moderation', 'ban', '--pubkey', other.pk],
  ];
}

test('a write reply with a repeated member or another event\'s id fails every write', async (t) => {
  const relay = await withRelay(t);
  const owner = newIdentity();
  const other = newIdentity();
  const issue = finalizeEvent({ kind: 1621, created_at: now() - 100, content: 'bug',
    tags: [['a', `30617:${owner.pk}:sorn`], ['p', owner.pk], ['subject', 'bug']] }, owner.sk);
  relay.seed(issue);
  // The owner writes, so that assigning someone else is allowed and reaches the relay.
  const env = sornEnv(relay, owner);
  const someone = 'f'.repeat(64);
  const replies = [
    { name: 'accepted twice', step: { status: 200, body: '{"accepted":false,"accepted":true,"message":""}' },
      message: 'relay response is not JSON: duplicate key "accepted" at line 1 column 28 ' +
        '({"accepted":false,"accepted":true,"message":""})' },
    { name: 'another event', step: { accepted: true, message: '', eventId: someone },
      message: 'relay response is not JSON: event_id names another event than the one sent ' +
        `({"event_id":"${someone}","accepted":true,"message":""})` },
  ];
  for (const args of commands(owner, other, issue)) {
    for (const reply of replies) {
      relay.script('/events', [reply.step]);
      const r = await runSorn(args, { env });
      const what = `${args.slice(0, 2).join(' ')}: ${reply.name}`;
      assert.equal(r.status, 4, `${what}: ${r.stderr}`);
      assert.equal(r.stdout, '', what);
      assert.deepEqual(r.error, { error: 'error', message: reply.message, retryable: false }, what);
    }
  }
  assert.deepEqual(relay.unusedSteps(), {});
});

test('what a write prints names the event it sent', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const env = sornEnv(relay, me);
  // The relay answers with our id in upper case: still ours.
  relay.script('/events', [{ accepted: true, message: '', upperId: true }]);
  const r = await runSorn(['issues', 'create', '--repo-owner', me.pk, '--repo-id', 'sorn', '--title', 't',
    '--content', 'c'], { env });
  assert.equal(r.status, 0, r.stderr);
  const [sent] = relay.requests('/events').map((q) => q.json);
  assert.equal(r.json[0].event_id, sent.id.toUpperCase());
  assert.ok(r.json[0].link.includes(sent.id), r.json[0].link);
});
