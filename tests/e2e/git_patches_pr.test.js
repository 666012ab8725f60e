// `sorn patches` and `sorn pr`: the events each write delivers (checked with nostr-tools), the filters
// each read sends, the status procedure they share, bounded reading of patches and bodies, refused and
// retried writes, and the usage errors that send nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const C40 = '0123456789abcdef0123456789ABCDEF01234567';
const C40b = '89abcdef0123456789abcdef0123456789abcdef';
const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const ID = (c) => c.repeat(64);

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const owner = newIdentity();
  const run = (args, opts = {}) => runSorn(args, { env: sornEnv(relay, me, opts.env ?? {}), input: opts.input });
  return { relay, me, owner, run };
}
const queries = (relay) => relay.requests('/query').map((r) => r.json);
function posted(relay) {
  return relay.requests('/events').map((r) => {
    assert.ok(verifyEvent({ ...r.json }), 'the event verifies with nostr-tools');
    return r.json;
  });
}

test('patches send: tags in order, canonical keys, three-element euc tag, patch sent unchanged', async (t) => {
  const { relay, owner, run } = await setup(t);
  const to = newIdentity().pk;
  const patch = '\n\nFrom 1234 Mon Sep 17 00:00:00 2001\nSubject: [PATCH] fix\n\n';
  const r = await run(['patches', 'send', '--repo-owner', owner.pk.toUpperCase(), '--repo-id', 'sorn', '--patch-file', '-',
    '--euc', C40, '--to', to.toUpperCase(), '--to', owner.pk, '--reply-to', ID('A'), '--root', '--commit', C40b,
    '--parent-commit', C40, '--commit-pgp-sig', 'sig', '--committer', 'Ann||1700000000|-60'],
  { input: patch, env: { SORN_GIT_ORIGIN_AGENT_NAME: ' bot ' } });
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 1617);
  assert.equal(ev.content, patch);
  assert.deepEqual(ev.tags, [['a', `30617:${owner.pk}:sorn`], ['r', C40, 'euc'], ['p', owner.pk], ['p', to], ['p', owner.pk],
    ['e', ID('a'), '', 'reply'], ['t', 'root'], ['commit', C40b], ['r', C40b], ['parent-commit', C40], ['commit-pgp-sig', 'sig'],
    ['committer', 'Ann', '', '1700000000', '-60'], ['sorn-origin-agent', 'bot']]);
  assert.equal(r.stdout, `${JSON.stringify({ event_id: ev.id, accepted: true, message: '' })}\n`, 'the reply as received');
});

test('patches send: the size bound on files, pipes, process substitution and endless input', async (t) => {
  const { relay, owner, run } = await setup(t);
  const dir = mkdtempSync(join(tmpdir(), 'sorn-patch-'));
  const exact = join(dir, 'exact.patch');
  writeFileSync(exact, `x${' '.repeat(61439)}`);
  const over = join(dir, 'over.patch');
  writeFileSync(over, 'y'.repeat(61441));
  const base = ['patches', 'send', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--patch-file'];

  const ok = await run([...base, exact]);
  assert.equal(ok.status, 0, ok.stderr);
  assert.equal(posted(relay)[0].content.length, 61440);
  for (const [file, input, size] of [[over, undefined, 61441], ['-', 'z'.repeat(70000), 70000]]) {
    const r = await run([...base, file], { input });
    assert.equal(r.status, 4);
    assert.equal(r.error.message, `content exceeds maximum size of 61440 bytes (got ${size})`);
  }
  const zero = await run([...base, '/dev/zero']);
  assert.equal(zero.status, 1);
  assert.match(zero.error.message, /^failed to read "\/dev\/zero": /);
  const blank = await run([...base, '-'], { input: '\n \n\t\n' });
  assert.equal(blank.error.message, 'patch content must not be empty — refusing to publish an unappliable patch');
  assert.equal(relay.requests('/events').length, 1, 'only the patch within the bound was sent');

  // An endless pipe ends at once: counted, not kept, up to the 1 GiB cap.
  const endless = await runSorn(['-c', `yes | "$SORN_BIN" ${base.join(' ')} -`], {
    bin: '/bin/bash', env: { ...sornEnv(relay, newIdentity()), SORN_BIN: process.env.SORN_BIN },
  });
  assert.equal(endless.status, 4, endless.stderr);
  assert.match(endless.error.message, /^content exceeds maximum size of 61440 bytes \(got \d+\)$/);

  // Process substitution hands over a pipe by name.
  const sub = await runSorn(['-c', `"$SORN_BIN" ${base.join(' ')} <(printf 'From x\\n')`], {
    bin: '/bin/bash', env: { ...sornEnv(relay, newIdentity()), SORN_BIN: process.env.SORN_BIN },
  });
  assert.equal(sub.status, 0, sub.stderr);
  assert.equal(relay.events().filter((e) => e.kind === 1617).length, 2);
});

test('patches get and list: canonical ids in the filters, replies printed as received', async (t) => {
  const { relay, me, owner, run } = await setup(t);
  await run(['patches', 'send', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--patch-file', '-'], { input: 'p1\n' });
  const ev = posted(relay)[0];
  const got = await run(['patches', 'get', '--event', ev.id.toUpperCase()]);
  assert.equal(got.status, 0, got.stderr);
  assert.deepEqual(got.json[0].map((e) => e.id), [ev.id]);
  const none = await run(['patches', 'get', '--event', ID('b')]);
  assert.equal(none.stdout, '[]\n');
  const list = await run(['patches', 'list', '--repo-owner', owner.pk.toUpperCase(), '--repo-id', 'sorn']);
  assert.deepEqual(list.json[0].map((e) => e.id), [ev.id]);
  await run(['patches', 'list', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--author', me.pk.toUpperCase(), '--limit', '0']);
  const a = `30617:${owner.pk}:sorn`;
  assert.deepEqual(queries(relay), [
    [{ ids: [ev.id], kinds: [1617] }],
    [{ ids: [ID('b')], kinds: [1617] }],
    [{ '#a': [a], kinds: [1617] }],
    [{ '#a': [a], authors: [me.pk], kinds: [1617], limit: 0 }],
  ]);
});

test('patches status: merged with applied patches, recipients de-duplicated in canonical form', async (t) => {
  const { relay, owner, run } = await setup(t);
  const other = newIdentity().pk;
  const r = await run(['patches', 'status', '--root', ID('C'), '--status', 'merged', '--content', '-', '--repo-owner', owner.pk.toUpperCase(),
    '--repo-id', 'sorn', '--euc', C40, '--revision', ID('d'), '--to', owner.pk, '--to', other.toUpperCase(), '--to', other,
    '--q', ID('e'), '--q', `${ID('f')}:wss://relay.x:443:${other.toUpperCase()}`, '--merge-commit', C40b,
    '--applied-as-commit', C40, '--applied-as-commit', C40b], { input: 'merged it', env: { SORN_GIT_ORIGIN_CHANNEL_ID: CH.toUpperCase() } });
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 1631);
  assert.equal(ev.content, 'merged it');
  assert.deepEqual(ev.tags, [['e', ID('c'), '', 'root'], ['e', ID('d'), '', 'reply'], ['p', owner.pk], ['p', other],
    ['a', `30617:${owner.pk}:sorn`], ['r', C40], ['q', ID('e')], ['q', ID('f'), 'wss://relay.x:443', other],
    ['merge-commit', C40b], ['r', C40b], ['applied-as-commits', C40, C40b], ['r', C40], ['r', C40b], ['h', CH]]);

  const bare = await run(['patches', 'status', '--root', ID('c'), '--status', 'merged']);
  assert.deepEqual(posted(relay)[1].tags, [['e', ID('c'), '', 'root']]);
  assert.equal(bare.status, 0);
});

test('patches status: refused write exits 4, retried write succeeds, bounded --content -', async (t) => {
  const { relay, run } = await setup(t);
  relay.script('/events', [{ accepted: false, message: 'blocked: no' }]);
  const refused = await run(['patches', 'status', '--root', ID('c'), '--status', 'closed']);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(refused.error.message, 'relay rejected event: blocked: no');

  relay.script('/events', [{ status: 503, process: true }, 'pass']);
  const retried = await run(['patches', 'status', '--root', ID('c'), '--status', 'open']);
  assert.equal(retried.status, 0, retried.stderr);
  assert.equal(retried.json[0].accepted, true);

  const before = relay.requests('/events').length;
  const big = await run(['patches', 'status', '--root', ID('c'), '--status', 'open', '--content', '-'], { input: 'x'.repeat(65537) });
  assert.equal(big.status, 4);
  assert.equal(big.error.message, 'content exceeds maximum size of 65536 bytes (got 65537)');
  assert.equal(relay.requests('/events').length, before);
});

test('pr open, update, get, list and status', async (t) => {
  const { relay, me, owner, run } = await setup(t);
  const open = await run(['pr', 'open', '--repo-owner', owner.pk.toUpperCase(), '--repo-id', 'sorn', '--title', 'Fix bug', '--body-file', '-',
    '--commit', C40, '--clone', 'https://a/x', '--clone', 'https://b/x', '--label', 'bug', '--label', 'ui', '--channel', CH.toUpperCase(),
    '--branch-name', 'fix', '--merge-base', C40b, '--euc', C40b, '--revision-of', ID('A')], { input: 'body text' });
  assert.equal(open.status, 0, open.stderr);
  const [pr] = posted(relay);
  assert.equal(pr.kind, 1618);
  assert.equal(pr.content, 'body text');
  assert.deepEqual(pr.tags, [['a', `30617:${owner.pk}:sorn`], ['r', C40b], ['p', owner.pk], ['subject', 'Fix bug'], ['t', 'bug'], ['t', 'ui'],
    ['c', C40], ['h', CH], ['clone', 'https://a/x', 'https://b/x'], ['branch-name', 'fix'], ['merge-base', C40b], ['e', ID('a')]]);
  assert.deepEqual(open.json[0], { accepted: true, event_id: pr.id, link: `sorn://pr?id=${pr.id}&owner=${owner.pk}&d=sorn`, message: '' });

  const update = await run(['pr', 'update', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--pr', ID('B'), '--pr-author', me.pk.toUpperCase(),
    '--commit', C40b, '--clone', 'https://a/x', '--body', 'moved']);
  assert.equal(update.status, 0, update.stderr);
  const upd = posted(relay)[1];
  assert.equal(upd.kind, 1619);
  assert.deepEqual(upd.tags, [['a', `30617:${owner.pk}:sorn`], ['p', owner.pk], ['E', ID('b')], ['P', me.pk], ['c', C40b], ['clone', 'https://a/x']]);
  assert.equal(queries(relay).length, 0, 'update reads nothing');

  const got = await run(['pr', 'get', '--event', pr.id.toUpperCase()]);
  assert.deepEqual(got.json[0].map((e) => e.id), [pr.id]);
  const list = await run(['pr', 'list', '--repo-owner', owner.pk.toUpperCase(), '--repo-id', 'sorn', '--label', 'bug']);
  assert.deepEqual(list.json[0].map((e) => e.id), [pr.id]);
  assert.deepEqual(queries(relay), [[{ ids: [pr.id], kinds: [1618] }], [{ '#a': [`30617:${owner.pk}:sorn`], '#t': ['bug'], kinds: [1618] }]]);

  const status = await run(['pr', 'status', '--pr', pr.id, '--status', 'merged', '--merge-commit', C40, '--body', 'done']);
  assert.equal(status.status, 0, status.stderr);
  const st = posted(relay)[2];
  assert.equal(st.kind, 1631);
  assert.deepEqual(st.tags, [['e', pr.id, '', 'root'], ['merge-commit', C40], ['r', C40]]);

  relay.script('/events', [{ accepted: false, message: 'blocked: closed repo' }]);
  const refused = await run(['pr', 'open', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--subject', 's', '--commit', C40, '--clone', 'u']);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(refused.error.message, 'relay rejected event: blocked: closed repo');
});

test('pr and patches: input errors send nothing; bodies are bounded', async (t) => {
  const { relay, owner, run } = await setup(t);
  const o = owner.pk;
  const cases = [
    [['pr', 'open', '--repo-owner', o, '--repo-id', 'sorn', '--subject', 's', '--commit', C40], 'a pull request needs at least one --clone url where the tip commit can be fetched', 1],
    [['pr', 'open', '--repo-owner', o, '--repo-id', 'sorn', '--subject', 's', '--commit', C40, '--clone', 'u', '--body-file', '/dev/zero'], null, 1],
    [['pr', 'open', '--repo-owner', o, '--repo-id', 'sorn', '--subject', 's', '--commit', C40, '--clone', 'u', '--body', '-'], 'content exceeds maximum size of 65536 bytes (got 65537)', 4, 'b'.repeat(65537)],
    [['pr', 'open', '--repo-owner', o, '--repo-id', 'sorn', '--subject', 's', '--commit', C40, '--clone', 'u', '--body', 'x', '--body-file', 'y'], null, 1],
    [['pr', 'open', '--repo-owner', o, '--repo-id', 'sorn', '--subject', 's', '--commit', 'abc', '--clone', 'u'], 'commit must be a full 40-character (SHA-1) or 64-character (SHA-256) hex commit id (got "abc")', 1],
    [['pr', 'update', '--repo-owner', o, '--repo-id', 'sorn', '--pr', 'x', '--pr-author', o, '--commit', C40, '--clone', 'u'], 'must be a 64-character hex string: x', 1],
    [['pr', 'status', '--pr', ID('a'), '--status', 'open', '--merge-commit', C40], 'applied_patches/merge_commit/applied_as_commits only apply to the merged/resolved status', 1],
    [['pr', 'status', '--pr', ID('a'), '--status', 'resolved'], null, 1],
    [['patches', 'status', '--root', ID('a'), '--status', 'open', '--repo-id', 'sorn', '--content', '-'], null, 1, 'never read'],
    [['patches', 'status', '--root', ID('a'), '--status', 'closed', '--q', ID('b')], 'applied_patches/merge_commit/applied_as_commits only apply to the merged/resolved status', 1],
    [['patches', 'send', '--repo-owner', o, '--repo-id', 'sorn', '--patch-file', '-', '--root', '--root-revision'], 'patch cannot be both --root and --root-revision', 1, 'p'],
    [['patches', 'send', '--repo-owner', o, '--repo-id', 'sorn', '--patch-file', '-', '--committer', 'a|b|c|d|'], "--committer must be 'name|email|timestamp|tz-offset-minutes'", 1, 'p'],
    [['patches', 'send', '--repo-owner', o, '--repo-id', 'sorn', '--patch-file', '/nonexistent/x'], null, 1],
    [['patches', 'list', '--repo-owner', o, '--repo-id', 'a b'], 'repo ID contains invalid characters (allowed: a-z A-Z 0-9 . _ -): a b', 1],
    [['patches', 'get', '--event', 'xyz'], 'must be a 64-character hex string: xyz', 1],
  ];
  for (const [args, message, status, input] of cases) {
    const r = await run(args, { input });
    assert.equal(r.status, status, `${args.join(' ')}: ${r.stderr}`);
    if (message) assert.equal(r.error.message, message, args.join(' '));
  }
  assert.equal(relay.log.length, 0, 'nothing reached the relay');
});
