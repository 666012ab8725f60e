// A write that replaces a replaceable or addressable event of ours is dated after the stored version it
// replaces, so that a relay which keeps the newer version (at equal times the lower id) keeps it: two
// runs within one second leave the second one's value, and so does a run after a version dated ahead of
// the clock. The stand-in relay replaces as NIP-01 says; what it holds afterwards is read straight from
// its store.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {finalizeEvent, verifyEvent} from 'nostr-tools/pure';

import {newIdentity, runSorn, sornEnv, withRelay} from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const now = () => Math.floor(Date.now() / 1000);
const dTag = (ev) => ev.tags.find((t) => t[0] === 'd')?.[1];
const pValues = (ev) => ev.tags.filter((t) => t[0] === 'p').map((t) => t[1]);

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = async (args) => {
    const r = await runSorn(args, {env: sornEnv(relay, me)});
    assert.equal(r.status, 0, r.stderr);
    return r;
  };
  return {relay, me, run};
}

const X = 'b'.repeat(64);
const Y = 'c'.repeat(64);

// Each command with two successive values; `stored` makes our stored version holding the first value.
const successors = [
  {
    name: 'users set-profile',
    kind: 0,
    first: ['users', 'set-profile', '--name', 'A'],
    second: ['users', 'set-profile', '--name', 'B'],
    value: (ev) => JSON.parse(ev.content).display_name,
    want: 'B',
    stored: {tags: [], content: '{"display_name":"A"}'},
  },
  {
    name: 'users set-status (a clear after a status)',
    kind: 30315,
    d: 'general',
    first: ['users', 'set-status', '--text', 'In a meeting'],
    second: ['users', 'set-status', '--clear'],
    value: (ev) => ev.content,
    want: '',
    stored: {tags: [['d', 'general']], content: 'In a meeting'},
  },
  {
    name: 'users set-status (a new status)',
    kind: 30315,
    d: 'general',
    first: ['users', 'set-status', '--text', 'Heads down'],
    second: ['users', 'set-status', '--text', 'Lunch'],
    value: (ev) => ev.content,
    want: 'Lunch',
    stored: {tags: [['d', 'general']], content: 'Heads down'},
  },
  {
    name: 'social set-contacts',
    kind: 3,
    first: ['social', 'set-contacts', '--contacts', JSON.stringify([{pubkey: X}])],
    second: ['social', 'set-contacts', '--contacts', JSON.stringify([{pubkey: Y}])],
    value: pValues,
    want: [Y],
    stored: {tags: [['p', X, '', '']], content: ''},
  },
  ...[10000, 10002].map(
      (kind) => ({
        name: `social set-list ${kind}`,
        kind,
        first: ['social', 'set-list', '--kind', String(kind), '--tags', JSON.stringify([['p', X]])],
        second: ['social', 'set-list', '--kind', String(kind), '--tags', JSON.stringify([['p', Y]])],
        value: pValues,
        want: [Y],
        stored: {tags: [['p', X]], content: ''},
      })),
  {
    name: 'social set-list 30000',
    kind: 30000,
    d: 'friends',
    first: ['social', 'set-list', '--kind', '30000', '--tags', JSON.stringify([['d', 'friends'], ['p', X]])],
    second: ['social', 'set-list', '--kind', '30000', '--tags', JSON.stringify([['d', 'friends'], ['p', Y]])],
    value: pValues,
    want: [Y],
    stored: {tags: [['d', 'friends'], ['p', X]], content: ''},
  },
];

// What the relay holds at the command's address afterwards: exactly one version.
function held(relay, me, c) {
  const versions = relay.events().filter(
      (e) => e.pubkey === me.pk && e.kind === c.kind && (c.d === undefined || dTag(e) === c.d));
  assert.equal(versions.length, 1, 'one version at the address');
  assert.ok(verifyEvent(versions[0]));
  return versions[0];
}

for (const c of successors) {
  test(`successors: ${c.name}: two runs in one second leave the second value`, async (t) => {
    const {relay, me, run} = await setup(t);
    await run(c.first);
    await run(c.second);
    const [a, b] = relay.requests('/events').map((r) => r.json);
    assert.ok(b.created_at > a.created_at, 'the second dated after the first');
    assert.deepEqual(c.value(held(relay, me, c)), c.want);
  });

  test(`successors: ${c.name}: a stored version dated ahead of the clock is replaced`, async (t) => {
    const {relay, me, run} = await setup(t);
    const ahead = now() + 100;
    relay.seed(finalizeEvent({kind: c.kind, created_at: ahead, ...c.stored}, me.sk));
    await run(c.second);
    const ev = held(relay, me, c);
    assert.equal(ev.created_at, ahead + 1);
    assert.deepEqual(c.value(ev), c.want);
  });
}

test('successors: a stored set of another d value does not date a list', async (t) => {
  const {relay, me, run} = await setup(t);
  relay.seed(
      finalizeEvent({kind: 30000, created_at: now() + 500, tags: [['d', 'foes']], content: ''}, me.sk));
  await run(
      ['social', 'set-list', '--kind', '30000', '--tags', JSON.stringify([['d', 'friends'], ['p', X]])]);
  const [sent] = relay.requests('/events').map((r) => r.json);
  assert.ok(Math.abs(sent.created_at - now()) <= 5);
  assert.deepEqual(
      relay.requests('/query').at(-1).json,
      [{'#d': ['friends'], authors: [me.pk], kinds: [30000], limit: 1}]);
});

test(
    'successors: workflows update right after create, and after a definition dated ahead, is what get returns',
    async (t) => {
      const {relay, me, run} = await setup(t);
      const created = await run(['workflows', 'create', '--channel', CH, '--yaml', 'name: first\n']);
      const wf = created.json[0].workflow_id;
      await run(['workflows', 'update', '--channel', CH, '--workflow', wf, '--yaml', 'name: second\n']);
      assert.equal(
          JSON.parse((await run(['workflows', 'get', '--workflow', wf])).stdout).content, 'name: second\n');

      const WF = '11111111-2222-4333-8444-555555555555';
      const ahead = now() + 100;
      relay.seed(finalizeEvent(
          {kind: 30620, created_at: ahead, content: 'name: ahead\n', tags: [['d', WF], ['h', CH]]}, me.sk));
      await run(['workflows', 'update', '--channel', CH, '--workflow', WF, '--yaml', 'name: now\n']);
      const got = JSON.parse((await run(['workflows', 'get', '--workflow', WF])).stdout);
      assert.equal(got.content, 'name: now\n');
      assert.equal(got.created_at, ahead + 1);
    });

test(
    'successors: repos create over a stored announcement loses to a rule added meanwhile, as a conflict',
    async (t) => {
      const {relay, me} = await setup(t);
      const announce = (tags, created_at) =>
          finalizeEvent({kind: 30617, created_at, content: '', tags: [['d', 'r'], ...tags]}, me.sk);
      const stored = announce([['name', 'old']], now() - 100);
      relay.seed(stored);
      // Another writer adds a protection rule between our read and our write, dated by its own clock (after
      // our stored + 1, before now).
      const rival = announce(
          [['name', 'old'], ['sorn-protect', 'refs/heads/main', 'push:owner']], stored.created_at + 50);
      relay.seedAfterQuery(rival);
      const r = await runSorn(['repos', 'create', '--id', 'r', '--name', 'new'], {env: sornEnv(relay, me)});
      assert.equal(relay.pendingRivals(), 0);
      assert.equal(r.status, 5, r.stderr);
      assert.deepEqual(r.error, {
        error: 'conflict',
        message: 'conflict: repository changed concurrently; fetch the latest rules and retry',
        retryable: false
      });
      const [sent] = relay.requests('/events').map((q) => q.json);
      assert.equal(sent.created_at, stored.created_at + 1);
      const kept = relay.events().filter((e) => e.kind === 30617 && e.pubkey === me.pk);
      assert.deepEqual(kept.map((e) => e.id), [rival.id], 'the rule stays');
    });
