// `sorn messages` reads and the writes that act on an earlier event: get, thread and search (the
// filters sent, the order and both output formats), edit, delete, vote and send-diff (the events that
// arrive, checked with nostr-tools), and the usage errors that send nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import { npubEncode } from 'nostr-tools/nip19';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const CH_UPPER = CH.toUpperCase();
const OTHER_CH = '22222222-2222-4222-8222-222222222222';
const GET_KINDS = [9, 40002, 40008, 45001, 45003];
const THREAD_KINDS = [9, 40002, 40003, 40008, 45003];
const SEARCH_KINDS = [9, 40002, 45001, 45003];

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, { input, env = {} } = {}) => runSorn(args, { env: sornEnv(relay, me, env), input });
  return { relay, me, run };
}

const queries = (relay) => relay.requests('/query').map((r) => r.json);
const posted = (relay) =>
  relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });

// A channel event signed by `author` (a fresh identity when none is given).
function msg({ author = newIdentity(), kind = 9, channel = CH, content = 'hello', createdAt, tags = [] } = {}) {
  const h = channel === null ? [] : [['h', channel]];
  return finalizeEvent({ kind, content, created_at: createdAt ?? Math.floor(Date.now() / 1000), tags: [...h, ...tags] }, author.sk);
}
function profile(author, fields, createdAt) {
  return finalizeEvent({ kind: 0, content: JSON.stringify(fields), created_at: createdAt ?? Math.floor(Date.now() / 1000), tags: [] }, author.sk);
}

const normalized = (ev) => ({
  content: ev.content, created_at: ev.created_at, id: ev.id, kind: ev.kind, pubkey: ev.pubkey, tags: ev.tags,
});
const compact = (ev) => ({ content: ev.content, created_at: ev.created_at, id: ev.id });
const writeReply = (ev) => JSON.stringify({ accepted: true, event_id: ev.id, message: '' }) + '\n';

// ---- get -------------------------------------------------------------------

test('messages get: canonical channel in "#h", default kinds and limit, oldest first in both formats', async (t) => {
  const { relay, run } = await setup(t);
  const a = msg({ content: 'first', createdAt: 1000 });
  const b = msg({ kind: 45001, content: 'post', createdAt: 2000 });
  const c = msg({ kind: 40008, content: 'diff', createdAt: 3000 });
  const elsewhere = msg({ channel: OTHER_CH, createdAt: 2500 });
  const edit = msg({ kind: 40003, createdAt: 2600 });
  relay.seed([a, b, c, elsewhere, edit]);

  // An upper-case channel as typed would match nothing on the relay.
  const json = await run(['messages', 'get', '--channel', CH_UPPER]);
  assert.equal(json.status, 0, json.stderr);
  assert.deepEqual(queries(relay), [[{ '#h': [CH], kinds: GET_KINDS, limit: 50 }]]);
  assert.equal(json.stdout, JSON.stringify([a, b, c].map(normalized)) + '\n');

  const small = await run(['--format', 'compact', 'messages', 'get', '--channel', `{${CH}}`, '--limit', '1000',
    '--before', '2999', '--since', '1000']);
  assert.equal(small.status, 0, small.stderr);
  assert.deepEqual(queries(relay).at(-1), [{ '#h': [CH], kinds: GET_KINDS, limit: 200, since: 1000, until: 2999 }]);
  assert.equal(small.stdout, JSON.stringify([a, b].map(compact)) + '\n');

  const zero = await run(['messages', 'get', '--channel', CH, '--limit', '0']);
  assert.equal(zero.stdout, '[]\n');
  assert.equal(queries(relay).at(-1)[0].limit, 0);
});

test('messages get --kinds: pieces read as unsigned 64-bit numbers; bad or overflowing pieces dropped', async (t) => {
  const { relay, run } = await setup(t);
  const cases = [
    ['9, 45001,abc,,+40003', '[9,45001,40003]'],
    ['abc,xyz', JSON.stringify(GET_KINDS)],
    ['-1', JSON.stringify(GET_KINDS)],
    ['++9,+,-0,1984', '[1984]'],
    // 2^64 + 1 would wrap to kind 1 if the overflow went unnoticed.
    ['18446744073709551617,9', '[9]'],
    ['18446744073709551615', '[18446744073709551615]'],
    ['9,9', '[9,9]'],
  ];
  for (const [kinds, sent] of cases) {
    const r = await run(['messages', 'get', '--channel', CH, `--kinds=${kinds}`]);
    assert.equal(r.status, 0, r.stderr);
    const text = relay.requests('/query').at(-1).text;
    assert.ok(text.includes(`"kinds":${sent},`), `${kinds}: ${text}`);
  }
});

test('messages get: equal times keep the relay order; an unreadable reply is an error; bad channel sends nothing', async (t) => {
  const { relay, run } = await setup(t);
  const x = msg({ content: 'x', createdAt: 50 });
  const y = msg({ content: 'y', createdAt: 50 });
  const z = msg({ content: 'z', createdAt: 10 });
  // A read prints the relay's answer: an odd element, one of another channel or kind, and one that is no
  // event at all are listed with the normalisation's defaults.
  const odd = { id: 'odd', created_at: 'soon' };
  const elsewhere = msg({ channel: OTHER_CH, kind: 1, content: 'w', createdAt: 20 });
  relay.script('/query', [{ status: 200, json: [y, x, z, odd, 5, elsewhere] }, { status: 200, json: { nope: 1 } }, 'non-json']);
  const first = await run(['--format', 'compact', 'messages', 'get', '--channel', CH]);
  assert.deepEqual(first.json[0].map((e) => e.id), ['odd', '', z.id, elsewhere.id, y.id, x.id]);
  for (let i = 0; i < 2; i++) {
    const r = await run(['messages', 'get', '--channel', CH]);
    assert.equal(r.status, 4, r.stderr);
    assert.equal(r.stdout, '');
    assert.match(r.error.message, /^failed to parse query response: /);
  }

  const before = relay.log.length;
  const bad = await run(['messages', 'get', '--channel', 'not-a-uuid']);
  assert.equal(bad.status, 1);
  assert.equal(bad.error.message, 'invalid UUID: not-a-uuid');
  assert.equal(relay.log.length, before);
});

// ---- thread ----------------------------------------------------------------

test('messages thread: root and replies of the selected message, oldest first; links and their checks', async (t) => {
  const { relay, run } = await setup(t);
  const root = msg({ content: 'root', createdAt: 100 });
  const r1 = msg({ content: 'r1', createdAt: 200, tags: [['e', root.id, '', 'reply']] });
  const r2 = msg({ content: 'r2', createdAt: 300, tags: [['e', root.id, '', 'root'], ['e', r1.id, '', 'reply']] });
  const unrelated = msg({ content: 'other', createdAt: 150 });
  relay.seed([root, r1, r2, unrelated]);

  const r = await run(['messages', 'thread', '--channel', CH_UPPER, '--event', r2.id.toUpperCase(), '--depth-limit', '3']);
  assert.equal(r.status, 0, r.stderr);
  const sent = queries(relay);
  assert.equal(sent.length, 2, 'one lookup, then one query with both filters');
  assert.deepEqual(sent[0][0].ids, [r2.id], 'the lookup names the id in canonical form');
  assert.deepEqual(sent[1], [
    { '#e': [root.id], '#h': [CH], depth_limit: 3, kinds: THREAD_KINDS, limit: 100 },
    { '#h': [CH], ids: [root.id], limit: 1 },
  ]);
  assert.equal(r.stdout, JSON.stringify([root, r1, r2].map(normalized)) + '\n');

  const link = `sorn://message?channel=${CH}&id=${r1.id}&thread=${root.id}`;
  const viaLink = await run(['--format', 'compact', 'messages', 'thread', '--link', link, '--limit', '9999']);
  assert.equal(viaLink.status, 0, viaLink.stderr);
  assert.deepEqual(queries(relay).at(-1), [
    { '#e': [root.id], '#h': [CH], kinds: THREAD_KINDS, limit: 500 },
    { '#h': [CH], ids: [root.id], limit: 1 },
  ]);
  assert.equal(viaLink.stdout, JSON.stringify([root, r1, r2].map(compact)) + '\n');

  const wrongThread = await run(['messages', 'thread', '--link', `sorn://message?channel=${CH}&id=${r2.id}&thread=${r1.id}`]);
  assert.equal(wrongThread.status, 1);
  assert.equal(wrongThread.error.message, 'Sorn message link thread root does not match the selected message');

  const wrongChannel = await run(['messages', 'thread', '--channel', OTHER_CH, '--event', r1.id]);
  assert.equal(wrongChannel.status, 1);
  assert.equal(wrongChannel.error.message, `event ${r1.id} does not belong to channel ${OTHER_CH}`);

  const missing = 'ab'.repeat(32).toUpperCase();
  const notFound = await run(['messages', 'thread', '--channel', CH, '--event', missing]);
  assert.equal(notFound.status, 1);
  assert.equal(notFound.error.error, 'not_found');
  assert.equal(notFound.error.message, `event ${missing} not found`);
  assert.equal(relay.requests('/events').length, 0);
});

test('messages thread: usage errors send nothing', async (t) => {
  const { relay, run } = await setup(t);
  const cases = [
    [['--channel', CH], 1, null],
    [['--event', 'a'.repeat(64)], 1, null],
    [['--link', 'sorn://message?channel=x', '--event', 'a'.repeat(64)], 1, null],
    [['--channel', 'nope', '--event', 'a'.repeat(64)], 1, /^invalid UUID: /],
    [['--channel', CH, '--event', 'abc'], 1, 'must be a 64-character hex string: abc'],
    [['--link', 'https://example.com/x'], 1, /link/],
  ];
  for (const [args, status, message] of cases) {
    const r = await run(['messages', 'thread', ...args]);
    assert.equal(r.status, status, args.join(' '));
    if (typeof message === 'string') assert.equal(r.error.message, message);
    else if (message) assert.match(r.error.message, message);
  }
  assert.equal(relay.log.length, 0);
});

// ---- search ----------------------------------------------------------------

test('messages search: by text in the relay order, by key newest first, by name through the profiles', async (t) => {
  const { relay, run } = await setup(t);
  const alice = newIdentity();
  const m1 = msg({ author: alice, content: 'deploy done', createdAt: 100 });
  const m2 = msg({ author: alice, content: 'Deploy started', createdAt: 200 });
  const m3 = msg({ content: 'lunch?', createdAt: 300 });
  relay.seed([m1, m2, m3, profile(alice, { name: 'alice', display_name: 'Alice Doe' })]);

  const text = await run(['--format', 'compact', 'messages', 'search', '--query', 'deploy', '--since', '50']);
  assert.equal(text.status, 0, text.stderr);
  assert.deepEqual(queries(relay).at(-1), [{ kinds: SEARCH_KINDS, limit: 20, search: 'deploy', since: 50 }]);
  assert.deepEqual(text.json[0], [m2, m1].map(compact));

  relay.script('/query', [{ status: 200, json: [m1, m2] }]);
  const relevance = await run(['--format', 'compact', 'messages', 'search', '--query', 'deploy']);
  assert.deepEqual(relevance.json[0].map((e) => e.id), [m1.id, m2.id], 'a text search keeps the relay order');

  const byKey = await run(['messages', 'search', '--author', `  ${alice.pk.toUpperCase()}\t`, '--limit', '500']);
  assert.equal(byKey.status, 0, byKey.stderr);
  assert.deepEqual(queries(relay).at(-1), [{ authors: [alice.pk], kinds: SEARCH_KINDS, limit: 100 }], 'no name lookup');
  assert.equal(byKey.stdout, JSON.stringify([m2, m1].map(normalized)) + '\n');

  relay.script('/query', [{ status: 200, json: [m1, m2] }]);
  const newest = await run(['--format', 'compact', 'messages', 'search', '--author', npubEncode(alice.pk)]);
  assert.deepEqual(queries(relay).at(-1)[0].authors, [alice.pk]);
  assert.deepEqual(newest.json[0].map((e) => e.id), [m2.id, m1.id], 'without a query: newest first');

  const byName = await run(['--format', 'compact', 'messages', 'search', '--author', ' alice doe ', '--query', 'started', '--limit', '7']);
  assert.equal(byName.status, 0, byName.stderr);
  assert.deepEqual(queries(relay).slice(-2), [
    [{ kinds: [0], limit: 100, search: 'alice doe' }],
    [{ authors: [alice.pk], kinds: SEARCH_KINDS, limit: 7, search: 'started' }],
  ]);
  assert.deepEqual(byName.json[0], [compact(m2)]);
});

test('messages search: author errors and the missing query', async (t) => {
  const { relay, run } = await setup(t);
  const namesakes = Array.from({ length: 7 }, () => newIdentity());
  relay.seed(namesakes.map((id, i) => profile(id, i % 2 ? { name: 'Sam' } : { display_name: 'sam', name: 'x' })));
  const sorted = namesakes.map((id, i) => ({ pk: id.pk, label: i % 2 ? 'Sam' : 'sam' })).sort((a, b) => (a.pk < b.pk ? -1 : 1));

  const before = relay.log.length;
  const none = await run(['messages', 'search']);
  assert.equal(none.status, 1);
  assert.equal(none.error.message, 'at least one of --query or --author is required');
  const badNpub = await run(['messages', 'search', '--author', 'npub1qqqq']);
  assert.equal(badNpub.status, 1);
  assert.equal(badNpub.error.message, 'invalid npub: npub1qqqq');
  assert.equal(relay.log.length, before, 'nothing sent');

  const ambiguous = await run(['messages', 'search', '--author', 'SAM']);
  assert.equal(ambiguous.status, 1);
  const listed = sorted.slice(0, 5).map((m) => `${m.label} (${m.pk})`).join(', ');
  assert.equal(ambiguous.error.message, `name 'SAM' is ambiguous \u2014 matches: ${listed}, \u2026 and 2 more. Pass a pubkey instead`);

  const uri = `nostr:${npubEncode(namesakes[0].pk)}`;
  const nobody = await run(['messages', 'search', '--author', uri]);
  assert.equal(nobody.status, 1);
  assert.equal(nobody.error.message, `no user found with name '${uri}' \u2014 pass a hex pubkey or npub instead`);
  assert.deepEqual(queries(relay).at(-1), [{ kinds: [0], limit: 100, search: uri }], 'looked up as a name');
});

// ---- edit, delete, vote ----------------------------------------------------

test('messages edit: kind 40003 in the target channel; content from stdin, bounded', async (t) => {
  const { relay, me, run } = await setup(t);
  const target = msg({ author: me, content: 'old text' });
  relay.seed([target]);

  const r = await run(['messages', 'edit', '--event', target.id.toUpperCase(), '--content', 'new text']);
  assert.equal(r.status, 0, r.stderr);
  const [edit] = posted(relay);
  assert.equal(edit.kind, 40003);
  assert.equal(edit.pubkey, me.pk);
  assert.equal(edit.content, 'new text');
  assert.deepEqual(edit.tags, [['h', CH], ['e', target.id]]);
  assert.deepEqual(queries(relay)[0][0].ids, [target.id], 'the lookup names the id in canonical form');
  assert.equal(r.stdout, writeReply(edit));

  const dash = await run(['messages', 'edit', '--event', target.id, '--content', '-'], { input: 'from stdin\n' });
  assert.equal(dash.status, 0, dash.stderr);
  assert.equal(posted(relay).at(-1).content, '-', 'an edit takes "-" literally, not standard input');

  const before = relay.log.length;
  const inline = await run(['messages', 'edit', '--event', target.id, '--content', 'z'.repeat(65537)]);
  assert.equal(inline.status, 1);
  assert.equal(inline.error.message, 'content exceeds maximum size (65537 > 65536 bytes)');
  const badId = await run(['messages', 'edit', '--event', 'xyz', '--content', 'a']);
  assert.equal(badId.error.message, 'must be a 64-character hex string: xyz');
  assert.equal(relay.log.length, before, 'refused input sends nothing');
});

test('messages edit/delete/vote act only on the event asked for', async (t) => {
  const { relay, me, run } = await setup(t);
  const target = msg({ author: me, channel: CH });
  const decoy = msg({ author: me, channel: OTHER_CH });
  // A relay that ignores "ids" answers with another event first.
  relay.script('/query', [{ status: 200, json: [decoy, target] }, { status: 200, json: [decoy] }]);
  const edit = await run(['messages', 'edit', '--event', target.id, '--content', 'fixed']);
  assert.equal(edit.status, 0, edit.stderr);
  assert.deepEqual(posted(relay)[0].tags, [['h', CH], ['e', target.id]], 'the edit lands in the target channel');

  const del = await run(['messages', 'delete', '--event', target.id]);
  assert.equal(del.status, 1);
  assert.equal(del.error.error, 'not_found');
  assert.equal(del.error.message, `event ${target.id} not found`);
  assert.equal(relay.requests('/events').length, 1, 'nothing written for the wrong event');
});

test('messages delete: options in order; vote: direction checked first', async (t) => {
  const { relay, run } = await setup(t);
  const post = msg({ kind: 45001, content: 'a post' });
  relay.seed([post]);

  const onlyReason = await run(['messages', 'delete', '--event', post.id, '--public-reason', 'spam']);
  assert.equal(onlyReason.status, 0, onlyReason.stderr);
  const action = '5e0f0b7c-9d52-4c54-8a2f-6f1c3b2a9e11';
  const all = await run(['messages', 'delete', '--event', post.id, '--public-reason', 'off topic', '--reason-code', 'R1',
    '--action-id', action.toUpperCase()]);
  assert.equal(all.status, 0, all.stderr);
  const [d1, d2] = posted(relay);
  assert.equal(d1.kind, 9005);
  assert.equal(d1.content, '');
  assert.deepEqual(d1.tags, [['h', CH], ['e', post.id], ['public_reason', 'spam']]);
  assert.deepEqual(d2.tags, [['h', CH], ['e', post.id], ['action_id', action], ['reason_code', 'R1'], ['public_reason', 'off topic']]);
  assert.equal(all.stdout, writeReply(d2));

  const before = relay.log.length;
  const up = await run(['messages', 'vote', '--event', post.id, '--direction', 'Up']);
  assert.equal(up.status, 1);
  assert.equal(up.error.message, "--direction must be 'up' or 'down' (got: Up)");
  assert.equal(relay.log.length, before, 'no relay access for a bad direction');

  for (const [direction, content] of [['down', '-'], ['up', '+']]) {
    const r = await run(['--format', 'compact', 'messages', 'vote', '--event', post.id, '--direction', direction]);
    assert.equal(r.status, 0, r.stderr);
    const vote = posted(relay).at(-1);
    assert.equal(vote.kind, 45002);
    assert.equal(vote.content, content);
    assert.deepEqual(vote.tags, [['h', CH], ['e', post.id]]);
  }

  const writes = relay.requests('/events').length;
  const missing = 'cd'.repeat(32);
  const ghost = await run(['messages', 'vote', '--event', missing, '--direction', 'up']);
  assert.equal(ghost.status, 1);
  assert.equal(ghost.error.message, `event ${missing} not found`);
  const noH = msg({ channel: null });
  relay.seed([noH]);
  const orphan = await run(['messages', 'delete', '--event', noH.id]);
  assert.equal(orphan.status, 4);
  assert.equal(orphan.error.message, `event ${noH.id} has no h-tag \u2014 cannot determine channel`);
  assert.equal(relay.requests('/events').length, writes);
});

test('messages writes: a refused write exits 4 with nothing on stdout; a retried write is stored once', async (t) => {
  const { relay, run } = await setup(t);
  const post = msg({ kind: 45001 });
  relay.seed([post]);
  relay.script('/events', [{ accepted: false, message: 'blocked: not a member' }]);
  const refused = await run(['messages', 'vote', '--event', post.id, '--direction', 'up']);
  assert.equal(refused.status, 4);
  assert.equal(refused.error.error, 'error');
  assert.equal(refused.error.message, 'relay rejected event: blocked: not a member');
  assert.equal(refused.stdout, '');

  relay.script('/events', [503, 'pass']);
  const retried = await run(['messages', 'edit', '--event', post.id, '--content', 'again']);
  assert.equal(retried.status, 0, retried.stderr);
  const attempts = posted(relay).slice(1);
  assert.equal(attempts.length, 2);
  assert.equal(attempts[0].id, attempts[1].id, 'the same signed event is sent again');
  assert.equal(relay.events().filter((e) => e.kind === 40003).length, 1);
});

// ---- send-diff -------------------------------------------------------------

const REPO = 'https://git.example.com/team/app';
const SHA = 'abc1234';
const diffArgs = (...more) => ['messages', 'send-diff', '--channel', CH_UPPER, '--repo', REPO, '--commit', SHA, ...more];

test('messages send-diff: tags, language and alt text; the diff read from stdin', async (t) => {
  const { relay, me, run } = await setup(t);
  const diff = 'diff --git a/src/app.rs b/src/app.rs\n@@ -1 +1 @@\n-a\n+b\n';
  const r = await run(diffArgs('--diff', diff, '--file', 'src/app.rs', '--parent-commit', 'def5678', '--source-branch', 'feat',
    '--target-branch', 'main', '--pr', '12', '--description', 'fix'));
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 40008);
  assert.equal(ev.pubkey, me.pk);
  assert.equal(ev.content, diff);
  assert.deepEqual(ev.tags, [['h', CH], ['repo', REPO], ['commit', SHA], ['file', 'src/app.rs'], ['parent-commit', 'def5678'],
    ['branch', 'feat', 'main'], ['pr', '12'], ['l', 'rust'], ['description', 'fix'], ['alt', 'Diff: src/app.rs \u2014 fix']]);
  assert.equal(r.stdout, writeReply(ev));

  const cases = [
    [['--file', 'src/app', '--description', 'fix'], [['file', 'src/app'], ['description', 'fix'], ['alt', 'Diff: src/app \u2014 fix']]],
    [['--file', 'src/app.rs', '--lang', 'text'], [['file', 'src/app.rs'], ['l', 'text'], ['alt', 'Diff: src/app.rs']]],
    [['--description', 'fix'], [['description', 'fix'], ['alt', 'Diff']]],
  ];
  for (const [extra, tail] of cases) {
    const c = await run(diffArgs('--diff', '-', ...extra), { input: diff });
    assert.equal(c.status, 0, c.stderr);
    const got = posted(relay).at(-1);
    assert.equal(got.content, diff);
    assert.deepEqual(got.tags, [['h', CH], ['repo', REPO], ['commit', SHA], ...tail], extra.join(' '));
  }
});

test('messages send-diff: the size limit cuts at a hunk; a long stdin is cut without failing', async (t) => {
  const { relay, run } = await setup(t);
  const hunk = (i) => `@@ -${i} +${i} @@\n-${'a'.repeat(60)}\n+${'b'.repeat(60)}\n`;
  let body = 'diff --git a/x b/x\n';
  while (body.length < 61440) body += hunk(body.length);
  const exact = body.slice(0, 61440 - 1) + '\n';
  const fits = await run(diffArgs('--diff', '-'), { input: exact });
  assert.equal(fits.status, 0, fits.stderr);
  let ev = posted(relay).at(-1);
  assert.equal(ev.content, exact);
  assert.ok(!ev.tags.some((tg) => tg[0] === 'truncated'));

  const note = '\n\n[diff truncated \u2014 exceeded size limit]';
  for (const input of [exact + 'x', body + hunk(1).repeat(80000)]) {
    const cut = await run(diffArgs('--diff', '-'), { input });
    assert.equal(cut.status, 0, cut.stderr);
    ev = posted(relay).at(-1);
    assert.ok(ev.content.endsWith(note));
    assert.ok(Buffer.byteLength(ev.content) <= 61440);
    const kept = ev.content.slice(0, -note.length);
    assert.ok(input.startsWith(kept) && input.slice(kept.length).startsWith('\n@@'), 'cut before a hunk header');
    assert.deepEqual(ev.tags.at(-2), ['truncated', 'true']);
    assert.deepEqual(ev.tags.at(-1), ['alt', 'Diff']);
  }
});

test('messages send-diff: replies in the thread of the target; usage and builder errors', async (t) => {
  const { relay, run } = await setup(t);
  const root = msg({ content: 'root' });
  const reply = msg({ content: 'reply', tags: [['e', root.id, '', 'root'], ['e', root.id, '', 'reply']] });
  relay.seed([root, reply]);
  const r = await run(diffArgs('--diff', 'x', '--reply-to', reply.id.toUpperCase()));
  assert.equal(r.status, 0, r.stderr);
  const ev = posted(relay).at(-1);
  assert.deepEqual(ev.tags.slice(-2), [['e', root.id, '', 'root'], ['e', reply.id, '', 'reply']]);

  const before = relay.log.length;
  const cases = [
    [diffArgs('--diff', 'x', '--source-branch', 'feat').map((a) => (a === CH_UPPER ? 'bad' : a)), 1,
      '--source-branch and --target-branch must both be provided or both omitted'],
    [diffArgs('--diff', 'x', '--reply-to', 'nope'), 1, 'must be a 64-character hex string: nope'],
    [['messages', 'send-diff', '--channel', 'bad', '--repo', REPO, '--commit', SHA, '--diff', 'x'], 1, /^invalid UUID: /],
    [['messages', 'send-diff', '--channel', CH, '--repo', 'ftp://x', '--commit', SHA, '--diff', 'x'], 4,
      /^build_diff_message failed: invalid diff metadata: /],
    [diffArgs('--diff', 'x', '--pr', '0'), 4, /^build_diff_message failed: /],
  ];
  for (const [args, status, message] of cases) {
    const c = await run(args);
    assert.equal(c.status, status, args.join(' '));
    if (typeof message === 'string') assert.equal(c.error.message, message);
    else assert.match(c.error.message, message);
  }
  assert.equal(relay.log.length, before, 'nothing sent');
});
