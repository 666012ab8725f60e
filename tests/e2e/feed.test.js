// `sorn feed get`: the one filter it sends, the entries newest first in both output formats, and the
// usage errors that send nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args) => runSorn(args, { env: sornEnv(relay, me) });
  return { relay, me, run };
}

const queries = (relay) => relay.requests('/query').map((r) => r.json);

// An entry from someone else that the relay files under `me`.
function entry(me, { kind = 9, content = 'hi', createdAt, tags = [] } = {}) {
  const author = newIdentity();
  return finalizeEvent({ kind, content, created_at: createdAt, tags: [['p', me.pk], ...tags] }, author.sk);
}

const normalized = (ev) => ({
  content: ev.content, created_at: ev.created_at, id: ev.id, kind: ev.kind, pubkey: ev.pubkey, tags: ev.tags,
});
const compact = (ev) => ({ content: ev.content, created_at: ev.created_at, id: ev.id });

test('feed get: one filter naming the user, newest first, both formats', async (t) => {
  const { relay, me, run } = await setup(t);
  const now = Math.floor(Date.now() / 1000);
  const old = entry(me, { content: 'old', createdAt: now - 100 });
  const mid = entry(me, { kind: 7, content: '+', createdAt: now - 50 });
  const fresh = entry(me, { content: 'fresh', createdAt: now - 1, tags: [['feed_type', 'needs_action']] });
  const other = finalizeEvent({ kind: 9, content: 'not mine', created_at: now, tags: [] }, newIdentity().sk);
  relay.seed([old, mid, fresh, other]);

  const json = await run(['feed', 'get']);
  assert.equal(json.status, 0, json.stderr);
  assert.deepEqual(queries(relay), [[{ '#p': [me.pk], limit: 20 }]], 'exactly "#p" and "limit", no kinds');
  assert.equal(json.stdout, JSON.stringify([fresh, mid, old].map(normalized)) + '\n', 'signature dropped, keys in order');
  for (const ev of json.json[0]) assert.ok(verifyEvent({ ...ev, sig: [fresh, mid, old].find((e) => e.id === ev.id).sig }));

  const small = await run(['--format', 'compact', 'feed', 'get', '--since', String(now - 60), '--limit', '80']);
  assert.equal(small.status, 0, small.stderr);
  assert.deepEqual(queries(relay).at(-1), [{ '#p': [me.pk], limit: 50, since: now - 60 }], 'a limit above 50 is sent as 50');
  assert.equal(small.stdout, JSON.stringify([fresh, mid].map(compact)) + '\n');

  const zero = await run(['feed', 'get', '--limit', '0']);
  assert.equal(zero.stdout, '[]\n');
  assert.deepEqual(queries(relay).at(-1), [{ '#p': [me.pk], limit: 0 }]);
});

test('feed get --types: trimmed names in order, duplicates kept; the relay narrows by them', async (t) => {
  const { relay, me, run } = await setup(t);
  const now = Math.floor(Date.now() / 1000);
  const mention = entry(me, { createdAt: now - 3 });
  const action = entry(me, { kind: 1, createdAt: now - 2, tags: [['feed_type', 'needs_action']] });
  const agent = entry(me, { kind: 1, createdAt: now - 1, tags: [['feed_type', 'agent_activity']] });
  relay.seed([mention, action, agent]);

  const r = await run(['--format', 'compact', 'feed', 'get', '--types', 'mentions, agent_activity']);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(queries(relay).at(-1), [{ '#p': [me.pk], feed_types: ['mentions', 'agent_activity'], limit: 20 }]);
  assert.deepEqual(r.json[0], [agent, mention].map(compact));

  const twice = await run(['feed', 'get', '--types', 'activity,activity']);
  assert.equal(twice.status, 0, twice.stderr);
  assert.deepEqual(queries(relay).at(-1)[0].feed_types, ['activity', 'activity']);
});

test('feed get: a bad --types piece is a usage error that sends nothing', async (t) => {
  const { relay, run } = await setup(t);
  const list = ' \u2014 must be one of: mentions, needs_action, activity, agent_activity';
  for (const [types, quoted] of [
    ['mentions,', '""'],
    ['', '""'],
    ['Mentions', '"Mentions"'],
    ['activity,needs-action', '"needs-action"'],
  ]) {
    const r = await run(['feed', 'get', '--types', types]);
    assert.equal(r.status, 1, types);
    assert.equal(r.error.error, 'user_error');
    assert.equal(r.error.message, `invalid feed type ${quoted}${list}`, types);
  }
  assert.equal(relay.log.length, 0, 'no request reached the relay');

  for (const args of [['feed', 'get', '--limit', '-1'], ['feed', 'get', '--since', 'x'], ['feed', 'get', '--bogus', '1'], ['feed']]) {
    const r = await run(args);
    assert.equal(r.status, 1, args.join(' '));
  }
  assert.equal(relay.log.length, 0);
});

test('feed get: equal times keep the relay order; an unreadable reply or a failed query is an error', async (t) => {
  const { relay, me, run } = await setup(t);
  const a = entry(me, { content: 'a', createdAt: 500 });
  const b = entry(me, { content: 'b', createdAt: 500 });
  const c = entry(me, { content: 'c', createdAt: 900 });
  const odd = { id: 'x', created_at: -4, content: 5, tags: [['p', me.pk]] };
  relay.script('/query', [
    { status: 200, json: [b, a, odd, c] },
    { status: 200, json: [a, b, c] },
    { status: 200, json: { events: [a] } },
    { status: 200, body: 'not json' },
    { status: 500, error: 'boom' },
  ]);
  const first = await run(['--format', 'compact', 'feed', 'get']);
  assert.equal(first.stdout, JSON.stringify([compact(c), compact(b), compact(a), { content: '', created_at: 0, id: 'x' }]) + '\n');
  const second = await run(['--format', 'compact', 'feed', 'get']);
  assert.deepEqual(second.json[0].map((e) => e.content), ['c', 'a', 'b']);
  for (const fmt of ['json', 'compact']) {
    const r = await run(['--format', fmt, 'feed', 'get']);
    assert.equal(r.status, 4, r.stderr);
    assert.equal(r.stdout, '');
    assert.match(r.error.message, /^failed to parse query response: /);
  }
  const failed = await run(['feed', 'get']);
  assert.equal(failed.status, 2);
  assert.equal(failed.error.error, 'relay_error');
  assert.deepEqual(relay.unusedSteps(), {});
});

test('feed get: the feed is the relay\'s; an entry without the user\'s p tag, or not an event at all, is printed', async (t) => {
  const { relay, me, run } = await setup(t);
  // Activity in a channel the user follows: the relay files it under the user without naming the user.
  const activity = finalizeEvent({ kind: 9, content: 'someone posted', created_at: 700, tags: [['h', 'c1'], ['feed_type', 'activity']] }, newIdentity().sk);
  const mention = entry(me, { content: 'hi', createdAt: 600 });
  relay.script('/query', [{ status: 200, json: [mention, activity, 'note'] }, { status: 200, json: [mention, activity] }]);
  const r = await run(['--format', 'compact', 'feed', 'get']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, JSON.stringify([compact(activity), compact(mention), { content: '', created_at: 0, id: '' }]) + '\n');
  const full = await run(['feed', 'get']);
  assert.equal(full.stdout, JSON.stringify([activity, mention].map(normalized)) + '\n');
});
