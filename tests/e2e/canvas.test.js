// `sorn canvas get` and `sorn canvas set` against the stand-in relay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const CH = '6a1f0c3e-9d2b-4c5a-8e7f-0a1b2c3d4e5f';

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, input) => runSorn(args, { env: sornEnv(relay, me), input });
  return { relay, me, run };
}

test('canvas set publishes kind 40100 with the text as content, byte for byte', async (t) => {
  const { relay, me, run } = await setup(t);
  const text = '# Plan\n\n  - tabs\tand trailing blanks  \n\n';
  const r = await run(['canvas', 'set', '--channel', CH.toUpperCase(), '--content', text]);
  assert.equal(r.status, 0, r.stderr);
  const [req] = relay.requests('/events');
  const ev = req.json;
  assert.ok(verifyEvent(ev));
  assert.equal(ev.kind, 40100);
  assert.equal(ev.pubkey, me.pk);
  assert.deepEqual(ev.tags, [['h', CH]]);
  assert.equal(ev.content, text);
  assert.equal(r.stdout, `{"accepted":true,"event_id":"${ev.id}","message":""}\n`);

  const got = await run(['canvas', 'get', '--channel', `{${CH.toUpperCase()}}`]);
  assert.equal(got.status, 0, got.stderr);
  assert.deepEqual(relay.requests('/query').at(-1).json, [{ kinds: [40100], '#h': [CH] }], 'canonical id, no limit');
  assert.equal(got.stdout, `${text}\n`, 'printed unchanged with one line feed after it');
});

test('canvas set reads standard input for "-", also when it is empty', async (t) => {
  const { relay, run } = await setup(t);
  const r = await run(['canvas', 'set', '--channel', CH, '--content', '-'], 'from stdin ✓\n');
  assert.equal(r.status, 0, r.stderr);
  assert.equal(relay.requests('/events')[0].json.content, 'from stdin ✓\n');
  const empty = await run(['canvas', 'set', '--channel', CH, '--content', '-'], '');
  assert.equal(empty.status, 0, empty.stderr);
  assert.equal(relay.requests('/events')[1].json.content, '');
});

test('canvas get: none, "null" text, the newest canvas; an unreadable reply is an error', async (t) => {
  const {relay, run} = await setup(t);
  const none = await run(['canvas', 'get', '--channel', CH]);
  assert.equal(none.status, 0);
  assert.equal(none.stdout, 'null\n');

  const at = Math.floor(Date.now() / 1000);
  const canvas = (content, created_at = at) =>
      relay.sign({kind: 40100, created_at, tags: [['h', CH]], content});
  const newest = canvas('newest', at);
  const older = canvas('older', at - 5);
  const [tieA, tieB] = [canvas('tie a', at + 9), canvas('tie b', at + 9)];
  relay.script('/query', [
    {status: 200, json: [newest, older]},
    {status: 200, json: [older, newest]},
    {status: 200, json: [tieA, tieB]},
    {status: 200, json: [canvas('null')]},
    {status: 200, json: [{...newest, content: 5}, older]},
    {status: 200, body: 'garbage'},
  ]);
  // The newest canvas, whatever the relay's order; at equal times the one with the smaller id.
  assert.equal((await run(['canvas', 'get', '--channel', CH])).stdout, 'newest\n');
  assert.equal((await run(['canvas', 'get', '--channel', CH])).stdout, 'newest\n');
  assert.equal(
      (await run(['canvas', 'get', '--channel', CH])).stdout,
      `${(tieA.id < tieB.id ? tieA : tieB).content}\n`);
  assert.equal((await run(['canvas', 'get', '--channel', CH])).stdout, 'null\n');
  // An element that is no event does not count; the next canvas does.
  assert.equal((await run(['canvas', 'get', '--channel', CH])).stdout, 'older\n');
  // A reply that cannot be read is no "no canvas": a caller told "null" would set one over the team's.
  const garbage = await run(['canvas', 'get', '--channel', CH]);
  assert.equal(garbage.status, 4);
  assert.equal(garbage.stdout, '');
  assert.match(garbage.error.message, /^failed to parse query response: /);
});

test('canvas errors: invalid ids, refusals, usage', async (t) => {
  const { relay, run } = await setup(t);
  const badGet = await run(['canvas', 'get', '--channel', 'Nope']);
  assert.equal(badGet.status, 1);
  assert.deepEqual(badGet.error, { error: 'user_error', message: 'invalid UUID: Nope', retryable: false });

  const badSet = await run(['canvas', 'set', '--channel', 'nope', '--content', '-'], 'read first');
  assert.equal(badSet.status, 1);
  assert.match(badSet.error.message, /^invalid UUID: /);

  const missing = await run(['canvas', 'set', '--channel', CH]);
  assert.equal(missing.status, 1);
  assert.match(missing.error.message, /content/);

  const bare = await run(['canvas']);
  assert.equal(bare.status, 1);
  assert.match(bare.error.message, /Set \(replace\) the canvas document for a channel/);
  assert.equal(relay.log.length, 0);

  relay.script('/events', { accepted: false, message: 'blocked: read-only channel' });
  const refused = await run(['canvas', 'set', '--channel', CH, '--content', 'x']);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(refused.error.message, 'relay rejected event: blocked: read-only channel');

  const help = await run(['canvas', 'set', '-h']);
  assert.equal(help.status, 0);
  assert.match(help.stdout, /Canvas content \(markdown; use '-' to read from stdin\)/);
});

test('canvas set: over-long input ends with its exact size, nothing sent; the limit itself is sent', async (t) => {
  const { relay, run } = await setup(t);
  const limit = 16 * 1024 * 1024;
  for (const size of [limit + 1, 64 * 1024 * 1024]) {
    const r = await run(['canvas', 'set', '--channel', CH, '--content', '-'], Buffer.alloc(size, 'a'));
    assert.equal(r.status, 1, r.stderr);
    assert.deepEqual(r.error, { error: 'user_error', message: `content exceeds maximum size (${size} > ${limit} bytes)`, retryable: false });
  }
  assert.equal(relay.requests('/events').length, 0);

  const whole = await run(['canvas', 'set', '--channel', CH, '--content', '-'], Buffer.alloc(limit, 'b'));
  assert.equal(whole.status, 0, whole.stderr);
  const [req] = relay.requests('/events');
  assert.equal(req.json.content.length, limit);
});
