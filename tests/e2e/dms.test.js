// `sorn dms`: conversation lists the relay signs (41001), and the open, add-member and hide requests
// (41010-41012) checked with nostr-tools as they arrive; refusals, retries and usage errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity, makeAuthTag } from './helpers.js';

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const runAs = (who, args, env = {}) => runSorn(args, { env: sornEnv(relay, who, env) });
  return { relay, me, run: (args, env) => runAs(me, args, env), runAs };
}

function posted(relay) {
  return relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });
}

test('dms list: filter, limits, rows in the relay order', async (t) => {
  const { relay, me, run } = await setup(t);
  const other = newIdentity();
  const now = Math.floor(Date.now() / 1000);
  const a = relay.sign({ kind: 41001, created_at: now - 1, tags: [['d', 'conv-a'], ['p', me.pk], ['p', other.pk], ['p', me.pk]] });
  const b = relay.sign({ kind: 41001, created_at: now - 2, tags: [['p', me.pk], ['p'], ['P', other.pk]] });
  relay.seed([a, b, relay.sign({ kind: 41001, tags: [['d', 'not-mine'], ['p', other.pk]] })]);

  const r = await run(['dms', 'list']);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(relay.requests('/query').map((q) => q.json), [[{ '#p': [me.pk], kinds: [41001], limit: 50 }]]);
  assert.equal(r.stdout, `${JSON.stringify([
    { created_at: now - 1, dm_id: 'conv-a', participants: [me.pk, other.pk, me.pk] },
    { created_at: now - 2, dm_id: '', participants: [me.pk] },
  ])}\n`);

  for (const [given, sent] of [['500', 200], ['0', 0], ['7', 7]]) {
    const l = await run(['--format', 'compact', 'dms', 'list', '--limit', given]);
    assert.equal(l.status, 0);
    assert.equal(relay.requests('/query').at(-1).json[0].limit, sent);
  }
  // A reply that cannot be read is its error, never an empty list.
  relay.script('/query', [{ status: 200, body: '{"not":"a list"}' }, 'non-json']);
  for (let i = 0; i < 2; i++) {
    const r = await run(['dms', 'list']);
    assert.equal(r.status, 4, r.stderr);
    assert.equal(r.stdout, '');
    assert.match(r.error.message, /^failed to parse query response: /);
  }

  // Every element of the relay's list is a row, whatever its form: the list is the relay's answer.
  const stranger = relay.sign({ kind: 41001, created_at: 7, tags: [['d', 'conv-x'], ['p', other.pk]] });
  relay.script('/query', [{ status: 200, json: [stranger, 'junk'] }]);
  assert.equal((await run(['dms', 'list'])).stdout, `${JSON.stringify([
    { created_at: 7, dm_id: 'conv-x', participants: [other.pk] },
    { created_at: 0, dm_id: '', participants: [] },
  ])}\n`);
});

test('dms open, add-member and hide through the relay', async (t) => {
  const { relay, me, run, runAs } = await setup(t);
  const bob = newIdentity();
  const carol = newIdentity();
  const owner = newIdentity();
  const authTag = makeAuthTag(owner.sk, me.pk);

  // Bob's key typed in upper case still reaches his list: keys go out in lower case.
  const opened = await run(['dms', 'open', '--pubkey', bob.pk.toUpperCase()], { authTag });
  assert.equal(opened.status, 0, opened.stderr);
  const [open] = posted(relay);
  assert.equal(open.kind, 41010);
  assert.equal(open.content, '');
  assert.deepEqual(open.tags.slice(0, 1), [['p', bob.pk]]);
  assert.equal(open.tags[1][0], 'd');
  assert.match(open.tags[1][1], UUID_RE);
  assert.deepEqual(open.tags[2], authTag, 'the attestation comes last');
  const dmId = open.tags[1][1];
  assert.deepEqual(opened.json[0], {
    accepted: true, dm_id: dmId, event_id: open.id, message: `response:${JSON.stringify({ channel_id: dmId })}`,
  });

  const bobList = await runAs(bob, ['dms', 'list']);
  assert.deepEqual(bobList.json[0].map((c) => c.dm_id), [dmId]);
  assert.deepEqual(new Set(bobList.json[0][0].participants), new Set([me.pk, bob.pk]));

  // The relay reuses the conversation of the same participants and says so.
  const again = await runAs(bob, ['dms', 'open', '--pubkey', me.pk]);
  assert.equal(again.status, 0, again.stderr);
  assert.equal(again.json[0].dm_id, dmId);
  assert.notEqual(posted(relay)[1].tags.find((t) => t[0] === 'd')[1], dmId);

  const added = await run(['dms', 'add-member', '--channel', dmId.toUpperCase(), '--pubkey', carol.pk.toUpperCase()]);
  assert.equal(added.status, 0, added.stderr);
  const add = posted(relay)[2];
  assert.deepEqual([add.kind, add.tags], [41011, [['h', dmId], ['p', carol.pk]]]);
  assert.deepEqual(added.json[0], { accepted: true, event_id: add.id, message: '' });
  const carolList = await runAs(carol, ['dms', 'list']);
  assert.deepEqual(carolList.json[0][0].participants, [me.pk, bob.pk, carol.pk]);

  const hidden = await run(['dms', 'hide', '--channel', `{${dmId.toUpperCase()}}`]);
  assert.equal(hidden.status, 0, hidden.stderr);
  assert.deepEqual(posted(relay)[3].tags, [['h', dmId]]);
  assert.equal((await run(['dms', 'list'])).stdout, '[]\n');
  assert.equal((await runAs(bob, ['dms', 'list'])).json[0].length, 1, 'hidden only for the one who hid it');
});

test('dms: refused writes exit 4 and print nothing; a non-JSON reply is an error', async (t) => {
  const { relay, run } = await setup(t);
  const pk = 'a'.repeat(64);
  const conv = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
  const cases = [['open', '--pubkey', pk], ['add-member', '--channel', conv, '--pubkey', pk], ['hide', '--channel', conv]];
  for (const args of cases) {
    for (const step of [
      { accepted: false, message: 'blocked: no dms for you' },
      { status: 200, json: { message: 'blocked: no dms for you' } },
    ]) {
      relay.script('/events', step);
      const r = await run(['dms', ...args]);
      assert.equal(r.status, 4, args.join(' '));
      assert.equal(r.stdout, '');
      assert.deepEqual(r.error, { error: 'error', message: 'relay rejected event: blocked: no dms for you', retryable: false });
    }
    relay.script('/events', { status: 200, body: 'ok' });
    const r = await run(['dms', ...args]);
    assert.equal(r.status, 4);
    assert.equal(r.stdout, '');
    assert.match(r.error.message, /^relay response is not JSON: .* \(ok\)$/);
  }
});

test('dms open retried after a lost reply reports its own conversation', async (t) => {
  const { relay, run } = await setup(t);
  const bob = newIdentity();
  relay.script('/events', [{ status: 502, process: true }, { duplicate: true, accepted: false }]);
  const r = await run(['dms', 'open', '--pubkey', bob.pk]);
  assert.equal(r.status, 0, r.stderr);
  const sent = relay.requests('/events').map((q) => q.json);
  assert.equal(sent.length, 2);
  assert.equal(sent[0].id, sent[1].id, 'the same signed event is sent again');
  assert.equal(r.json[0].dm_id, sent[0].tags.find((t) => t[0] === 'd')[1]);
  assert.equal(r.json[0].accepted, true);
});

test('dms usage errors send nothing', async (t) => {
  const { relay, run } = await setup(t);
  const pk = 'a'.repeat(64);
  const cases = [
    [['open'], '--pubkey: must provide 1-8 pubkeys'],
    [['open', ...Array(9).fill(['--pubkey', pk]).flat()], '--pubkey: must provide 1-8 pubkeys'],
    [['open', '--pubkey', pk, '--pubkey', 'b'.repeat(63)], `must be a 64-character hex string: ${'b'.repeat(63)}`],
    [['add-member', '--channel', 'nope', '--pubkey', 'short'], /^invalid UUID: /],
    [['add-member', '--channel', '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b', '--pubkey', 'short'], 'must be a 64-character hex string: short'],
    [['hide', '--channel', 'x'], /^invalid UUID: /],
    [['list', '--limit', '-1'], /limit/],
    [['hide'], /channel/],
  ];
  for (const [args, message] of cases) {
    const r = await run(['dms', ...args]);
    assert.equal(r.status, 1, `${args.join(' ')}: ${r.stderr}`);
    assert.equal(r.stdout, '');
    if (typeof message === 'string') assert.equal(r.error.message, message);
    else assert.match(r.error.message, message);
  }
  assert.equal(relay.log.length, 0);
  const help = await run(['dms', 'open', '--help']);
  assert.match(help.stdout, /User pubkey\(s\) to DM \(64-char hex, 1-8\)/);
});
