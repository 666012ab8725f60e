// `sorn projects`: heads derived from the current head and dated exactly one second after it, so that a
// rival written between our read and our write turns our write into the relay's accepted duplicate (a
// conflict, exit 5) instead of a silent replacement; rivals are placed deterministically with the rival
// module's seedAfterQuery. Events are checked with nostr-tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import { newIdentity, makeAuthTag, runSorn, sornEnv, withRelay } from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const now = () => Math.floor(Date.now() / 1000);

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, extra = {}) => runSorn(['projects', ...args], { env: sornEnv(relay, me, extra) });
  const posted = () => relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });
  const queries = () => relay.requests('/query').map((r) => r.json);
  const coord = (repo, owner = me.pk) => `30617:${owner}:${repo}`;
  const head = (tags, createdAt, content = '') =>
    finalizeEvent({ kind: 30621, created_at: createdAt, content, tags: [['d', 'web'], ...tags] }, me.sk);
  return { relay, me, run, posted, queries, coord, head };
}

function assertError(r, category, message, status) {
  assert.equal(r.stdout, '');
  assert.equal(r.error?.error, category, r.stderr);
  assert.equal(r.error.message, message);
  assert.equal(r.status, status);
}

test('create: tags in order, link, canonical channel; then get, list, and refusal of a second create', async (t) => {
  const { relay, me, run, posted, queries, coord } = await setup(t);
  const r = await run(['create', 'web', '--repo', 'app', '--repo', `30617:${'b'.repeat(64)}:x:y`, '--name', 'Web',
    '--channel', CH.toUpperCase(), '--visibility', 'unlisted']);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted();
  assert.deepEqual(ev.tags, [['d', 'web'], ['name', 'Web'], ['a', coord('app')], ['a', `30617:${'b'.repeat(64)}:x:y`],
    ['sorn-channel', CH], ['sorn-visibility', 'unlisted']]);
  assert.deepEqual(r.json[0], { accepted: true, event_id: ev.id, link: `sorn://project?owner=${me.pk}&d=web`, message: '' });

  const got = await run(['get', 'web', '--owner', me.pk.toUpperCase()]);
  assert.deepEqual(queries().at(-1), [{ '#d': ['web'], authors: [me.pk], kinds: [30621], limit: 1 }], 'owner sent canonical');
  assert.deepEqual(got.json[0], { content: '', created_at: ev.created_at, event_id: ev.id, kind: 30621, pubkey: me.pk, tags: ev.tags });

  const listed = await run(['list', '--limit', '0']);
  assert.deepEqual(queries().at(-1), [{ authors: [me.pk], kinds: [30621], limit: 0 }]);
  assert.equal(listed.stdout, '[]\n', 'the relay text as received');
  await run(['list']);
  assert.deepEqual(queries().at(-1), [{ authors: [me.pk], kinds: [30621] }]);

  const again = await run(['create', 'web', '--repo', 'app']);
  assertError(again, 'conflict', `conflict: project "web" already exists; use 'sorn projects update' to modify it`, 5);
  assert.equal(relay.requests('/events').length, 1);

  const dotted = await run(['create', '.hidden', '--repo', 'app']);
  assert.equal(dotted.status, 0, dotted.stderr);
  assert.equal('link' in dotted.json[0], false, 'no link for a slug that cannot form one');
});

test('add-repo, remove-repo and update derive from the head, drop its auth tag, date it head + 1', async (t) => {
  const { relay, me, run, posted, coord, head } = await setup(t);
  const owner = newIdentity();
  const foreignAuth = ['auth', 'c'.repeat(64), '', 'd'.repeat(128)];
  const past = now() - 5000;
  relay.seed(head([['name', 'W'], ['a', coord('a'), 'wss://hint'], ['sorn-origin-agent', 'bot'], foreignAuth,
    ['sorn-visibility', 'listed']], past, 'kept content'));
  const authTag = makeAuthTag(owner.sk, me.pk);

  const add = await run(['add-repo', 'web', '--repo', 'a', '--repo', 'b'], { authTag });
  assert.equal(add.status, 0, add.stderr);
  const added = posted()[0];
  assert.equal(added.created_at, past + 1, 'dated one second after the head, not by the clock');
  assert.equal(added.content, 'kept content');
  assert.deepEqual(added.tags, [['d', 'web'], ['name', 'W'], ['a', coord('a'), 'wss://hint'], ['sorn-origin-agent', 'bot'],
    ['sorn-visibility', 'listed'], ['a', coord('b')], authTag]);

  const none = await run(['add-repo', 'web', '--repo', 'b', '--repo', 'a']);
  assertError(none, 'conflict', 'conflict: all requested repositories are already members of project "web"', 5);

  const missing = await run(['remove-repo', 'web', '--repo', 'a', '--repo', 'c']);
  assertError(missing, 'not_found', `project "web" does not contain member "${coord('c')}"`, 1);
  const rm = await run(['remove-repo', 'web', '--repo', 'a']);
  assert.equal(rm.status, 0, rm.stderr);
  assert.deepEqual(posted().at(-1).tags, [['d', 'web'], ['name', 'W'], ['sorn-origin-agent', 'bot'], ['sorn-visibility', 'listed'],
    ['a', coord('b')]]);
  assert.equal(posted().at(-1).created_at, past + 2);

  const upd = await run(['update', 'web', '--visibility', 'unlisted', '--clear-name', '--channel', `{${CH.toUpperCase()}}`]);
  assert.equal(upd.status, 0, upd.stderr);
  assert.deepEqual(posted().at(-1).tags, [['d', 'web'], ['sorn-origin-agent', 'bot'], ['a', coord('b')], ['sorn-channel', CH],
    ['sorn-visibility', 'unlisted']]);
  const same = await run(['update', 'web', '--clear-description']);
  assert.equal(same.status, 0, same.stderr);
  assert.deepEqual(posted().at(-1).tags, posted().at(-2).tags, 'clearing an absent tag still writes a later head');
  assert.equal(posted().at(-1).created_at, past + 4);
});

test('a rival written between read and write is a conflict, for every kind of change', async (t) => {
  const changes = [
    ['add-repo', ['add-repo', 'web', '--repo', 'b']],
    ['remove-repo', ['remove-repo', 'web', '--repo', 'a']],
    ['update', ['update', 'web', '--name', 'N']],
  ];
  for (const [name, args] of changes) {
    const { relay, run, coord, head } = await setup(t);
    const base = now() - 600;
    relay.seed(head([['a', coord('a')]], base));
    // Another writer's head from an earlier second than now, but after ours would be dated by the clock.
    relay.seedAfterQuery(head([['a', coord('a')], ['name', 'rival']], base + 30));
    const r = await run(args);
    assertError(r, 'conflict', 'conflict: project changed concurrently; retry', 5);
    assert.equal(relay.pendingRivals(), 0, `${name}: the rival was placed`);
    const stored = relay.events().filter((e) => e.kind === 30621);
    assert.deepEqual(stored.map((e) => e.tags.find((x) => x[0] === 'name')?.[1]), ['rival'], `${name}: the rival survives`);
  }
});

test('delete: verified by a second lookup; a surviving rival head is reported', async (t) => {
  const { relay, me, run, posted, coord, head } = await setup(t);
  const base = now() - 100;
  relay.seed(head([['a', coord('a')]], base));
  const ok = await run(['delete', 'web']);
  assert.equal(ok.status, 0, ok.stderr);
  assert.equal(ok.stdout, '{"deleted":"web","status":"ok"}\n');
  const del = posted()[0];
  assert.equal(del.kind, 5);
  assert.deepEqual(del.tags, [['a', `30621:${me.pk}:web`]]);
  assert.equal(del.created_at, base + 1);

  relay.seed(head([['a', coord('a')]], base + 10));
  relay.seedAfterQuery(head([['a', coord('a')], ['name', 'rival']], base + 50), { match: (f) => f[0].limit === 1 });
  const raced = await run(['delete', 'web']);
  assertError(raced, 'conflict', `conflict: project "web" still exists (head at ${base + 50}); a concurrent write raced the delete`, 5);
});

test('create after a deletion dated ahead of the clock is dated after the deletion and stays visible', async (t) => {
  const { relay, me, run, posted, coord } = await setup(t);
  const ahead = now() + 300;
  relay.seed(finalizeEvent({ kind: 5, created_at: ahead, content: '', tags: [['a', `30621:${me.pk}:web`]] }, me.sk));
  const r = await run(['create', 'web', '--repo', 'app']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(posted()[0].created_at, ahead + 1);
  const got = await run(['get', 'web']);
  assert.equal(got.status, 0, got.stderr);
  assert.deepEqual(got.json[0].tags, [['d', 'web'], ['a', coord('app')]]);
});

test('a refused write exits 4; a retried one is written once', async (t) => {
  const { relay, run, coord, head } = await setup(t);
  relay.seed(head([['a', coord('a')]], now() - 10));
  relay.script('/events', { accepted: false, message: 'blocked: owners only' });
  assertError(await run(['update', 'web', '--name', 'x']), 'error', 'relay rejected event: blocked: owners only', 4);
  relay.script('/events', [{ process: true, status: 504 }]);
  const retried = await run(['update', 'web', '--name', 'y']);
  assert.equal(retried.status, 0, retried.stderr);
  assert.equal(retried.json[0].accepted, true, 'our own earlier attempt explains the duplicate');
});

const usage = [
  ['empty slug', ['create', '', '--repo', 'a'], 'project slug must not be empty'],
  ['slug of 1025 bytes', ['get', 'é'.repeat(512) + 'x'], 'project slug must not exceed 1024 bytes (got 1025)'],
  ['repeated coordinate', (pk) => ['create', 'web', '--repo', 'app', '--repo', `30617:${pk}:app`],
    (pk) => `duplicate --repo coordinate in this invocation: "30617:${pk}:app"`],
  ['65-character id', ['create', 'web', '--repo', 'x'.repeat(65)], /^invalid repo coordinate: /],
  ['upper-case owner in a coordinate', ['add-repo', 'web', '--repo', `30617:${'A'.repeat(64)}:r`], /^invalid repo coordinate: .*lowercase/],
  ['name over 256 bytes', ['create', 'web', '--repo', 'a', '--name', 'n'.repeat(257)], 'project name must not exceed 256 bytes (got 257)'],
  ['bad channel', ['create', 'web', '--repo', 'a', '--channel', 'nope'], 'invalid UUID: nope'],
  ['update without a change', ['update', 'web'], 'sorn projects update requires at least one of: --name, --clear-name, --description, --clear-description, --channel, --clear-channel, --visibility, --clear-visibility'],
  ['bad owner', ['get', 'web', '--owner', 'abc'], /must be a 64-character hex string/],
];
for (const [name, args, message] of usage) {
  test(`usage errors send nothing: ${name}`, async (t) => {
    const { relay, me, run } = await setup(t);
    const r = await run(typeof args === 'function' ? args(me.pk) : args);
    assert.equal(r.status, 1, r.stderr);
    assert.equal(r.error.error, 'user_error');
    const want = typeof message === 'function' ? message(me.pk) : message;
    if (want instanceof RegExp) assert.match(r.error.message, want);
    else assert.equal(r.error.message, want);
    assert.equal(relay.log.length, 0, 'no request');
  });
}

test('conflicting setters are refused by the parser', async (t) => {
  const { relay, run } = await setup(t);
  const r = await run(['update', 'web', '--name', 'x', '--clear-name']);
  assert.equal(r.status, 1);
  assert.equal(relay.log.length, 0);
});
