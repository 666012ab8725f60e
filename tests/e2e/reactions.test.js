// `sorn reactions`: kind 7 reactions and kind 5 deletions checked with nostr-tools, the grouped list,
// canonical event ids in filters, refusals and usage errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent, finalizeEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const runAs = (who, args) => runSorn(args, { env: sornEnv(relay, who) });
  return { relay, me, run: (args) => runAs(me, args), runAs };
}

function lastPosted(relay) {
  const ev = relay.requests('/events').at(-1).json;
  assert.ok(verifyEvent(ev), 'the event verifies with nostr-tools');
  return ev;
}

const react = (who, target, content, extraTags = []) =>
  finalizeEvent({ kind: 7, created_at: Math.floor(Date.now() / 1000), content, tags: [['e', target], ...extraTags] }, who.sk);

test('reactions add, get and remove end to end', async (t) => {
  const { relay, me, run, runAs } = await setup(t);
  const bob = newIdentity();
  const target = 'c'.repeat(64);
  const TARGET = target.toUpperCase();

  const added = await run(['reactions', 'add', '--event', TARGET, '--emoji', '👍']);
  assert.equal(added.status, 0, added.stderr);
  const like = lastPosted(relay);
  assert.deepEqual([like.kind, like.content, like.tags], [7, '👍', [['e', target]]]);
  assert.deepEqual(added.json[0], { accepted: true, event_id: like.id, message: '' });

  const custom = await run(['reactions', 'add', '--event', target, '--emoji', ' :PartyParrot: ', '--emoji-url', 'https://img.test/p.gif']);
  assert.equal(custom.status, 0, custom.stderr);
  const party = lastPosted(relay);
  assert.equal(party.content, ':partyparrot:');
  assert.deepEqual(party.tags, [['e', target], ['emoji', 'partyparrot', 'https://img.test/p.gif']]);

  assert.equal((await runAs(bob, ['reactions', 'add', '--event', target, '--emoji', '👍'])).status, 0);
  assert.equal((await runAs(bob, ['reactions', 'add', '--event', target, '--emoji', ''])).status, 0);
  relay.seed(react(bob, target, '+'));

  const got = await run(['reactions', 'get', '--event', TARGET]);
  assert.equal(got.status, 0, got.stderr);
  assert.deepEqual(relay.requests('/query').at(-1).json, [{ '#e': [target], kinds: [7] }]);
  const groups = got.json[0].reactions;
  assert.deepEqual(groups.map((g) => [g.emoji, g.count]), [['+', 2], [':partyparrot:', 1], ['👍', 2]]);
  assert.deepEqual(new Set(groups[2].pubkeys), new Set([me.pk, bob.pk]));

  // Only the user's own reaction is deleted, found under its stored content.
  const missing = await run(['reactions', 'remove', '--event', TARGET, '--emoji', 'partyparrot']);
  assert.equal(missing.status, 4);
  assert.equal(missing.stdout, '');
  assert.equal(missing.error.message, `no reaction with emoji 'partyparrot' found for your pubkey on event ${TARGET}`);
  const removed = await run(['reactions', 'remove', '--event', TARGET, '--emoji', '👍']);
  assert.equal(removed.status, 0, removed.stderr);
  assert.deepEqual(relay.requests('/query').at(-1).json, [{ '#e': [target], authors: [me.pk], kinds: [7] }]);
  const deletion = lastPosted(relay);
  assert.deepEqual([deletion.kind, deletion.content, deletion.tags], [5, '', [['e', like.id]]]);
  const after = await run(['reactions', 'get', '--event', target]);
  assert.deepEqual(after.json[0].reactions.find((g) => g.emoji === '👍').pubkeys, [bob.pk]);

  // The reactions are the relay's answer: every element counts, whatever its form.
  const elsewhere = react(bob, 'd'.repeat(64), '🎉');
  relay.script('/query', [{ status: 200, json: [elsewhere, 7, { kind: 1, content: '🎉', pubkey: me.pk }] }]);
  const all = await run(['reactions', 'get', '--event', target]);
  assert.equal(all.stdout, `${JSON.stringify({ reactions: [
    { count: 1, emoji: '+', pubkeys: [''] },
    { count: 2, emoji: '🎉', pubkeys: [bob.pk, me.pk] },
  ] })}\n`);
});

test('reactions remove deletes only the first match of the relay reply', async (t) => {
  const { relay, me, run } = await setup(t);
  const target = 'd'.repeat(64);
  const first = react(me, target, '🎉');
  const second = finalizeEvent({ kind: 7, created_at: first.created_at - 5, content: '🎉', tags: [['e', target]] }, me.sk);
  relay.seed([first, second]);
  const r = await run(['reactions', 'remove', '--event', target, '--emoji', '🎉']);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(lastPosted(relay).tags, [['e', first.id]], 'the newest comes first in the reply');
  assert.equal(relay.requests('/events').length, 1);
});

test('reactions: refusals exit 4, bad replies, usage errors send nothing', async (t) => {
  const { relay, me, run } = await setup(t);
  const target = 'e'.repeat(64);
  relay.script('/events', { accepted: false, message: 'blocked: reactions are off' });
  const refused = await run(['reactions', 'add', '--event', target, '--emoji', '👍']);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(refused.error.message, 'relay rejected event: blocked: reactions are off');

  relay.seed(react(me, target, '👍'));
  relay.script('/events', { status: 200, body: 'done' });
  const notJson = await run(['reactions', 'remove', '--event', target, '--emoji', '👍']);
  assert.equal(notJson.status, 4);
  assert.equal(notJson.stdout, '');
  assert.match(notJson.error.message, /^relay response is not JSON: .*\(done\)$/);

  relay.script('/query', [{ status: 200, body: 'garbage' }, { status: 200, json: { a: 1 } }, { status: 200, body: 'garbage' }]);
  assert.match((await run(['reactions', 'remove', '--event', target, '--emoji', 'x'])).error.message, /^failed to parse reactions query: /);
  assert.equal((await run(['reactions', 'remove', '--event', target, '--emoji', 'x'])).error.message, 'reactions query response is not an array');
  // get reads the same reply as remove: one that cannot be read is the same error, never no reactions.
  const unreadable = await run(['reactions', 'get', '--event', target]);
  assert.equal(unreadable.status, 4);
  assert.equal(unreadable.stdout, '');
  assert.match(unreadable.error.message, /^failed to parse reactions query: /);

  const before = relay.log.length;
  const cases = [
    [['add', '--event', 'abc', '--emoji', 'x'], 'must be a 64-character hex string: abc', 1],
    [['get', '--event', 'g'.repeat(64)], `must be a 64-character hex string: ${'g'.repeat(64)}`, 1],
    [['remove', '--event', 'z', '--emoji', 'x'], 'must be a 64-character hex string: z', 1],
    [['add', '--event', target, '--emoji', 'x'.repeat(65)], /^build_reaction failed: /, 4],
    [['add', '--event', target, '--emoji', 'p', '--emoji-url', 'ftp://x'], /^build_custom_emoji_reaction failed: /, 4],
    [['add', '--event', target], /emoji/, 1],
  ];
  for (const [args, message, code] of cases) {
    const r = await run(['reactions', ...args]);
    assert.equal(r.status, code, `${args.join(' ')}: ${r.stderr}`);
    assert.equal(r.stdout, '');
    if (typeof message === 'string') assert.equal(r.error.message, message);
    else assert.match(r.error.message, message);
  }
  assert.equal(relay.log.length, before);
});

test('reactions add retried after a lost reply is success', async (t) => {
  const { relay, run } = await setup(t);
  relay.script('/events', [{ status: 503, process: true }, { duplicate: true, accepted: false }]);
  const r = await run(['reactions', 'add', '--event', 'f'.repeat(64), '--emoji', '🚀']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(relay.requests('/events').length, 2);
});
