// `sorn notes` against the stand-in relay: events checked with nostr-tools, the naddr decoded with
// nostr-tools, the edit and deletion dating faults, unreadable notes in lists, author resolution.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import * as nip19 from 'nostr-tools/nip19';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const now = () => Math.floor(Date.now() / 1000);

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, input, who = me) => runSorn(['notes', ...args], { env: sornEnv(relay, who), input });
  return { relay, me, run };
}

function note(sk, slug, { title = 'T', at = now() - 100, content = 'body', extra = [] } = {}) {
  const tags = slug === undefined ? [] : [['d', slug]];
  return finalizeEvent({ kind: 30023, created_at: at, tags: [...tags, ['title', title], ...extra], content }, sk);
}

function lines(stdout) {
  return Object.fromEntries(stdout.trimEnd().split('\n').map((l) => [l.slice(0, 11).trim(), l.slice(11)]));
}

const lastWrite = (relay) => relay.requests('/events').at(-1).json;

test('set: first publish needs a title; the event, the five lines and the naddr', async (t) => {
  const { relay, me, run } = await setup(t);
  const first = await run(['set', '--name', 'hello', '--content', 'x']);
  assert.equal(first.status, 1);
  assert.equal(first.error.message, '--title is required on first publish (NIP-23)');
  assert.equal(relay.requests('/events').length, 0);

  const r = await run(['set', '--name', 'hello', '--title', 'Hello', '--summary', 'S', '--tag', 'b', '--tag', 'a', '--content', '-'], '# Hi\n');
  assert.equal(r.status, 0, r.stderr);
  const ev = lastWrite(relay);
  assert.ok(verifyEvent(ev));
  assert.equal(ev.kind, 30023);
  const pub = ev.tags.at(-1);
  assert.deepEqual(ev.tags, [['d', 'hello'], ['title', 'Hello'], ['summary', 'S'], ['t', 'b'], ['t', 'a'], pub]);
  assert.equal(pub[0], 'published_at');
  assert.equal(ev.content, '# Hi\n');
  const out = lines(r.stdout);
  assert.equal(r.stdout.split('\n')[1].slice(0, 11), 'naddr      ');
  assert.equal(out.event_id, ev.id);
  assert.deepEqual(nip19.decode(out.naddr), { type: 'naddr', data: { identifier: 'hello', pubkey: me.pk, kind: 30023, relays: [] } });
  assert.equal(out.coordinate, `30023:${me.pk}:hello`);
  assert.equal(out.slug, 'hello');
  assert.equal(out.title, 'Hello');

  // An edit with only --content carries title, summary, topics and published_at.
  const edit = await run(['set', '--name', 'hello', '--content', 'v2']);
  assert.equal(edit.status, 0, edit.stderr);
  const ev2 = lastWrite(relay);
  assert.deepEqual(ev2.tags, [['d', 'hello'], ['title', 'Hello'], ['summary', 'S'], ['t', 'b'], ['t', 'a'], pub]);
  assert.ok(ev2.created_at > ev.created_at, 'an edit in the same second is dated after the current version');
  assert.equal(lines(edit.stdout).title, 'Hello');
  const cleared = await run(['set', '--name', 'hello', '--clear-tags', '--summary', '', '--content', 'v3']);
  assert.equal(cleared.status, 0, cleared.stderr);
  assert.deepEqual(lastWrite(relay).tags, [['d', 'hello'], ['title', 'Hello'], ['summary', ''], pub]);
  const got = await run(['get', '--name', 'hello', '--content-only']);
  assert.equal(got.stdout, 'v3\n');

  const before = relay.log.length;
  for (const args of [['set', '--name', 'Bad', '--content', 'x'], ['set', '--name', 'a', '--tag', 'x', '--clear-tags', '--content', 'x']]) {
    assert.equal((await run(args)).status, 1);
  }
  assert.equal(relay.log.length, before, 'usage errors send nothing');
});

test('edits over a version dated ahead, and deletions of one, take effect', async (t) => {
  const { relay, me, run } = await setup(t);
  const ahead = now() + 1000;
  relay.seed(note(me.sk, 'future', { at: ahead, title: 'F' }));
  const edit = await run(['set', '--name', 'future', '--content', 'new']);
  assert.equal(edit.status, 0, edit.stderr);
  assert.equal(lastWrite(relay).created_at, ahead + 1);
  assert.equal((await run(['get', '--name', 'future', '--content-only'])).stdout, 'new\n');

  const rm = await run(['rm', '--name', 'future']);
  assert.equal(rm.status, 0, rm.stderr);
  const del = lastWrite(relay);
  assert.ok(verifyEvent(del));
  assert.equal(del.kind, 5);
  assert.deepEqual(del.tags, [['a', `30023:${me.pk}:future`]], 'an a tag only');
  assert.ok(del.created_at >= ahead + 1, 'covers the note dated ahead');
  assert.equal(rm.stdout, `deleted    30023:${me.pk}:future\ndeletion   ${del.id}\n`);
  const gone = await run(['get', '--name', 'future']);
  assert.equal(gone.status, 1);
  assert.equal(gone.error.error, 'not_found');
  const again = await run(['rm', '--name', 'future']);
  assert.equal(again.status, 1);
  assert.equal(again.error.message, `no note "future" found for you (${me.pk}); nothing to delete`);
});

test('a first publish after our own deletion is dated after it and stays visible', async (t) => {
  const { relay, run } = await setup(t);
  assert.equal((await run(['set', '--name', 'n', '--title', 'A', '--content', 'one'])).status, 0);
  assert.equal((await run(['rm', '--name', 'n'])).status, 0);
  const del = lastWrite(relay);
  const again = await run(['set', '--name', 'n', '--title', 'B', '--content', 'two']);
  assert.equal(again.status, 0, again.stderr);
  assert.ok(lastWrite(relay).created_at > del.created_at);
  const got = await run(['get', '--name', 'n', '--content-only']);
  assert.equal(got.status, 0, got.stderr);
  assert.equal(got.stdout, 'two\n');
});

test('get: naddr, coordinate text, ambiguity, --latest, one author one candidate', async (t) => {
  const { relay, me, run } = await setup(t);
  const a = newIdentity();
  const b = newIdentity();
  const t0 = now() - 500;
  const mine = note(me.sk, 'shared', { at: t0 + 30, title: '', content: 'mine' });
  relay.seed([note(a.sk, 'shared', { at: t0 + 10, title: 'A' }), note(b.sk, 'shared', { at: t0 + 20, title: 'B' }), mine]);
  const amb = await run(['get', '--name', 'shared']);
  assert.equal(amb.status, 1);
  assert.equal(amb.error.message, `note name "shared" is ambiguous; pass --author <pubkey> or --latest\n  ${me.pk} ${t0 + 30} (untitled)\n  ${b.pk} ${t0 + 20} B\n  ${a.pk} ${t0 + 10} A\n`);
  const latest = await run(['get', '--name', 'shared', '--latest', '--content-only']);
  assert.equal(latest.stdout, 'mine\n');
  const byAuthor = await run(['get', '--name', 'shared', '--author', a.pk.toUpperCase(), '--content-only']);
  assert.equal(byAuthor.stdout, 'body\n');
  assert.equal(relay.requests('/query').at(-1).json[0].authors[0], a.pk, 'canonical key in the filter');

  const naddr = nip19.naddrEncode({ identifier: 'shared', pubkey: me.pk, kind: 30023 });
  for (const ref of [naddr, `nostr:${naddr}`, `30023:${me.pk.toUpperCase()}:shared`]) {
    const r = await run(['get', '--naddr', ref]);
    assert.equal(r.status, 0, r.stderr);
    const o = JSON.parse(r.stdout);
    assert.deepEqual(Object.keys(o), ['id', 'pubkey', 'naddr', 'coordinate', 'slug', 'title', 'summary', 'tags', 'published_at', 'updated_at', 'content']);
    assert.equal(o.id, mine.id);
    assert.deepEqual(nip19.decode(o.naddr).data, { identifier: 'shared', pubkey: me.pk, kind: 30023, relays: [] });
    assert.equal(r.stdout, `{\n  "id": "${mine.id}",\n  "pubkey": "${me.pk}",\n  "naddr": "${o.naddr}",\n  "coordinate": "30023:${me.pk}:shared",\n  "slug": "shared",\n  "title": "",\n  "summary": null,\n  "tags": [],\n  "published_at": null,\n  "updated_at": ${t0 + 30},\n  "content": "mine"\n}\n`);
  }
  const usage = [
    [['get'], 'exactly one of --naddr or --name is required'],
    [['get', '--naddr', naddr, '--author', 'me', '--latest'], '--author only applies with --name; --naddr already identifies the author'],
    [['get', '--naddr', 'hello'], 'invalid naddr/coordinate: Invalid coordinate'],
    [['get', '--naddr', `1:${me.pk}:x`], 'coordinate kind is 1, expected 30023'],
    [['get', '--naddr', `30023:${me.pk}:`], 'kind:30023 coordinate is missing its d-tag/slug'],
  ];
  for (const [args, message] of usage) {
    const r = await run(args);
    assert.equal(r.status, 1, args.join(' '));
    assert.equal(r.error.message, message);
  }

  // Two versions of one author's note are one candidate, also from a relay that serves the superseded
  // one beside the current one (a relay that replaces would hold only the newer).
  const c = newIdentity();
  relay.plant([note(c.sk, 'solo', { at: t0, content: 'old' }), note(c.sk, 'solo', { at: t0 + 5, content: 'new' })]);
  const solo = await run(['get', '--name', 'solo', '--content-only']);
  assert.equal(solo.status, 0, solo.stderr);
  assert.equal(solo.stdout, 'new\n');
});

test('ls: newest first, authors, tags, limits, and unreadable notes skipped with a count', async (t) => {
  const { relay, me, run } = await setup(t);
  const other = newIdentity();
  const t0 = now() - 500;
  relay.seed([
    note(me.sk, 'one', { at: t0 + 1, extra: [['t', 'x']] }),
    note(me.sk, 'two', { at: t0 + 2 }),
    note(other.sk, 'three', { at: t0 + 3, extra: [['t', 'x']] }),
  ]);
  const mine = await run(['ls']);
  assert.equal(mine.status, 0, mine.stderr);
  assert.deepEqual(JSON.parse(mine.stdout).map((n) => n.slug), ['two', 'one']);
  assert.equal((await run(['ls', '--author', 'all', '--tag', 'x'])).stdout.match(/"slug"/g).length, 2);
  const empty = await run(['ls', '--author', other.pk, '--tag', 'nothing']);
  assert.equal(empty.stdout, '[]\n');
  await run(['ls', '--limit', '500']);
  assert.equal(relay.requests('/query').at(-1).json[0].limit, 200);
  assert.equal((await run(['ls', '--tag', ''])).error.message, '--tag cannot be empty');

  const long = 'l'.repeat(300);
  relay.seed([note(other.sk, long, { at: t0 + 5 })]);
  for (const args of [['ls', '--author', 'all'], ['ls', '--author', 'all', '--tag', 'x']]) {
    const r = await run(args);
    assert.equal(r.status, 0, r.stderr);
    assert.ok(JSON.parse(r.stdout).length >= 2);
  }
  const all = await run(['ls', '--author', 'all']);
  assert.match(all.stderr, /^skipped 1 unreadable note\(s\)/);
  const direct = await run(['get', '--naddr', `30023:${other.pk}:${long}`]);
  assert.equal(direct.status, 4, 'addressed directly, the note keeps its error');
  assert.match(direct.error.message, /^failed to encode naddr: /);
});

test('ls: a note without a d tag is skipped and counted, whoever lists it; the rest is listed', async (t) => {
  const { relay, me, run } = await setup(t);
  const other = newIdentity();
  const t0 = now() - 500;
  relay.seed([
    note(me.sk, 'one', { at: t0 + 1, extra: [['t', 'x']] }),
    note(me.sk, undefined, { at: t0 + 2, extra: [['t', 'x']] }),
    note(other.sk, 'two', { at: t0 + 3, extra: [['t', 'x']] }),
  ]);
  const listings = [
    [['ls'], ['one']],
    [['ls', '--author', me.pk], ['one']],
    [['ls', '--author', 'all'], ['two', 'one']],
    [['ls', '--tag', 'x'], ['one']],
    [['ls', '--limit', '1'], []],
  ];
  for (const [args, slugs] of listings) {
    const r = await run(args);
    assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
    assert.deepEqual(JSON.parse(r.stdout).map((n) => n.slug), slugs, args.join(' '));
    assert.equal(r.stderr, 'skipped 1 unreadable note(s): no d tag\n', args.join(' '));
  }
  // A listing the note is not part of says nothing of it.
  const theirs = await run(['ls', '--author', other.pk]);
  assert.equal(theirs.status, 0, theirs.stderr);
  assert.deepEqual(JSON.parse(theirs.stdout).map((n) => n.slug), ['two']);
  assert.equal(theirs.stderr, '');
});

test('authors by display name: newest profile per author, one author one candidate', async (t) => {
  const { relay, run } = await setup(t);
  const [a, b] = [newIdentity(), newIdentity()];
  const profile = (id, content, at) => finalizeEvent({ kind: 0, created_at: at, tags: [], content: JSON.stringify(content) }, id.sk);
  // A relay that still serves a's superseded profile: only the newest one names a.
  relay.plant([profile(a, { name: 'Ada' }, now() - 20), profile(a, { display_name: 'ada' }, now() - 10)]);
  relay.seed(note(a.sk, 'n', { title: 'from ada' }));
  const one = await run(['ls', '--author', 'ADA']);
  assert.equal(one.status, 0, one.stderr);
  assert.deepEqual(JSON.parse(one.stdout).map((n) => n.title), ['from ada']);
  relay.seed(profile(b, { name: 'ada', display_name: 'Ada' }, now() - 5));
  const two = await run(['ls', '--author', 'ada']);
  assert.equal(two.status, 1);
  assert.equal(two.error.message, '2 users match display_name "ada"; disambiguate with --author <hex-pubkey>');
  const none = await run(['ls', '--author', 'nobody']);
  assert.equal(none.error.message, 'no user found with display_name "nobody"; pass a 64-hex pubkey or "me"');
});

test('writes: refusal exits 4, dominated set is a conflict, a lost reply then our duplicate is success', async (t) => {
  const { relay, run } = await setup(t);
  relay.script('/events', [{ accepted: false, message: 'blocked: no' }]);
  const refused = await run(['set', '--name', 'w', '--title', 'W', '--content', 'x']);
  assert.equal(refused.status, 4);
  assert.equal(refused.error.message, 'relay rejected event: blocked: no');
  assert.equal(refused.stdout, '');

  relay.script('/events', [{ duplicate: true, message: 'duplicate: have newer event' }]);
  const dup = await run(['set', '--name', 'w', '--title', 'W', '--content', 'x']);
  assert.equal(dup.status, 5);

  relay.script('/events', [{ process: true, status: 504 }, 'pass']);
  const lost = await run(['set', '--name', 'w', '--title', 'W', '--content', 'x']);
  assert.equal(lost.status, 0, lost.stderr);
  relay.script('/events', [{ process: true, status: 504 }, 'pass']);
  const rm = await run(['rm', '--name', 'w']);
  assert.equal(rm.status, 0, rm.stderr);
  relay.script('/events', [{ accepted: false, message: 'blocked: no' }]);
  assert.equal((await run(['set', '--name', 'v', '--title', 'V', '--content', 'x'])).status, 4);
});
