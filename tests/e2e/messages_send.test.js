// `sorn messages send`: the events that reach the relay (checked with nostr-tools), the queries made on
// the way, mentions by name, key and link, replies, forum kinds, attachments, and the inputs refused
// before anything is sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, mkdirSync, truncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { verifyEvent, getEventHash } from 'nostr-tools/pure';
import { npubEncode } from 'nostr-tools/nip19';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const CH_TYPED = `{${CH.toUpperCase()}}`;
const OTHER_CH = '22222222-2222-4222-8222-222222222222';
const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000a49444154789c63000100000500010d0a2db40000000049454e44ae426082', 'hex');

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, { input, env } = {}) =>
    runSorn(['messages', 'send', ...args], { env: sornEnv(relay, me, env ?? {}), input });
  return { relay, me, run };
}

const queries = (relay) => relay.requests('/query').map((r) => r.json);
const uploads = (relay) => relay.requests('/upload');
function posted(relay) {
  return relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });
}

function nothingSent(relay) {
  assert.deepEqual(relay.log.map((r) => r.path), [], 'no request at all');
}

// A member with a kind-0 profile.
function member(relay, fields, opts) {
  const id = newIdentity();
  relay.profile(id.sk, fields, opts);
  return id;
}

function tmp() {
  return mkdtempSync(join(tmpdir(), 'sorn-send-'));
}

test('send: a plain message goes out without any query, in the canonical channel form', async (t) => {
  const { relay, run, me } = await setup(t);
  const r = await run(['--channel', CH_TYPED, '--content', 'hello *world*']);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(queries(relay), [], 'no "@" and no explicit identity: no member query');
  const [ev] = posted(relay);
  assert.equal(ev.kind, 9);
  assert.equal(ev.pubkey, me.pk);
  assert.equal(ev.content, 'hello *world*');
  assert.deepEqual(ev.tags, [['h', CH]]);
  assert.deepEqual(r.json[0], { accepted: true, event_id: ev.id, mention_pubkeys: [], message: '' });
  assert.equal(r.stdout, `{"accepted":true,"event_id":"${ev.id}","mention_pubkeys":[],"message":""}\n`);

  const same = await run(['--channel', CH, '--content', 'x', '--kind', '9']);
  assert.equal(same.status, 0, same.stderr);
  assert.equal(posted(relay)[1].kind, 9);

  const compact = await runSorn(['--format', 'compact', 'messages', 'send', '--channel', CH, '--content', 'y'], {
    env: sornEnv(relay, me),
  });
  assert.equal(compact.status, 0);
  assert.deepEqual(Object.keys(compact.json[0]), ['accepted', 'event_id', 'mention_pubkeys', 'message']);
});

test('send: standard input, its bound, and the size limit', async (t) => {
  const { relay, run } = await setup(t);
  const empty = await run(['--channel', CH, '--content', '-'], { input: '' });
  assert.equal(empty.status, 0, empty.stderr);
  assert.equal(posted(relay)[0].content, '');

  const exact = 'a'.repeat(65536);
  const ok = await run(['--channel', CH, '--content', '-'], { input: exact });
  assert.equal(ok.status, 0, ok.stderr);
  assert.equal(posted(relay)[1].content, exact);

  const before = relay.log.length;
  const big = await run(['--channel', CH, '--content', '-'], { input: 'a'.repeat(3 * 65536 + 5) });
  assert.equal(big.status, 1);
  assert.equal(big.error.message, `content exceeds maximum size (${3 * 65536 + 5} > 65536 bytes)`);
  assert.equal(relay.log.length, before, 'nothing sent');

  const inline = await run(['--channel', CH, '--content', 'b'.repeat(65537)]);
  assert.equal(inline.status, 1);
  assert.equal(inline.error.message, 'content exceeds maximum size (65537 > 65536 bytes)');
});

test('send: inputs refused before any request', async (t) => {
  const { relay, run } = await setup(t);
  const dir = tmp();
  const png = join(dir, 'a.png');
  writeFileSync(png, PNG);
  const hex51 = Array.from({ length: 51 }, () => newIdentity().pk);
  const sparse = join(dir, 'huge.bin');
  writeFileSync(sparse, '');
  truncateSync(sparse, 104857601);
  mkdirSync(join(dir, 'folder'));
  const cases = [
    [['--channel', 'nope', '--content', 'x'], 1, /^invalid UUID: /],
    [['--channel', CH, '--content', 'x', '--reply-to', 'abc'], 1, /^must be a 64-character hex string: abc$/],
    // The kind and a forum comment's need for --reply-to are checked before mentions, uploads or lookups.
    [['--channel', CH, '--content', '@alice hi', '--kind', '1', '--file', png], 1,
      /^--kind 1 is not supported \(use 9, 45001, or 45003\)$/],
    [['--channel', CH, '--content', '@alice hi', '--kind', '45003', '--file', png], 1,
      /^--reply-to is required for forum comments \(kind 45003\)$/],
    [['--channel', CH, '--content', 'x', '--mention', 'npub1nope'], 1, /^invalid --mention pubkey: npub1nope$/],
    [['--channel', CH, '--content', 'x', ...hex51.flatMap((k) => ['--mention', k])], 1,
      /^too many --mention values \(max 50\)$/],
    // Every file is checked locally before the first query or upload.
    [['--channel', CH, '--content', '@alice', '--file', png, '--file', join(dir, 'missing.png')], 4,
      /^upload failed for .*missing\.png: cannot access .*missing\.png: No such file or directory$/],
    [['--channel', CH, '--content', 'x', '--file', join(dir, 'folder')], 4, /^upload failed for .*folder: .*folder is not a file$/],
    [['--channel', CH, '--content', 'x', '--file', sparse], 4,
      /^upload failed for .*huge\.bin: file too large: 104857601 bytes \(max 104857600\)$/],
  ];
  for (const [args, status, message] of cases) {
    const r = await run(args);
    assert.equal(r.status, status, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.error.message, message);
  }
  nothingSent(relay);
});

test('send: "@" names resolve against the members\' profiles; longest name first', async (t) => {
  const { relay, run } = await setup(t);
  const ann = member(relay, { name: 'ann', display_name: 'Ann Lee' });
  const annie = member(relay, { name: 'Ann' });
  const bob = member(relay, { name: 'bob' });
  relay.setMembers(CH, [ann.pk, annie.pk, bob.pk]);

  const r = await run(['--channel', CH_TYPED, '--content', 'hi @ann lee, and @ANN. `@bob`\n```\n@bob\n```']);
  assert.equal(r.status, 0, r.stderr);
  const [membersQ, profilesQ] = queries(relay);
  assert.deepEqual(membersQ, [{ '#d': [CH], kinds: [39002], limit: 1 }], 'the channel in its canonical form');
  assert.deepEqual(profilesQ, [{ authors: [ann.pk, annie.pk, bob.pk], kinds: [0], limit: 3 }]);
  const [ev] = posted(relay);
  assert.deepEqual(ev.tags, [['h', CH], ['p', ann.pk], ['p', annie.pk]], 'code regions mention nobody');
  assert.deepEqual(r.json[0].mention_pubkeys, [ann.pk, annie.pk]);

  const unknown = await run(['--channel', CH, '--content', 'ping @Carol']);
  assert.equal(unknown.status, 1);
  assert.equal(unknown.error.message,
    "mention '@carol' does not match a current channel member; retry with --mention <pubkey>");

  const mail = await run(['--channel', CH, '--content', 'write to ann@example.com']);
  assert.equal(mail.status, 0, mail.stderr);
  assert.deepEqual(posted(relay).at(-1).tags, [['h', CH]]);
  assert.equal(posted(relay).length, 2, 'the unknown name sent nothing');
});

test('send: ambiguity, one person one candidate, and explicit identities', async (t) => {
  const { relay, run } = await setup(t);
  const now = Math.floor(Date.now() / 1000);
  const sam1 = member(relay, { name: 'sam' });
  const sam2 = member(relay, { name: 'SAM' });
  // Two revisions of one profile with the same label are one candidate; the newest decides. Only a relay
  // that serves superseded versions returns both (as the scripted reply below does): the older one is
  // planted beside the newer.
  const kim = newIdentity();
  const kimBefore = relay.profile(kim.sk, { name: 'kim' }, { createdAt: now - 100 });
  relay.profile(kim.sk, { name: 'Kim' }, { createdAt: now - 50 });
  relay.plant(kimBefore);
  // A profile of someone who is not a member never counts, even when the relay returns it.
  const outsider = newIdentity();
  relay.profile(outsider.sk, { name: 'kim' });
  relay.setMembers(CH, [sam1.pk, sam2.pk, kim.pk, kim.pk]);

  const amb = await run(['--channel', CH, '--content', '@sam look']);
  assert.equal(amb.status, 1);
  // Candidates in the order the relay listed the profiles.
  const order = relay.events().filter((e) => e.kind === 0 && [sam1.pk, sam2.pk].includes(e.pubkey))
    .sort((x, y) => y.created_at - x.created_at || (x.id < y.id ? 1 : -1)).map((e) => e.pubkey);
  assert.equal(amb.error.message,
    `mention '@sam' is ambiguous; candidates: ${order.join(', ')}. Retry with --mention <pubkey>`);

  const withMention = await run(['--channel', CH, '--content', '@sam look', '--mention', `  ${npubEncode(sam2.pk)} `]);
  assert.equal(withMention.status, 0, withMention.stderr);
  assert.deepEqual(posted(relay)[0].tags, [['h', CH], ['p', sam2.pk]], 'only the explicit key is notified');

  // The relay ignores "authors" for this query and returns the outsider's profile too.
  relay.script('/query', ['pass', { status: 200, json: [...relay.events().filter((e) => e.kind === 0)] }]);
  const one = await run(['--channel', CH, '--content', 'thanks @kim!']);
  assert.equal(one.status, 0, one.stderr);
  const authors = queries(relay).at(-1)[0].authors;
  assert.deepEqual(authors, [sam1.pk, sam2.pk, kim.pk], 'each author asked for once');
  assert.deepEqual(posted(relay)[1].tags, [['h', CH], ['p', kim.pk]]);

  // A member mentioned by a nostr: link lets unknown names stay text.
  const link = await run(['--channel', CH, '--content', `nostr:${npubEncode(kim.pk)} and @nobody and @sam`]);
  assert.equal(link.status, 0, link.stderr);
  assert.deepEqual(posted(relay)[2].tags, [['h', CH], ['p', kim.pk]]);
  const flag = await run(['--channel', CH, '--content', 'no names', '--mention', kim.pk.toUpperCase()]);
  assert.equal(flag.status, 0, flag.stderr);
  assert.equal(queries(relay).at(-1).length, 1);
  assert.deepEqual(queries(relay).at(-1)[0].kinds, [39002], 'an explicit identity loads only the member list');
});

test('send: mentioning someone who is not a member fails with the report and sends nothing', async (t) => {
  const { relay, run } = await setup(t);
  const a = member(relay, { name: 'a' });
  relay.setMembers(CH, [a.pk]);
  const stranger = newIdentity();
  const r = await run(['--channel', CH_TYPED, '--content', `see nostr:${npubEncode(stranger.pk)}`, '--mention', a.pk]);
  assert.equal(r.status, 1);
  assert.deepEqual(JSON.parse(r.error.message), {
    add_member_command: `sorn channels add-member --channel ${CH_TYPED} --pubkey <pubkey> --role <member|bot>`,
    message: 'mentioned pubkeys are not channel members; add them explicitly before retrying',
    missing_member_pubkeys: [stranger.pk],
  });
  assert.equal(r.error.message, JSON.stringify(JSON.parse(r.error.message)), 'compact, keys in byte order');
  assert.equal(relay.requests('/events').length, 0);
});

test('send: only this channel\'s kind 39002 list counts as the member list', async (t) => {
  const { relay, run } = await setup(t);
  const a = member(relay, { name: 'a' });
  const cases = [
    { body: [], why: 'no list' },
    { body: { not: 'an array' }, why: 'not an array' },
    { body: [relay.setMembers(OTHER_CH, [a.pk])], why: 'another channel' },
    { body: [relay.setMembers(CH, [a.pk], { kind: 39000 })], why: 'another kind' },
  ];
  for (const c of cases) {
    relay.script('/query', { status: 200, json: c.body });
    const r = await run(['--channel', CH, '--content', '@a hi']);
    assert.equal(r.status, 4, c.why);
    assert.equal(r.error.message, 'could not load channel membership for mention preflight', c.why);
  }
  relay.script('/query', ['pass', 500]);
  relay.setMembers(CH, [a.pk]);
  const profiles = await run(['--channel', CH, '--content', '@a hi']);
  assert.equal(profiles.status, 4);
  assert.equal(profiles.error.message, 'could not load member profiles for mention resolution');
  assert.equal(relay.requests('/events').length, 0);
});

test('send: replies look the target up by its canonical id and take only that event', async (t) => {
  const { relay, run, me } = await setup(t);
  const root = relay.sign({ kind: 9, tags: [['h', CH]], content: 'root' });
  const reply = relay.sign({ kind: 9, tags: [['h', CH], ['e', root.id, '', 'reply']], content: 'r1' });
  relay.seed([root, reply]);

  const r = await run(['--channel', CH, '--content', 'deeper', '--reply-to', reply.id.toUpperCase(), '--broadcast']);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(queries(relay), [[{ ids: [reply.id], limit: 1 }]]);
  const [ev] = posted(relay);
  assert.equal(ev.pubkey, me.pk);
  assert.deepEqual(ev.tags, [['h', CH], ['e', root.id, '', 'root'], ['e', reply.id, '', 'reply'], ['broadcast', '1']]);

  const top = await run(['--channel', CH, '--content', 'first reply', '--reply-to', root.id]);
  assert.equal(top.status, 0, top.stderr);
  assert.deepEqual(posted(relay)[1].tags, [['h', CH], ['e', root.id, '', 'reply']]);

  // A relay that ignores "ids" and answers with another event: the reply is not misdirected.
  relay.answerNextLookup([reply]);
  const dir = tmp();
  writeFileSync(join(dir, 'a.png'), PNG);
  const missing = await run(['--channel', CH, '--content', 'x', '--reply-to', root.id.toUpperCase(), '--file', join(dir, 'a.png')]);
  assert.equal(missing.status, 1);
  assert.deepEqual(missing.error, { error: 'not_found', message: `event ${root.id.toUpperCase()} not found`, retryable: false });
  assert.equal(uploads(relay).length, 0, 'the target is looked up before any upload');

  // A lookup answered with JSON that is no list is the reply's error, not "not found".
  relay.answerNextLookup({ id: root.id });
  const notArray = await run(['--channel', CH, '--content', 'x', '--reply-to', root.id]);
  assert.equal(notArray.status, 4);
  assert.match(notArray.error.message, /^failed to parse query response: /);
  assert.equal(posted(relay).length, 2);
});

test('send: forum posts and comments', async (t) => {
  const { relay, run } = await setup(t);
  const post = relay.sign({ kind: 45001, tags: [['h', CH]], content: 'topic' });
  relay.seed(post);

  const p = await run(['--channel', CH, '--content', 'a post', '--kind', '45001', '--reply-to', post.id, '--broadcast']);
  assert.equal(p.status, 0, p.stderr);
  assert.deepEqual(queries(relay), [[{ ids: [post.id], limit: 1 }]], 'the reply target is still looked up');
  const [fp] = posted(relay);
  assert.equal(fp.kind, 45001);
  assert.deepEqual(fp.tags, [['h', CH]], 'no thread tags, no broadcast tag');

  const c = await run(['--channel', CH, '--content', 'a comment', '--kind', '45003', '--reply-to', post.id, '--broadcast']);
  assert.equal(c.status, 0, c.stderr);
  const fc = posted(relay)[1];
  assert.equal(fc.kind, 45003);
  assert.deepEqual(fc.tags, [['h', CH], ['e', post.id, '', 'reply']]);
});

test('send: attachments are uploaded in order and linked into the text', async (t) => {
  const { relay, run } = await setup(t);
  const dir = tmp();
  const png = join(dir, 'shot.png');
  const pdf = join(dir, 'spec [v2].pdf');
  writeFileSync(png, PNG);
  writeFileSync(pdf, '%PDF-1.4 stand-in');
  const r = await run(['--channel', CH, '--content', 'see', '--file', png, '--file', pdf]);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  const ups = uploads(relay);
  assert.equal(ups.length, 2);
  const imeta = ev.tags.filter((tg) => tg[0] === 'imeta');
  assert.equal(imeta.length, 2);
  const urlOf = (tag) => tag.find((e) => e.startsWith('url ')).slice(4);
  assert.equal(imeta[0][2], 'm image/png');
  assert.ok(imeta[1].includes('disposition attachment'));
  assert.ok(imeta[1].includes('filename spec [v2].pdf'));
  assert.equal(ev.content, `see\n![image](${urlOf(imeta[0])})\n[spec \\[v2\\].pdf](${urlOf(imeta[1])})`);

  // An image the relay marks as an attachment is linked as a file.
  relay.script('/upload', {
    status: 200,
    json: { url: `${relay.url}/media/x.png`, sha256: 'a'.repeat(64), size: 1, type: 'image/png', uploaded: 1, disposition: 'attachment' },
  });
  const att = await run(['--channel', CH, '--content', '', '--file', png]);
  assert.equal(att.status, 0, att.stderr);
  assert.equal(posted(relay)[1].content, `\n[file](${relay.url}/media/x.png)`);

  // Text at the limit passes the first check; with an attachment the builder refuses it.
  const full = await run(['--channel', CH, '--content', '-', '--file', png], { input: 'z'.repeat(65536) });
  assert.equal(full.status, 4);
  assert.match(full.error.message, /^build_message failed: content exceeds maximum size of 65536 bytes \(got \d+\)$/);
  assert.equal(posted(relay).length, 2);
});

test('send: a refused write exits 4; a retried write succeeds once', async (t) => {
  const { relay, run } = await setup(t);
  relay.script('/events', { accepted: false, message: 'blocked: read-only channel' });
  const refused = await run(['--channel', CH, '--content', 'x']);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(refused.error.message, 'relay rejected event: blocked: read-only channel');

  relay.script('/events', [503]);
  const retried = await run(['--channel', CH, '--content', 'again']);
  assert.equal(retried.status, 0, retried.stderr);
  const attempts = relay.requests('/events').slice(1);
  assert.equal(attempts.length, 2);
  assert.equal(attempts[0].json.id, attempts[1].json.id, 'the same signed event is sent again');
  assert.equal(retried.json[0].event_id, getEventHash(attempts[1].json));

  // The first attempt stored the event but its reply was lost; the relay's "duplicate" then is success.
  relay.script('/events', [{ process: true, destroy: 'after-request' }, { duplicate: true, accepted: false }]);
  const lost = await run(['--channel', CH, '--content', 'once']);
  assert.equal(lost.status, 0, lost.stderr);
  assert.equal(lost.json[0].message, 'duplicate: already have this event');
  assert.equal(relay.events().filter((e) => e.content === 'once').length, 1);
});
