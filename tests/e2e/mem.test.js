// `sorn mem` against the stand-in relay: records checked with nostr-tools (signature, tags, NIP-44 body
// decrypted with the owner's key, the d tag recomputed independently), heads, patches and the faults.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity, makeAuthTag, sha256Hex } from './helpers.js';
import { conversationKey, dTag, makeRecord, readRecord, MEMORY_KIND } from './memory.js';

const OFF_CURVE = `${'0'.repeat(63)}5`;
const now = () => Math.floor(Date.now() / 1000);

async function setup(t) {
  const relay = await withRelay(t);
  const agent = newIdentity();
  const owner = newIdentity();
  const asAgent = (args, input, extra = {}) =>
    runSorn(['mem', ...args], { env: sornEnv(relay, agent, extra), input });
  const run = (args, input) => asAgent([...args, '--owner', owner.pk], input);
  const asOwner = (args, input) => runSorn(['mem', ...args], { env: sornEnv(relay, owner), input });
  const key = conversationKey(agent.sk, owner.pk);
  const record = (slug, value, at, opts = {}) => makeRecord(agent.sk, owner.pk, slug, value, at, { convKey: key, ...opts });
  return { relay, agent, owner, run, asAgent, asOwner, key, record };
}

function lastWrite(relay) {
  return relay.requests('/events').at(-1).json;
}

test('set writes a record the owner can read: tags, signature, body, d tag', async (t) => {
  const { relay, agent, owner, run, key } = await setup(t);
  const r = await run(['set', 'notes', 'remember the milk']);
  assert.equal(r.status, 0, r.stderr);
  const ev = lastWrite(relay);
  assert.ok(verifyEvent(ev));
  assert.equal(ev.kind, MEMORY_KIND);
  assert.equal(ev.pubkey, agent.pk);
  assert.deepEqual(ev.tags, [['d', dTag(key, 'mem/notes')], ['p', owner.pk]], 'no auth tag, d then p');
  assert.deepEqual(readRecord(ev, owner.sk), { slug: 'mem/notes', value: 'remember the milk' });
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, `wrote mem/notes (event ${ev.id}, created_at ${ev.created_at})\n`);

  const got = await run(['get', 'mem/notes']);
  assert.equal(got.status, 0, got.stderr);
  assert.equal(got.stdout, 'remember the milk', 'no line feed added');
  const hash = await run(['hash', 'notes']);
  assert.equal(hash.stdout, `${sha256Hex('remember the milk')}\n`);
  const q = relay.requests('/query').at(-1).json;
  assert.deepEqual(q, [{ '#d': [dTag(key, 'mem/notes')], '#p': [owner.pk], authors: [agent.pk], kinds: [30174], limit: 16 }]);
});

test('the owner comes from the attestation; the owner side reads with --agent', async (t) => {
  const { relay, agent, owner, asAgent, asOwner } = await setup(t);
  const authTag = makeAuthTag(owner.sk, agent.pk);
  const w = await asAgent(['set', 'core', 'I am the agent'], undefined, { authTag });
  assert.equal(w.status, 0, w.stderr);
  const ev = lastWrite(relay);
  assert.ok(!ev.tags.some((tg) => tg[0] === 'auth'), 'records never carry the attestation');
  assert.deepEqual(readRecord(ev, owner.sk), { slug: 'core', profile: 'I am the agent' });
  assert.equal((await asAgent(['set', 'x', 'y'], undefined, { authTag })).status, 0);

  const got = await asOwner(['get', 'core', '--agent', agent.pk.toUpperCase()]);
  assert.equal(got.status, 0, got.stderr);
  assert.equal(got.stdout, 'I am the agent');
  assert.equal(relay.requests('/query').at(-1).json[0].authors[0], agent.pk, 'canonical key in the filter');
  const ls = await asOwner(['ls', '--agent', agent.pk, '--json']);
  assert.equal(ls.status, 0, ls.stderr);
  assert.deepEqual(JSON.parse(ls.stdout).map((r) => r.slug), ['mem/x']);

  const missing = await asAgent(['get', 'core']);
  assert.equal(missing.status, 1);
  assert.match(missing.error.message, /^owner pubkey required/);
});

test('ls: sorted rows, core and tombstones left out, JSON and the empty note', async (t) => {
  const { relay, run, record } = await setup(t);
  const empty = await run(['ls']);
  assert.equal(empty.status, 0);
  assert.equal(empty.stdout, '');
  assert.equal(empty.stderr, '(no memories besides core)\n');
  assert.equal((await run(['ls', '--json'])).stdout, '[]\n');

  const t0 = now() - 100;
  const b = record('mem/b', 'b', t0);
  const a = record('mem/a', 'a', t0 + 1);
  relay.seed([b, a, record('core', 'p', t0), record('mem/gone', 'was', t0)]);
  relay.seed(record('mem/gone', null, t0 + 5));
  const lines = await run(['ls']);
  assert.equal(lines.status, 0, lines.stderr);
  assert.equal(lines.stdout, `mem/a\t${t0 + 1}\t${a.id}\nmem/b\t${t0}\t${b.id}\n`);
  const json = await run(['ls', '--json']);
  assert.equal(json.stdout, `[{"slug":"mem/a","event_id":"${a.id}","created_at":${t0 + 1}},{"slug":"mem/b","event_id":"${b.id}","created_at":${t0}}]\n`);
});

test('ls sends one request of 5,000; a full reply is followed by older ones, and a stuck relay is noted', async (t) => {
  const { relay, agent, owner, run, record } = await setup(t);
  // Written in one second: a cursor of "until" alone could not page through them.
  const t0 = now() - 100;
  const many = [];
  for (let i = 0; i < 5001; i++) many.push(record(`mem/m${String(i).padStart(4, '0')}`, 'v', t0));
  relay.seed(many.slice(0, 1200));
  const some = await run(['ls', '--json']);
  assert.equal(some.status, 0, some.stderr);
  assert.equal(JSON.parse(some.stdout).length, 1200);
  assert.equal(some.stderr, '');
  const [one] = relay.requests('/query');
  assert.equal(relay.requests('/query').length, 1, 'one request');
  assert.equal(one.text, JSON.stringify([{ '#p': [owner.pk], authors: [agent.pk], kinds: [MEMORY_KIND], limit: 5000 }]));

  relay.seed(many.slice(1200));
  const before = relay.requests('/query').length;
  const all = await run(['ls']);
  assert.equal(all.status, 0, all.stderr);
  assert.equal(all.stdout.split('\n').filter(Boolean).length, 5001);
  assert.equal(all.stderr, '');
  const pages = relay.requests('/query').slice(before).map((r) => r.json[0]);
  assert.equal(pages.length, 2);
  assert.equal(pages[1].limit, 5000);
  assert.equal(pages[1].until, t0);
  assert.match(pages[1].before_id, /^[0-9a-f]{64}$/);

  // A relay that ignores the cursor hands over the same 5,000 again: listed, with a note, exit 0.
  relay.memIgnoreCursor();
  const stuck = await run(['ls', '--json']);
  assert.equal(stuck.status, 0, stuck.stderr);
  assert.equal(JSON.parse(stuck.stdout).length, 5000);
  assert.equal(stuck.stderr, 'note: the relay did not hand over every memory record (10000 read); some memories may be missing or shown with an older version\n');
});

test('ls: a reply that is not JSON or not an array ends with the relay-reply error', async (t) => {
  const { relay, run } = await setup(t);
  for (const [body, message] of [
    ['{"events":[]}', 'relay response is not an array'],
    ['[{"id":', /^relay returned invalid JSON: /],
    ['not json', /^relay returned invalid JSON: /],
  ]) {
    relay.script('/query', [{ status: 200, body }]);
    const r = await run(['ls']);
    assert.equal(r.status, 4, r.stderr);
    assert.equal(r.stdout, '');
    if (typeof message === 'string') assert.equal(r.error.message, message);
    else assert.match(r.error.message, message);
  }
});

test('heads: forged and re-addressed records are ignored, ties go to the smallest id in any order', async (t) => {
  const { relay, agent, run, record } = await setup(t);
  const t0 = now() - 100;
  const old = record('mem/a', 'old', t0);
  const forged = { ...record('mem/a', 'forged', t0 + 10) };
  forged.sig = forged.sig.replace(/^./, (c) => (c === '0' ? '1' : '0'));
  const moved = record('mem/b', 'from b', t0 + 20, { dSlug: 'mem/a' });
  const stranger = newIdentity();
  const foreign = makeRecord(agent.sk, stranger.pk, 'mem/a', 'foreign', t0 + 30);
  foreign.tags = [foreign.tags[0], ['p', relay.pubkey]];
  // A relay that keeps every version of the address (a real one would keep only the newest, foreign):
  // the client must pass over the copies it cannot trust and take the valid head.
  relay.plant([old, forged, moved, foreign]);
  for (const reversed of [false, true]) {
    relay.memReverseReplies(reversed);
    const got = await run(['get', 'a']);
    assert.equal(got.status, 0, got.stderr);
    assert.equal(got.stdout, 'old');
  }

  const x = record('mem/t', 'one', t0);
  const y = record('mem/t', 'two', t0);
  // Both versions of one second served, as only a relay that keeps superseded versions would.
  relay.plant([x, y]);
  const want = x.id < y.id ? 'one' : 'two';
  for (const reversed of [false, true]) {
    relay.memReverseReplies(reversed);
    assert.equal((await run(['get', 't'])).stdout, want);
  }
});

test('rm tombstones; get, hash and patch report it; rm of core sends nothing', async (t) => {
  const { relay, owner, run } = await setup(t);
  assert.equal((await run(['set', 'n', 'v'])).status, 0);
  const rm = await run(['rm', 'n']);
  assert.equal(rm.status, 0, rm.stderr);
  const ev = lastWrite(relay);
  assert.deepEqual(readRecord(ev, owner.sk), { slug: 'mem/n', value: null });
  assert.equal(rm.stderr, `tombstoned mem/n (event ${ev.id}, created_at ${ev.created_at})\n`);
  for (const args of [['get', 'n'], ['hash', 'n'], ['patch', 'n', '--no-base-hash']]) {
    const r = await run(args, '@@ -1 +1 @@\n-v\n+w\n');
    assert.equal(r.status, 1, args.join(' '));
    assert.deepEqual(r.error, { error: 'not_found', message: 'tombstoned: mem/n', retryable: false });
  }
  const never = await run(['rm', 'never']);
  assert.equal(never.status, 0, 'a slug never written is tombstoned all the same');

  const before = relay.log.length;
  const core = await run(['rm', 'core']);
  assert.equal(core.status, 1);
  assert.equal(core.error.message, "core cannot be tombstoned; overwrite it with `sorn mem set core ''` instead");
  assert.equal(relay.log.length, before);
});

test('set from standard input: empty, exact limit, over it, a cut inside a character', async (t) => {
  const { relay, owner, run } = await setup(t);
  const empty = await run(['set', 'n', '-'], '');
  assert.equal(empty.status, 1);
  assert.match(empty.error.message, /^refusing to write empty value from stdin/);
  assert.equal((await run(['set', 'n', '-', '--allow-empty'], '')).status, 0);
  assert.equal(readRecord(lastWrite(relay), owner.sk).value, '');
  assert.equal((await run(['set', 'n', ''])).status, 0, 'an empty typed value needs no flag');
  assert.equal((await run(['set', 'n', '-'], '-')).status, 0);
  assert.equal(readRecord(lastWrite(relay), owner.sk).value, '-');

  const writes = relay.requests('/events').length;
  const sizeError = { error: 'user_error', message: 'stdin value exceeds 65535-byte NIP-44 plaintext limit', retryable: false };
  for (const input of ['a'.repeat(65536), `${'a'.repeat(65535)}é`, `${'a'.repeat(65534)}€`, 'b'.repeat(200_000)]) {
    const r = await run(['set', 'n', '-'], input);
    assert.equal(r.status, 1, `${input.length} characters`);
    assert.deepEqual(r.error, sizeError);
  }
  const built = await run(['set', 'n', '-'], 'a'.repeat(65535));
  assert.equal(built.status, 4, 'passes the stdin check, then the record builder refuses');
  assert.match(built.error.message, /^build event failed: body exceeds 65535-byte plaintext limit/);
  assert.equal(relay.requests('/events').length, writes);
});

test('writes are dated after the head; a dominated write is a conflict; a refused one exits 4', async (t) => {
  const { relay, run, record } = await setup(t);
  const ahead = now() + 1000;
  relay.seed(record('mem/n', 'future', ahead));
  const r = await run(['set', 'n', 'next']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(lastWrite(relay).created_at, ahead + 1);

  relay.script('/events', [{ duplicate: true, message: 'duplicate: have newer event' }]);
  const dup = await run(['set', 'n', 'again']);
  assert.equal(dup.status, 5);
  assert.deepEqual(dup.error, { error: 'conflict', message: 'conflict: relay reported event as duplicate / dominated by a newer head', retryable: false });

  relay.script('/events', [{ accepted: false, message: 'blocked: no' }]);
  const refused = await run(['set', 'n', 'again']);
  assert.equal(refused.status, 4);
  assert.equal(refused.error.message, 'relay rejected event: blocked: no');
  assert.equal(refused.stderr.split('\n').filter(Boolean).length, 1, 'no write note');
});

test('a stored write whose reply was lost is success when the retry meets our own duplicate', async (t) => {
  const { relay, owner, run } = await setup(t);
  relay.script('/events', [{ process: true, status: 504 }, 'pass']);
  const r = await run(['set', 'n', 'stored once']);
  assert.equal(r.status, 0, r.stderr);
  const posts = relay.requests('/events');
  assert.equal(posts.length, 2);
  assert.equal(posts[0].json.id, posts[1].json.id, 'the same signed record both times');
  assert.equal(relay.events().filter((e) => e.kind === MEMORY_KIND).length, 1);
  assert.equal(readRecord(relay.events()[0], owner.sk).value, 'stored once');
});

test('key options: off-curve and malformed keys are usage errors before any request', async (t) => {
  const { relay, agent, run, asAgent, asOwner } = await setup(t);
  const cases = [
    [asAgent, ['set', 'n', 'v', '--owner', OFF_CURVE], /^--owner is not a valid public key/],
    [asAgent, ['patch', 'n', '--no-base-hash', '--owner', OFF_CURVE], /^--owner is not a valid public key/],
    [asOwner, ['get', 'n', '--agent', OFF_CURVE], /^--agent is not a valid public key/],
    [asOwner, ['ls', '--agent', 'zz'], /^--agent must be a 64-hex pubkey: /],
    [run, ['ls', '--agent', agent.pk], /^--owner and --agent are mutually exclusive/],
    [asAgent, ['ls', '--agent', agent.pk], /^--agent must differ from the CLI identity/],
    [run, ['get', 'Bad'], /^invalid slug: segment 1 \("Bad"\): first byte must be \[a-z0-9\]$/],
  ];
  for (const [fn, args, re] of cases) {
    const r = await fn(args, '@@ -1 +1 @@\n-a\n+b\n');
    assert.equal(r.status, 1, args.join(' '));
    assert.match(r.error.message, re);
  }
  assert.equal(relay.log.length, 0);
});

test('patch: base hash, dry run, upper-case hash, conflict, no-newline marker', async (t) => {
  const { relay, owner, run } = await setup(t);
  await run(['set', 'doc', 'a\nb\nc\n']);
  const h = (await run(['hash', 'doc'])).stdout.trim();
  const diff = '--- a\n+++ b\n@@ -2 +2 @@\n-b\n+B\n';
  const writes = relay.requests('/events').length;

  const dry = await run(['patch', 'doc', '--base-hash', h, '--dry-run'], diff);
  assert.equal(dry.status, 0, dry.stderr);
  assert.equal(dry.stderr, `${diff.trimEnd()}\n\n(dry run — slug \`mem/doc\` not modified; would write sha256 ${sha256Hex('a\nB\nc\n')})\n`);
  assert.equal(relay.requests('/events').length, writes);

  const ok = await run(['patch', 'doc', '--base-hash', h.toUpperCase()], diff);
  assert.equal(ok.status, 0, ok.stderr);
  const ev = lastWrite(relay);
  assert.equal(readRecord(ev, owner.sk).value, 'a\nB\nc\n');
  assert.match(ok.stderr, new RegExp(`wrote mem/doc \\(event ${ev.id}, created_at ${ev.created_at}, sha256 ${sha256Hex('a\nB\nc\n')}\\)\\n$`));

  const stale = await run(['patch', 'doc', '--base-hash', h.toUpperCase()], diff);
  assert.equal(stale.status, 5);
  assert.equal(stale.error.message, `conflict: slug \`mem/doc\` has changed since patch was generated (expected sha256 ${h.toUpperCase()}, got ${sha256Hex('a\nB\nc\n')}). Re-fetch and regenerate the patch.`);
  assert.equal(stale.stderr.split('\n').filter(Boolean).length, 1, 'no echo for a refused patch');

  await run(['set', 'tail', 'x\ny']);
  const marker = await run(['patch', 'tail', '--no-base-hash'], '@@ -2 +2 @@\n-y\n\\ No newline at end of file\n+z\n\\ No newline at end of file\n');
  assert.equal(marker.status, 0, marker.stderr);
  assert.equal(readRecord(lastWrite(relay), owner.sk).value, 'x\nz');

  const usage = [
    [['patch', 'doc'], diff, /^missing --base-hash <hex>/],
    [['patch', 'doc', '--base-hash', h, '--no-base-hash'], diff, /mutually exclusive/],
    [['patch', 'doc', '--base-hash', 'abc'], diff, /^--base-hash must be a 64-character hex sha256 digest$/],
    [['patch', 'doc', '--no-base-hash'], '', /^refusing to apply empty patch from stdin/],
    [['patch', 'doc', '--no-base-hash'], `${diff}--- c\n+++ d\n`, /^multi-file patch not supported \(found 2/],
    [['patch', 'doc', '--no-base-hash'], '@@ -1 +1 @@\n-b\n+B\n', /^patch did not apply cleanly to slug `mem\/doc`: hunk #1 preimage mismatch at line 1/],
  ];
  for (const [args, input, re] of usage) {
    const r = await run(args, input);
    assert.equal(r.status, 1, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.error.message, re);
  }
});

test('patch: a line outside every hunk refuses the whole patch; a mail signature is ignored', async (t) => {
  const { relay, owner, run } = await setup(t);
  const value = Array.from({ length: 8 }, (_, i) => `l${i + 1}\n`).join('');
  await run(['set', 'doc', value]);
  const writes = relay.requests('/events').length;
  const first = '@@ -1 +1 @@\n-l1\n+L1\n';
  const last = '@@ -7 +7 @@\n-l7\n+L7\n';
  const refused = [
    ['a mistyped header', `${first}@ -4,1 +4,1 @@\n-l4\n+L4\n${last}`, /at byte 20: unable to parse hunk header/],
    ['a mistyped last header', `${first}@ -7,1 +7,1 @@\n-l7\n+L7\n`, /at byte 20: unable to parse hunk header/],
    ['text between hunks', `${first}see below\n${last}`, /at byte 20: unexpected line in hunk body/],
    ['text after the last hunk', `${first}${last}thanks\n`, /at byte 40: unexpected line in hunk body/],
    ['a hunk after the signature', `${first}-- \n2.40.0\n${last}`, /orphaned hunk header after trailing content/],
  ];
  for (const [name, patch, re] of refused) {
    const r = await run(['patch', 'doc', '--no-base-hash'], patch);
    assert.equal(r.status, 1, `${name}: ${r.stderr}`);
    assert.match(r.error.message, /^malformed unified diff: error parsing patch/, name);
    assert.match(r.error.message, re, name);
    assert.equal(r.stderr.split('\n').filter(Boolean).length, 1, `${name}: one error line, no echo`);
  }
  assert.equal(relay.requests('/events').length, writes, 'nothing sent for a refused patch');

  // What `git format-patch` writes after the diff: the signature and the version line.
  const mailed = await run(['patch', 'doc', '--no-base-hash'], `From 1 Mon Sep 17 00:00:00 2001\nSubject: x\n---\n${first}${last}-- \n2.40.0\n\n`);
  assert.equal(mailed.status, 0, mailed.stderr);
  assert.equal(readRecord(lastWrite(relay), owner.sk).value, value.replace('l1\n', 'L1\n').replace('l7\n', 'L7\n'));
});

test('patch: a "-- " line with no signature after it is a deleted line, and the patch is refused', async (t) => {
  const { relay, owner, run } = await setup(t);
  await run(['set', 'doc', 'a\n- \n']);
  const writes = relay.requests('/events').length;
  // The header counts one line; "-- " deletes a second one, the line "- ".
  const head = '@@ -1,1 +0,0 @@\n-a\n';
  const refused = [
    ['at the end', `${head}-- \n`],
    ['with a blank line after', `${head}-- \n\n`],
    ['in CRLF', `${head}-- \r\n`],
    ['with a deletion after', `${head}-- \n-b\n`],
    ['with a hunk after', `${head}-- \n@@ -3 +2 @@\n-b\n+c\n`],
  ];
  for (const [name, patch] of refused) {
    for (const extra of [[], ['--dry-run']]) {
      const r = await run(['patch', 'doc', '--no-base-hash', ...extra], patch);
      assert.equal(r.status, 1, `${name}: ${r.stderr}`);
      assert.equal(r.error.message, 'malformed unified diff: error parsing patch at byte 19: expected end of hunk', name);
      assert.equal(r.stderr.split('\n').filter(Boolean).length, 1, `${name}: one error line, no echo`);
    }
  }
  assert.equal(relay.requests('/events').length, writes, 'nothing sent for a refused patch');
  assert.equal((await run(['get', 'doc'])).stdout, 'a\n- \n');

  // With the signature `git format-patch` writes, the same lines end the patch: one line deleted.
  const mailed = await run(['patch', 'doc', '--no-base-hash'], `${head}-- \n2.40.0\n\n`);
  assert.equal(mailed.status, 0, mailed.stderr);
  assert.equal(readRecord(lastWrite(relay), owner.sk).value, '- \n');
});

test('patch input bounds: never a prefix of stdin, --patch-file bounded, /dev/zero refused', async (t) => {
  const { relay, owner, run } = await setup(t);
  await run(['set', 'doc', 'a\nb\n']);
  const writes = relay.requests('/events').length;
  // A cut between two hunks would still parse: the first hunk must not be applied alone.
  let long = '@@ -1 +1 @@\n-a\n+A\n@@ -2 +2 @@\n-b\n';
  long += `+${'B'.repeat(70_000)}\n`;
  const cut = await run(['patch', 'doc', '--no-base-hash'], long);
  assert.equal(cut.status, 1);
  assert.match(cut.error.message, /^patch on stdin exceeds 65536 bytes .*--patch-file/);
  assert.equal(relay.requests('/events').length, writes);

  const zero = await run(['patch', 'doc', '--no-base-hash', '--patch-file', '/dev/zero']);
  assert.equal(zero.status, 1);
  assert.match(zero.error.message, /^failed to read --patch-file \/dev\/zero: /);
  const dir = mkdtempSync(join(tmpdir(), 'sorn-mem-'));
  const big = join(dir, 'big.diff');
  writeFileSync(big, `@@ -1 +1 @@\n-a\n+${'x'.repeat(9 << 20)}\n`);
  const over = await run(['patch', 'doc', '--no-base-hash', '--patch-file', big]);
  assert.equal(over.status, 1);
  assert.match(over.error.message, /^failed to read --patch-file .*big\.diff: larger than the 8388608-byte limit/);
  assert.equal(relay.requests('/events').length, writes);

  // From a file, a patch far above the stdin bound applies when its result fits a record.
  const file = join(dir, 'ok.diff');
  const text = `--- a\n+++ b\n@@ -1,2 +1,2 @@\n-a\n-b\n+x\n+y\n-- \n${'trailer line\n'.repeat(8000)}`;
  writeFileSync(file, text);
  const fromFile = await run(['patch', 'doc', '--no-base-hash', '--patch-file', file, '--dry-run']);
  assert.equal(fromFile.status, 0, fromFile.stderr.slice(-300));
  const missing = await run(['patch', 'doc', '--no-base-hash', '--patch-file', join(dir, 'nope')]);
  assert.equal(missing.status, 1);
  assert.match(missing.error.message, /^failed to read --patch-file .*nope: No such file or directory/);
  assert.equal(readRecord(relay.events().find((e) => e.kind === MEMORY_KIND), owner.sk).value, 'a\nb\n');
});
