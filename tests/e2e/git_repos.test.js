// `sorn repos` (with `protect`): the filters each read sends, the announcements each write delivers
// (checked with nostr-tools), the carried-over rules and binding, the conflict paths (a rival revision
// placed between the command's read and its write), and the usage errors that send nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity, makeAuthTag } from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const CH2 = '22222222-2222-4222-8222-222222222222';
const now = () => Math.floor(Date.now() / 1000);

async function setup(t, extraEnv = {}) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, opts = {}) => runSorn(args, { env: sornEnv(relay, me, { ...extraEnv, ...(opts.env ?? {}) }), input: opts.input });
  return { relay, me, run };
}

const queries = (relay) => relay.requests('/query').map((r) => r.json);
function posted(relay) {
  return relay.requests('/events').map((r) => {
    assert.ok(verifyEvent({ ...r.json }), 'the event verifies with nostr-tools');
    return r.json;
  });
}
const ownFilter = (pk, id) => [{ '#d': [id], authors: [pk], kinds: [30617], limit: 1 }];

function announcement(who, id, tags, createdAt = now() - 100, content = '') {
  return finalizeEvent({ kind: 30617, created_at: createdAt, tags: [['d', id], ...tags], content }, who.sk);
}

test('repos create: looks up the current revision, writes tags in order, canonical channel, link', async (t) => {
  const { relay, me, run } = await setup(t);
  const r = await run(['repos', 'create', '--id', 'sorn', '--name', 'Sorn', '--description', 'the tool',
    '--clone', 'https://a/x.git', '--clone', 'ssh://b/x', '--web', 'https://web', '--nostr-relay', 'wss://r1',
    '--channel', `{${CH.toUpperCase()}}`]);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(queries(relay), [ownFilter(me.pk, 'sorn')]);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 30617);
  assert.equal(ev.content, '');
  assert.deepEqual(ev.tags, [['d', 'sorn'], ['name', 'Sorn'], ['description', 'the tool'],
    ['clone', 'https://a/x.git', 'ssh://b/x'], ['web', 'https://web'], ['relays', 'wss://r1'], ['sorn-channel', CH]]);
  assert.deepEqual(r.json[0], { accepted: true, event_id: ev.id, link: `sorn://repo?owner=${me.pk}&d=sorn`, message: '' });
});

test('repos create over a stored announcement keeps its rules and binding and dates past it', async (t) => {
  const { relay, me, run } = await setup(t);
  const ahead = now() + 500; // an earlier update moved the revision ahead of the clock
  relay.seed(announcement(me, 'sorn', [['name', 'old'], ['sorn-channel', CH], ['sorn-protect', 'refs/heads/main', 'no-delete'],
    ['sorn-protect', 'refs/tags/*', 'push:owner']], ahead));
  const r = await run(['repos', 'create', '--id', 'sorn', '--name', 'new']);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.created_at, ahead + 1);
  assert.deepEqual(ev.tags, [['d', 'sorn'], ['name', 'new'], ['sorn-channel', CH],
    ['sorn-protect', 'refs/heads/main', 'no-delete'], ['sorn-protect', 'refs/tags/*', 'push:owner']]);
  assert.equal(relay.events().find((e) => e.kind === 30617).id, ev.id, 'the relay kept the new revision');

  // A new channel replaces the binding; the rules stay.
  const again = await run(['repos', 'create', '--id', 'sorn', '--channel', CH2]);
  assert.equal(again.status, 0, again.stderr);
  const ev2 = posted(relay)[1];
  assert.equal(ev2.created_at, ahead + 2);
  assert.deepEqual(ev2.tags.filter((x) => x[0] === 'sorn-channel' || x[0] === 'sorn-protect').map((x) => x[0]),
    ['sorn-channel', 'sorn-protect', 'sorn-protect']);
  assert.deepEqual(ev2.tags.find((x) => x[0] === 'sorn-channel'), ['sorn-channel', CH2]);
});

test('repos create: a refused write exits 4, a rival revision is a conflict (exit 5)', async (t) => {
  const { relay, me, run } = await setup(t);
  relay.script('/events', [{ accepted: false, message: 'blocked: not allowed' }]);
  const refused = await run(['repos', 'create', '--id', 'sorn']);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(refused.error.message, 'relay rejected event: blocked: not allowed');

  relay.seedAfterQuery(announcement(me, 'sorn', [['name', 'rival']], now() + 1000));
  const conflict = await run(['repos', 'create', '--id', 'sorn']);
  assert.equal(relay.pendingRivals(), 0);
  assert.equal(conflict.status, 5, conflict.stderr);
  assert.equal(conflict.stdout, '');
  assert.deepEqual(conflict.error, { error: 'conflict', message: 'conflict: repository changed concurrently; fetch the latest rules and retry', retryable: false });
});

test('repos get and list: canonical owners in the filters, the reply printed as received', async (t) => {
  const { relay, me, run } = await setup(t);
  const other = newIdentity();
  relay.seed([announcement(me, 'sorn', []), announcement(other, 'sorn', [])]);
  const all = await run(['repos', 'get', '--id', 'sorn']);
  assert.equal(all.status, 0, all.stderr);
  assert.equal(all.json[0].length, 2, 'every author of that id');
  const one = await run(['repos', 'get', '--id', 'sorn', '--owner', other.pk.toUpperCase()]);
  assert.deepEqual(one.json[0].map((e) => e.pubkey), [other.pk]);
  const mine = await run(['repos', 'list']);
  assert.deepEqual(mine.json[0].map((e) => e.pubkey), [me.pk]);
  await run(['repos', 'list', '--owner', other.pk.toUpperCase(), '--limit', '0']);
  assert.deepEqual(queries(relay), [
    [{ '#d': ['sorn'], kinds: [30617] }],
    [{ '#d': ['sorn'], authors: [other.pk], kinds: [30617] }],
    [{ authors: [me.pk], kinds: [30617] }],
    [{ authors: [other.pk], kinds: [30617], limit: 0 }],
  ]);
  assert.equal(mine.stdout, `${JSON.stringify(relay.events().filter((e) => e.pubkey === me.pk))}\n`);
});

test('repos bind: one canonical binding at the end, stored + 1, attestation replaced; not found for others', async (t) => {
  const owner = newIdentity();
  const me = newIdentity();
  const authTag = makeAuthTag(owner.sk, me.pk);
  const relay = await withRelay(t);
  const run = (args) => runSorn(args, { env: sornEnv(relay, me, { authTag }) });
  const stored = announcement(me, 'sorn', [['sorn-channel', CH], ['name', 'n'], ['sorn-channel', CH2], ['auth', 'x', 'y', 'z'], ['x-other', 'keep']],
    now() - 50, 'content kept');
  relay.seed(stored);
  const r = await run(['repos', 'bind', '--id', 'sorn', '--channel', CH.toUpperCase().replaceAll('-', '')]);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.created_at, stored.created_at + 1);
  assert.equal(ev.content, 'content kept');
  assert.deepEqual(ev.tags, [['d', 'sorn'], ['name', 'n'], ['x-other', 'keep'], ['sorn-channel', CH], authTag]);
  assert.deepEqual(r.json[0], { accepted: true, event_id: ev.id, message: '' });

  const other = newIdentity();
  relay.seed(announcement(other, 'theirs', []));
  const nf = await run(['repos', 'bind', '--id', 'theirs', '--channel', CH]);
  assert.equal(nf.status, 1);
  assert.deepEqual(nf.error, { error: 'not_found', message: 'repository "theirs" was not found for the current identity', retryable: false });
});

test('repos bind: a rival revision between read and write is a conflict; our own retried write is not', async (t) => {
  const { relay, me, run } = await setup(t);
  const stored = announcement(me, 'sorn', [], now() - 50);
  relay.seed(stored);
  // Dated after the revision our write will carry (stored + 1): a relay keeps the newer one. (One of the
  // same second would win or lose by its id.)
  relay.seedAfterQuery(announcement(me, 'sorn', [['name', 'rival']], stored.created_at + 2));
  const conflict = await run(['repos', 'bind', '--id', 'sorn', '--channel', CH]);
  assert.equal(conflict.status, 5, conflict.stderr);
  assert.equal(conflict.error.message, 'conflict: repository changed concurrently; fetch the latest rules and retry');
  assert.equal(relay.events().find((e) => e.kind === 30617).tags[1][1], 'rival', 'the rival revision stays');

  // The first attempt is stored but its reply lost: the relay's duplicate answer is our own event.
  relay.script('/events', [{ status: 503, process: true }, 'pass']);
  const retried = await run(['repos', 'bind', '--id', 'sorn', '--channel', CH]);
  assert.equal(retried.status, 0, retried.stderr);
  assert.equal(relay.requests('/events').length, 3);
});

test('repos protect: set writes items in order and replaces its pattern; list reports; remove', async (t) => {
  const { relay, me, run } = await setup(t);
  const base = now() - 100;
  relay.seed(announcement(me, 'sorn', [['sorn-protect', 'refs/heads/main', 'no-delete'], ['sorn-protect', 'refs/heads/**', 'push:admin', 'frobnicate']], base));
  const set = await run(['repos', 'protect', 'set', '--id', 'sorn', '--ref', 'refs/heads/main', '--require-patch', '--no-delete',
    '--no-force-push', '--push', 'owner']);
  assert.equal(set.status, 0, set.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.created_at, base + 1);
  assert.deepEqual(ev.tags, [['d', 'sorn'], ['sorn-protect', 'refs/heads/**', 'push:admin', 'frobnicate'],
    ['sorn-protect', 'refs/heads/main', 'push:owner', 'no-force-push', 'no-delete', 'require-patch']]);

  const list = await run(['repos', 'protect', 'list', '--id', 'sorn']);
  assert.equal(list.status, 0, list.stderr);
  assert.equal(list.stdout, `${JSON.stringify({
    protections: [{ ref: 'refs/heads/**', rules: ['push:admin', 'frobnicate'] },
      { ref: 'refs/heads/main', rules: ['push:owner', 'no-force-push', 'no-delete', 'require-patch'] }],
    repo_id: 'sorn', unknown_rules: ['frobnicate'], validation_error: null })}\n`);

  const rm = await run(['repos', 'protect', 'remove', '--id', 'sorn', '--ref', 'refs/heads/main']);
  assert.equal(rm.status, 0, rm.stderr);
  assert.deepEqual(posted(relay)[1].tags, [['d', 'sorn'], ['sorn-protect', 'refs/heads/**', 'push:admin', 'frobnicate']]);
  assert.equal(posted(relay)[1].created_at, base + 2);

  const missing = await run(['repos', 'protect', 'remove', '--id', 'sorn', '--ref', 'refs/heads/main']);
  assert.equal(missing.status, 1);
  assert.equal(missing.error.message, 'repository "sorn" has no protection rule for "refs/heads/main"');
});

test('repos protect remove: a stored rule with an invalid pattern is removable by its exact text', async (t) => {
  const { relay, me, run } = await setup(t);
  relay.seed(announcement(me, 'sorn', [['sorn-protect', 'heads/main', 'no-delete'], ['sorn-protect', 'refs/heads/x', 'no-delete']]));
  const list = await run(['repos', 'protect', 'list', '--id', 'sorn']);
  assert.equal(list.status, 0);
  assert.equal(list.json[0].validation_error, "invalid pattern: pattern must start with 'refs/'");
  const blocked = await run(['repos', 'bind', '--id', 'sorn', '--channel', CH]);
  assert.equal(blocked.status, 4);
  assert.match(blocked.error.message, /^repository contains invalid protection rules; refusing update: /);

  const notStored = await run(['repos', 'protect', 'remove', '--id', 'sorn', '--ref', 'heads/other']);
  assert.equal(notStored.status, 1);
  assert.deepEqual(notStored.error, { error: 'user_error', message: "invalid ref pattern: pattern must start with 'refs/'", retryable: false });

  const rm = await run(['repos', 'protect', 'remove', '--id', 'sorn', '--ref', 'heads/main']);
  assert.equal(rm.status, 0, rm.stderr);
  assert.deepEqual(posted(relay).at(-1).tags, [['d', 'sorn'], ['sorn-protect', 'refs/heads/x', 'no-delete']]);
  const bound = await run(['repos', 'bind', '--id', 'sorn', '--channel', CH]);
  assert.equal(bound.status, 0, 'the announcement is repaired');
});

test('repos: input errors send nothing', async (t) => {
  const { relay, run } = await setup(t);
  const cases = [
    [['repos', 'create', '--id', '.x'], "repo ID must not start with '.'"],
    [['repos', 'create', '--id', 'x', '--channel', 'nope'], 'invalid UUID: nope'],
    [['repos', 'create', '--id', 'x', ...['1', '2', '3', '4', '5', '6'].flatMap((c) => ['--clone', c])], null],
    [['repos', 'get', '--id', 'x', '--owner', 'abc'], 'must be a 64-character hex string: abc'],
    [['repos', 'list', '--owner', 'abc'], 'must be a 64-character hex string: abc'],
    [['repos', 'bind', '--id', 'a..b', '--channel', CH], "repo ID must not contain '..'"],
    [['repos', 'protect', 'set', '--id', 'x', '--ref', 'refs/heads/main'], 'invalid protection rule: sorn-protect tag needs pattern + at least one rule'],
    [['repos', 'protect', 'set', '--id', 'x', '--ref', 'main', '--no-delete'], "invalid protection rule: invalid pattern: pattern must start with 'refs/'"],
    [['repos', 'protect', 'set', '--id', 'x', '--ref', 'refs/heads/x', '--push', 'guest'], null],
  ];
  for (const [args, message] of cases) {
    const r = await run(args);
    assert.notEqual(r.status, 0, args.join(' '));
    if (message) assert.equal(r.error.message, message, args.join(' '));
  }
  const six = await run(cases[2][0]);
  assert.equal(six.status, 4);
  assert.equal(six.error.message, 'build_repo_announcement failed: invalid input: too many clone_urls (max 5, got 6)');
  assert.equal(relay.log.length, 0, 'nothing reached the relay');
});
