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
  {
    name: 'channels set-add-policy',
    kind: 10100,
    first: ['channels', 'set-add-policy', '--policy', 'owner_only'],
    second: ['channels', 'set-add-policy', '--policy', 'nobody'],
    value: (ev) => JSON.parse(ev.content).channel_add_policy,
    want: 'nobody',
    stored: {tags: [], content: '{"channel_add_policy":"owner_only"}'},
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

// On a relay that answers an identical query from a cache (a widely used engine does, for one second), a
// second run right after the first reads the head from before the first run's write, dates its successor
// in the same second, and may lose NIP-01's lowest-id tie: the relay then answers an accepted "duplicate"
// for an event it does not hold. That run must end as a conflict that says so, never exit 0 with its
// write lost; when it wins the tie (or was dated later), its value is what the relay holds.
const LOST = 'conflict: another version written in the same second won at the relay, and this write did not ' +
    'take effect; the command may be run again';
const cachedRows = [
  ...successors.map((c) => ({...c, lost: LOST})),
  {
    name: 'notes set',
    kind: 30023,
    d: 'n',
    first: ['notes', 'set', '--name', 'n', '--title', 'T', '--content', 'first'],
    second: ['notes', 'set', '--name', 'n', '--title', 'T', '--content', 'second'],
    value: (ev) => ev.content,
    want: 'second',
    stored: {tags: [['d', 'n'], ['title', 'T']], content: 'first'},
    lost: 'conflict: relay reported event as duplicate / dominated by a newer head',
  },
];

// One pair of runs by a fresh identity; returns whether the second run lost its tie.
async function pair(relay, c, {ahead}) {
  const me = newIdentity();
  const env = sornEnv(relay, me);
  if (ahead) relay.seed(finalizeEvent({kind: c.kind, created_at: ahead, ...c.stored}, me.sk));
  const first = await runSorn(c.first, {env});
  assert.equal(first.status, 0, first.stderr);
  const second = await runSorn(c.second, {env});
  const [a, b] = relay.requests('/events').map((r) => r.json).filter((e) => e.pubkey === me.pk);
  assert.ok(verifyEvent(a) && verifyEvent(b));
  const kept = held(relay, me, c);
  if (second.status === 0) {
    assert.equal(kept.id, b.id, `${c.name}: the second run's write is held`);
    assert.deepEqual(c.value(kept), c.want);
    return false;
  }
  assert.equal(second.status, 5, second.stderr);
  assert.equal(second.stdout, '');
  assert.deepEqual(second.error, {error: 'conflict', message: c.lost, retryable: false});
  assert.equal(b.created_at, a.created_at, `${c.name}: lost to a version of the same second`);
  assert.ok(b.id > a.id, `${c.name}: the lower id won`);
  assert.equal(kept.id, a.id, `${c.name}: the first run's write is held`);
  // The check asked for our own event by its id, which no cache holds.
  assert.deepEqual(relay.requests('/query').at(-1).json, [{ids: [b.id]}]);
  return true;
}

// The cache is held longer than the engine's second: on a loaded machine two runs can be more than a
// second apart, and the second run must still read the state from before the first one's write.
const CACHE = {ms: 10_000};

for (const c of cachedRows) {
  test(`successors: ${c.name}: two runs in quick succession on a relay with a read cache`, async (t) => {
    const relay = await withRelay(t, {queryCache: CACHE});
    for (let i = 0; i < 4; i++) await pair(relay, c, {ahead: 0});
    assert.ok(relay.cachedAnswers() > 0, 'the second runs read from the cache');
  });

  // A version stored ahead of the clock makes both runs date their write one second after it, so every
  // pair ties.
  test(`successors: ${c.name}: a second run that loses its tie on a caching relay ends as a conflict`, async (t) => {
    const relay = await withRelay(t, {queryCache: CACHE});
    let lost = 0;
    for (let i = 0; i < 24 && lost === 0; i++) {
      if (await pair(relay, c, {ahead: now() + 100})) lost += 1;
    }
    assert.equal(lost, 1, 'a second run lost its tie');
  });
}
