// A query reply that cannot be read is never an empty success, and one element never spoils the rest.
// First every read command against a reply that is not JSON, is cut short or is JSON of another kind: each
// ends with its parse error (exit 4) and prints nothing. Then one row per kind of reader, with elements
// that read as JSON but not as a well-typed event, and events only JSON.parse reads, beside sound ones: a
// list printed from the reply, a reply printed as sent, and a listing of notes. (The picks and lookups are
// in checks.test.js, the reads before a write in stored_versions.test.js.)
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {finalizeEvent} from 'nostr-tools/pure';

import {newIdentity, runSorn, sornEnv, withRelay} from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const WF = '11111111-2222-4333-8444-555555555555';
const HEX = 'a'.repeat(64);
const now = () => Math.floor(Date.now() / 1000);

const QUERY = /^failed to parse query response: /;
const TYPED = /^failed to parse relay response: /;

// [command line, the error it names for such a reply]
const reads = [
  [['messages', 'get', '--channel', CH], QUERY],
  [['messages', 'search', '--query', 'x'], QUERY],
  [['messages', 'thread', '--channel', CH, '--event', HEX], QUERY],
  [['feed', 'get'], QUERY],
  [['reactions', 'get', '--event', HEX], /^(failed to parse reactions query: |reactions query response is not an array$)/],
  [['dms', 'list'], QUERY],
  [['canvas', 'get', '--channel', CH], QUERY],
  [['workflows', 'get', '--workflow', WF], QUERY],
  [['workflows', 'list', '--channel', CH], QUERY],
  [['workflows', 'runs', '--workflow', WF], QUERY],
  [['channels', 'get', '--channel', CH], QUERY],
  [['channels', 'members', '--channel', CH], QUERY],
  [['channels', 'list'], QUERY],
  [['channels', 'search', '--query', 'x'], QUERY],
  [['users', 'get', '--pubkey', HEX], /^failed to parse response: /],
  [['users', 'get', '--name', 'x'], /^failed to parse response: /],
  [['users', 'get', '--name', 'x', '--owner', 'me'], QUERY],
  [['users', 'presence', '--pubkeys', HEX], QUERY],
  // huddle names the reader's message alone.
  [['huddle', 'status', '--channel', CH], /( at line \d+ column \d+|^invalid type: expected a JSON array of events)$/],
  [['emoji', 'list'], /^failed to parse emoji set query: /],
  [['social', 'notes', '--pubkey', HEX], QUERY],
  [['social', 'event', '--event', HEX], QUERY],
  [['social', 'contacts', '--pubkey', HEX], QUERY],
  [['social', 'list', '--pubkey', HEX, '--kind', '10000'], QUERY],
  [['issues', 'list', '--repo-owner', HEX, '--repo-id', 'r'], QUERY],
  [['issues', 'get', '--event', HEX], QUERY],
  [['patches', 'list', '--repo-owner', HEX, '--repo-id', 'r'], QUERY],
  [['pr', 'get', '--event', HEX], QUERY],
  [['repos', 'get', '--id', 'r'], QUERY],
  [['repos', 'list'], QUERY],
  [['repos', 'protect', 'list', '--id', 'r'], TYPED],
  [['projects', 'list'], QUERY],
  [['projects', 'get', 'p'], TYPED],
  [['notes', 'ls'], TYPED],
  [['notes', 'get', '--naddr', `30023:${HEX}:n`], TYPED],
  [['mem', 'ls', '--owner', HEX], /^(relay returned invalid JSON: |relay response is not an array$)/],
  [['mem', 'get', 'mem/x', '--owner', HEX], /^(relay returned invalid JSON: |relay response is not an array$)/],
];

const unreadable = ['<html><body>502 Bad Gateway</body></html>', '[{"id":', '{"events":[]}'];

test('every read ends with its parse error on a reply that cannot be read, and prints nothing', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  for (const [i, [args, message]] of reads.entries()) {
    // Each command meets one of the three forms, in turn.
    const body = unreadable[i % unreadable.length];
    relay.script('/query', [{status: 200, body}]);
    const r = await runSorn(args, {env: sornEnv(relay, me)});
    const what = `${args.join(' ')} <- ${body}`;
    assert.equal(r.status, 4, `${what}: ${r.stderr}`);
    assert.equal(r.stdout, '', what);
    assert.equal(r.error?.error, 'error', what);
    assert.match(r.error.message, message, what);
    assert.deepEqual(relay.unusedSteps(), {}, `${what}: the reply answered its query`);
  }
});

// Events only JSON.parse reads as they stand, as text: a member no NIP-01 field uses nested 600 deep, and
// tags whose overridden first copy nests 600 deep.
const DEEP = `${'['.repeat(600)}${']'.repeat(600)}`;
const deepened = (ev) => `${JSON.stringify(ev).slice(0, -1)},"x":${DEEP}}`;
const deepFirstTags = (ev) => `{"tags":${DEEP},${JSON.stringify(ev).slice(1)}`;

test('a printed list keeps an unpaired surrogate escape as sent and leaves out, with a note, only what it cannot print', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const author = newIdentity();
  const msg = (content, at, tags = [['h', CH]]) => finalizeEvent({kind: 9, created_at: at, tags, content}, author.sk);
  const first = msg('first', 100);
  const odd = msg('odd \ud800 one', 200);
  const last = msg('last', 300);
  // Tags the row prints whole, nested past the bound: no output can carry them.
  const deepTags = `${JSON.stringify(msg('deep tags', 260)).replace(/"tags":\[\[/, `"tags":[[${DEEP},`)}`;
  // JSON.stringify writes the unpaired surrogate as its escape. A deep value in a member no row prints, or
  // in an overridden copy, spoils nothing.
  const body = `[${JSON.stringify(first)},${JSON.stringify(odd)},${deepened(msg('deep member', 250))},` +
      `${deepFirstTags(msg('deep copy', 255))},${deepTags},${JSON.stringify(last)}]`;
  assert.ok(body.includes('odd \\ud800 one'));
  relay.script('/query', [{status: 200, body}]);
  const r = await runSorn(['--format', 'compact', 'messages', 'get', '--channel', CH], {env: sornEnv(relay, me)});
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.stdout.includes('"odd \\ud800 one"'), r.stdout);
  assert.deepEqual(JSON.parse(r.stdout).map((e) => e.content), ['first', 'odd \ud800 one', 'deep member', 'deep copy', 'last']);
  assert.equal(r.stderr, 'note: left out 1 element(s) of the relay\'s reply nested more than 512 levels deep\n');
  // The full rows carry the last copy of the tags.
  relay.script('/query', [{status: 200, body}]);
  const full = await runSorn(['messages', 'get', '--channel', CH], {env: sornEnv(relay, me)});
  assert.equal(full.status, 0, full.stderr);
  assert.deepEqual(JSON.parse(full.stdout).find((e) => e.content === 'deep copy').tags, [['h', CH]]);
});

test('a row is printed by the number JSON.parse reads, whatever its spelling', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const author = newIdentity();
  const msg = (content, at) => finalizeEvent({kind: 9, created_at: at, tags: [['h', CH]], content}, author.sk);
  const older = msg('older', 1765000000);
  const spelled = JSON.stringify(msg('spelled', 1765001000)).replace('"created_at":1765001000', '"created_at":1765001000.0')
      .replace('"kind":9', '"kind":9e0');
  const fraction = JSON.stringify(msg('fraction', 1765002000)).replace('"created_at":1765002000', '"created_at":1765002000.5');
  relay.script('/query', [{status: 200, body: `[${spelled},${JSON.stringify(older)},${fraction}]`}]);
  const r = await runSorn(['messages', 'get', '--channel', CH], {env: sornEnv(relay, me)});
  assert.equal(r.status, 0, r.stderr);
  // Oldest first: the fraction is no time (0), the spelled one is 1765001000 and kind 9, as JSON.parse reads it.
  assert.deepEqual(JSON.parse(r.stdout).map((e) => [e.content, e.created_at, e.kind]),
                   [['fraction', 0, 9], ['older', 1765000000, 9], ['spelled', 1765001000, 9]]);
  assert.ok(r.stdout.includes('"created_at":1765001000,'), r.stdout);
});

test('users get prints a profile row whose deep values it does not show, and counts one it cannot print', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const [a, b, c] = [newIdentity(), newIdentity(), newIdentity()];
  const profile = (who, content) => finalizeEvent({kind: 0, created_at: now() - 10, tags: [], content}, who.sk);
  // The overridden first copy of x nests too deep; the last copy is printable. Deep tags are no row's.
  const overridden = profile(a, `{"x":${DEEP},"x":1,"name":"n"}`);
  const deepTags = `{"tags":[[${DEEP}]],${JSON.stringify(profile(b, '{"name":"m"}')).slice(1)}`;
  const spoiled = profile(c, `{"about":${DEEP},"name":"o"}`);
  const body = `[${JSON.stringify(overridden)},${deepTags},${JSON.stringify(spoiled)}]`;
  relay.script('/query', [{status: 200, body}]);
  const r = await runSorn(['users', 'get', '--pubkey', a.pk, '--pubkey', b.pk, '--pubkey', c.pk], {env: sornEnv(relay, me)});
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), [{name: 'n', pubkey: a.pk, x: 1}, {name: 'm', pubkey: b.pk}]);
  assert.equal(r.stderr, 'note: left out 1 element(s) of the relay\'s reply nested more than 512 levels deep\n');
  // The compact row shows the name alone: the deep "about" spoils nothing there.
  relay.script('/query', [{status: 200, body}]);
  const compact = await runSorn(['--format', 'compact', 'users', 'get', '--pubkey', a.pk, '--pubkey', b.pk, '--pubkey', c.pk],
                                {env: sornEnv(relay, me)});
  assert.equal(compact.status, 0, compact.stderr);
  assert.deepEqual(JSON.parse(compact.stdout).map((row) => row.display_name), ['n', 'm', 'o']);
  assert.equal(compact.stderr, '');
});

test('a reply printed as sent keeps every element as sent', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const ev = finalizeEvent({kind: 1, created_at: 100, tags: [], content: 'a \ud800 b'}, me.sk);
  const body = `[${JSON.stringify(ev)},${deepened(ev)},{"id":5,"id":"x"}]`;
  relay.script('/query', [{status: 200, body}]);
  const r = await runSorn(['social', 'notes', '--pubkey', me.pk], {env: sornEnv(relay, me)});
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, `${body}\n`);
  assert.equal(r.stderr, '');
});

test('a listing of notes skips and counts what does not read as an event, and reads every event as JSON.parse does', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const other = newIdentity();
  const note = (sk, slug, at, content = 'body') =>
      finalizeEvent({kind: 30023, created_at: at, tags: [['d', slug], ['title', slug]], content}, sk);
  const mine = note(me.sk, 'n', now() - 50);
  const theirs = note(other.sk, 'n', now() - 40);
  const elements = [
    JSON.stringify(mine),
    JSON.stringify({...theirs, sig: theirs.sig.toUpperCase()}),
    JSON.stringify({...note(other.sk, 'm', now() - 30), created_at: now() - 30 + 0.5}),
    // Events as JSON.parse reads them: an unpaired surrogate in the content, a member no field uses.
    JSON.stringify(note(other.sk, 'k', now() - 20, 'x \ud800')),
    deepened(note(other.sk, 'j', now() - 10)),
  ];
  const body = `[${elements.join(',')}]`;
  const line = 'skipped 2 unreadable note(s): not a well-formed event\n';

  relay.script('/query', [{status: 200, body}]);
  const ls = await runSorn(['notes', 'ls', '--author', 'all'], {env: sornEnv(relay, me)});
  assert.equal(ls.status, 0, ls.stderr);
  assert.deepEqual(JSON.parse(ls.stdout).map((n) => [n.pubkey, n.slug]).sort(),
                   [[me.pk, 'n'], [other.pk, 'j'], [other.pk, 'k']].sort());
  assert.equal(ls.stderr, line);

  // The candidates of a name are a listing too: the other author's note does not make "n" ambiguous.
  relay.script('/query', [{status: 200, body}]);
  const got = await runSorn(['notes', 'get', '--name', 'n', '--latest', '--content-only'], {env: sornEnv(relay, me)});
  assert.equal(got.status, 0, got.stderr);
  assert.equal(got.stdout, 'body\n');
  assert.equal(got.stderr, line);

  // The note with the unpaired surrogate is read whole; printed as text, the surrogate is U+FFFD, as a
  // JavaScript client writes it out.
  relay.script('/query', [{status: 200, body}]);
  const k = await runSorn(['notes', 'get', '--name', 'k', '--author', other.pk, '--content-only'], {env: sornEnv(relay, me)});
  assert.equal(k.status, 0, k.stderr);
  assert.equal(k.stdout, 'x \ufffd\n');
});

test('a listing of memories skips and counts what does not read as a record', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const ev = finalizeEvent({kind: 30174, created_at: 100, tags: [['d', 'x']], content: 'y'}, me.sk);
  relay.script('/query', [{status: 200, body: `[5,{"id":"x"},${JSON.stringify({...ev, created_at: 100.5})}]`}]);
  const r = await runSorn(['mem', 'ls', '--owner', HEX, '--json'], {env: sornEnv(relay, me)});
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, '[]\n');
  assert.equal(r.stderr, 'skipped 3 unreadable memory record(s): not a well-formed event\n');
});
