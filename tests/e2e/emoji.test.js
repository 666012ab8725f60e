// `sorn emoji`: the own set (kind 30030, d "sorn:custom-emoji") checked with nostr-tools as it arrives,
// the palette union, export and import documents, and the mended faults: the newest own revision is the
// one edited, writes are dated after it, a superseded write is a conflict, shortcodes compare normalised,
// input is bounded and files are written whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, readdirSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { verifyEvent, finalizeEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const D = 'sorn:custom-emoji';

function tempDir(t) {
  const dir = mkdtempSync(join(tmpdir(), 'sorn-emoji-e2e-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const runAs = (who, args, input) => runSorn(args, { env: sornEnv(relay, who), input });
  return { relay, me, run: (args, input) => runAs(me, args, input), runAs };
}

const now = () => Math.floor(Date.now() / 1000);
const setEvent = (who, emojis, createdAt = now()) =>
  finalizeEvent({ kind: 30030, created_at: createdAt, content: '', tags: [['d', D], ...emojis.map(([s, u]) => ['emoji', s, u])] }, who.sk);

function sets(relay) {
  return relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the set verifies with nostr-tools');
    return r.json;
  });
}
const emojiTags = (ev) => ev.tags.filter((t) => t[0] === 'emoji').map((t) => t.slice(1));

test('emoji set, rm, export and list end to end', async (t) => {
  const { relay, me, run, runAs } = await setup(t);
  const first = await run(['emoji', 'set', '--shortcode', ' :Party_Parrot: ', '--url', 'https://img.test/pp.gif']);
  assert.equal(first.status, 0, first.stderr);
  assert.deepEqual(relay.requests('/query')[0].json, [{ '#d': [D], authors: [me.pk], kinds: [30030], limit: 1 }]);
  let [ev] = sets(relay);
  assert.deepEqual([ev.kind, ev.content, ev.tags], [30030, '', [['d', D], ['emoji', 'party_parrot', 'https://img.test/pp.gif']]]);
  assert.deepEqual(first.json[0], { accepted: true, event_id: ev.id, message: '' });

  assert.equal((await run(['emoji', 'set', '--shortcode', 'wave', '--url', 'https://img.test/w.png'])).status, 0);
  assert.equal((await run(['emoji', 'set', '--shortcode', 'party_parrot', '--url', 'https://img.test/pp2.gif'])).status, 0);
  ev = sets(relay).at(-1);
  assert.deepEqual(emojiTags(ev), [['wave', 'https://img.test/w.png'], ['party_parrot', 'https://img.test/pp2.gif']],
    'a replaced shortcode moves to the end; three edits within a second all stored');
  assert.equal(relay.events().filter((e) => e.kind === 30030).length, 1);

  const exported = await run(['emoji', 'export']);
  assert.equal(exported.stdout, '{"emojis":[{"shortcode":"party_parrot","url":"https://img.test/pp2.gif"},{"shortcode":"wave","url":"https://img.test/w.png"}]}\n');

  const bob = newIdentity();
  relay.seed(setEvent(bob, [['wave', 'https://bob.test/w.png'], ['Wave', 'https://bob.test/W.png']], now() + 50));
  const palette = await run(['emoji', 'list']);
  assert.deepEqual(relay.requests('/query').at(-1).json, [{ '#d': [D], kinds: [30030] }]);
  assert.deepEqual(palette.json[0].emojis, [
    { shortcode: 'Wave', url: 'https://bob.test/W.png' },
    { shortcode: 'party_parrot', url: 'https://img.test/pp2.gif' },
    { shortcode: 'wave', url: 'https://bob.test/w.png' },
  ]);
  const workspace = await runAs(bob, ['emoji', 'export', '--scope', 'workspace']);
  assert.deepEqual(workspace.json[0], palette.json[0]);

  const gone = await run(['emoji', 'rm', '--shortcode', 'PARTY_PARROT']);
  assert.equal(gone.status, 0, gone.stderr);
  assert.deepEqual(emojiTags(sets(relay).at(-1)), [['wave', 'https://img.test/w.png']]);
  const before = relay.requests('/events').length;
  const absent = await run(['emoji', 'rm', '--shortcode', 'nothing']);
  assert.equal(absent.stdout, '{"accepted":true,"message":"not present"}\n');
  assert.equal(relay.requests('/events').length, before);
  assert.equal((await run(['emoji', 'rm', '--shortcode', 'wave'])).status, 0);
  assert.deepEqual(sets(relay).at(-1).tags, [['d', D]]);
  assert.equal((await run(['emoji', 'export'])).stdout, '{"emojis":[]}\n');
});

test('emoji edits the newest own revision, whatever order the relay returns them in', async (t) => {
  for (const order of ['oldest-first', 'newest-first']) {
    const { relay, me, run } = await setup(t);
    const bob = newIdentity();
    const t0 = now() - 100;
    // A relay that keeps both revisions and serves them in either order, past the query's limit.
    relay.plant([
      setEvent(me, [['old', 'https://img.test/old.png']], t0),
      setEvent(me, [['old', 'https://img.test/old.png'], ['newer', 'https://img.test/n.png']], t0 + 10),
    ]);
    relay.seed(setEvent(bob, [['bobs', 'https://bob.test/b.png']], t0 + 20));
    relay.emojiVersions(order);
    const r = await run(['emoji', 'set', '--shortcode', 'added', '--url', 'https://img.test/a.png']);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(emojiTags(sets(relay)[0]), [
      ['old', 'https://img.test/old.png'], ['newer', 'https://img.test/n.png'], ['added', 'https://img.test/a.png'],
    ], order);
  }
});

test('emoji writes are dated after the stored head; a superseded write is a conflict', async (t) => {
  const { relay, me, run } = await setup(t);
  const ahead = now() + 120;
  relay.seed(setEvent(me, [['keep', 'https://img.test/k.png']], ahead));
  const r = await run(['emoji', 'set', '--shortcode', 'new', '--url', 'https://img.test/n.png']);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = sets(relay);
  assert.equal(ev.created_at, ahead + 1);
  assert.deepEqual(relay.events().filter((e) => e.kind === 30030).map((e) => e.id), [ev.id], 'the new revision is the one kept');

  // Someone else's client stored a newer revision between our read and our write.
  relay.script('/events', { accepted: true, message: 'duplicate: have newer event' });
  const lost = await run(['emoji', 'set', '--shortcode', 'other', '--url', 'https://img.test/o.png']);
  assert.equal(lost.status, 5);
  assert.equal(lost.stdout, '');
  assert.equal(lost.error.error, 'conflict');

  // A duplicate that our own earlier attempt explains is success.
  relay.script('/events', [{ status: 502, process: true }, 'pass']);
  const retried = await run(['emoji', 'set', '--shortcode', 'third', '--url', 'https://img.test/3.png']);
  assert.equal(retried.status, 0, retried.stderr);
  assert.match(retried.json[0].message, /^duplicate/);

  relay.script('/events', { accepted: false, message: 'blocked: emoji sets are read-only' });
  const refused = await run(['emoji', 'rm', '--shortcode', 'keep']);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(refused.error.message, 'relay rejected event: blocked: emoji sets are read-only');
});

test('emoji shortcodes stored in another form are replaced and removed', async (t) => {
  const { relay, me, run } = await setup(t);
  relay.seed(setEvent(me, [['Party', 'https://img.test/P.png'], ['keep', 'https://img.test/k.png']], now() - 5));
  const set = await run(['emoji', 'set', '--shortcode', 'party', '--url', 'https://img.test/p.png']);
  assert.equal(set.status, 0, set.stderr);
  assert.deepEqual(emojiTags(sets(relay)[0]), [['keep', 'https://img.test/k.png'], ['party', 'https://img.test/p.png']]);

  relay.seed(setEvent(me, [['Party', 'https://img.test/P.png']], now() + 5));
  const rm = await run(['emoji', 'rm', '--shortcode', 'party']);
  assert.equal(rm.status, 0, rm.stderr);
  assert.deepEqual(sets(relay)[1].tags, [['d', D]]);

  relay.seed(setEvent(me, [['Wave', 'https://img.test/W.png']], now() + 20));
  const merged = await run(['emoji', 'import', '--dry-run'], '{"emojis":[{"shortcode":"wave","url":"https://x.test/w.png"},{"shortcode":"new","url":"https://x.test/n.png"}]}');
  assert.equal(merged.status, 0, merged.stderr);
  assert.equal(merged.stdout, '{"emojis":[{"shortcode":"Wave","url":"https://img.test/W.png"},{"shortcode":"new","url":"https://x.test/n.png"}]}\n');
  assert.equal(merged.stderr, '(dry run — not published)\n');
});

test('emoji import and export with files: bounded input, whole files', async (t) => {
  const { relay, me, run } = await setup(t);
  const dir = tempDir(t);
  const doc = join(dir, 'in.json');
  writeFileSync(doc, JSON.stringify({ extra: 1, emojis: [
    { shortcode: 'a', url: 'https://img.test/a.png', more: true }, { shortcode: 'A', url: 'https://img.test/A.png' },
    { shortcode: ':b:', url: 'https://img.test/b.png' },
  ] }));
  relay.seed(setEvent(me, [['a', 'https://img.test/stored.png'], ['z', 'https://img.test/z.png']], now() - 5));
  const merged = await run(['emoji', 'import', '--file', doc]);
  assert.equal(merged.status, 0, merged.stderr);
  assert.deepEqual(emojiTags(sets(relay)[0]), [['a', 'https://img.test/stored.png'], ['z', 'https://img.test/z.png'], ['b', 'https://img.test/b.png']]);
  const replaced = await run(['emoji', 'import', '--replace'], readFileSync(doc));
  assert.equal(replaced.status, 0, replaced.stderr);
  const last = sets(relay)[1];
  assert.deepEqual(emojiTags(last), [['a', 'https://img.test/a.png'], ['b', 'https://img.test/b.png']]);
  assert.ok(last.created_at > sets(relay)[0].created_at, 'a replacing import is dated after the stored set too');

  const out = join(dir, 'out.json');
  writeFileSync(out, 'old contents');
  const exported = await run(['emoji', 'export', '--file', out]);
  assert.equal(exported.status, 0, exported.stderr);
  assert.equal(exported.stdout, '');
  assert.equal(readFileSync(out, 'utf8'), '{"emojis":[{"shortcode":"a","url":"https://img.test/a.png"},{"shortcode":"b","url":"https://img.test/b.png"}]}');
  mkdirSync(join(dir, 'folder'));
  const blocked = await run(['emoji', 'export', '--file', join(dir, 'folder')]);
  assert.equal(blocked.status, 4);
  assert.match(blocked.error.message, /^failed to write file '.*folder': /);
  assert.deepEqual(readdirSync(dir).sort(), ['folder', 'in.json', 'out.json'], 'no temporary file left behind');

  const before = relay.log.length;
  const big = join(dir, 'big.json');
  writeFileSync(big, Buffer.alloc(10_000_001, 0x20));
  const cases = [
    [['import', '--file', big], 'input too large: 10000001 bytes (max 10000000)', 1],
    [['import'], 'input too large: 10000001 bytes (max 10000000)', 1, Buffer.alloc(10_000_001, 0x20)],
    [['import', '--file', '/dev/zero'], /^failed to read file '\/dev\/zero': /, 4],
    [['import', '--file', join(dir, 'nope.json')], /^failed to read file '.*nope\.json': /, 4],
    [['import', '--file', '-'], /^failed to read file '-': /, 4],
    [['import'], 'no input: provide --file or pipe JSON to stdin', 1, ''],
    [['import'], /^invalid JSON: /, 1, '{"emojis":'],
    [['import'], 'input must be a JSON object with an "emojis" array', 1, '[]'],
    [['import'], 'input must be a JSON object with an "emojis" array', 1, '{"emojis":{}}'],
    [['import'], 'emojis[0]: missing "shortcode" field', 1, '{"emojis":["x"]}'],
    [['import'], 'emojis[1]: missing "url" field', 1, '{"emojis":[{"shortcode":"a","url":"u"},{"shortcode":"b"}]}'],
    [['import'], /^emojis\[0\]: invalid shortcode: invalid input: /, 1, '{"emojis":[{"shortcode":"a b","url":"u"}]}'],
    [['set', '--shortcode', 'bad code', '--url', 'https://x'], /^invalid shortcode: invalid input: /, 4],
    [['rm', '--shortcode', '::'], /^invalid shortcode: /, 4],
    [['export', '--scope', 'everyone'], /everyone/, 1],
  ];
  for (const [args, message, code, input] of cases) {
    const r = await run(['emoji', ...args], input);
    assert.equal(r.status, code, `${args.join(' ')}: ${r.stderr}`);
    assert.equal(r.stdout, '');
    if (typeof message === 'string') assert.equal(r.error.message, message);
    else assert.match(r.error.message, message);
  }
  assert.equal(relay.log.length, before, 'nothing was sent');

  const badUrl = await run(['emoji', 'set', '--shortcode', 'x', '--url', 'ftp://img.test/x.png']);
  assert.equal(badUrl.status, 4);
  assert.match(badUrl.error.message, /^build_custom_emoji_set failed: /);
  assert.equal(relay.requests('/events').length, 2, 'nothing published');
});
