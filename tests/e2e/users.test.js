// `sorn users`: lookups by key and name, an owner's agents with the verification of their attestations,
// profile, presence (over ws:// and wss://) and status. What arrived is checked with nostr-tools.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import { makeAuthTag, makeTestCa, newIdentity, npubEncode, runSorn, sornEnv, withRelay } from './helpers.js';

let ca;
function testCa() {
  ca ??= makeTestCa();
  return ca;
}
process.on('exit', () => ca?.cleanup());

async function setup(t, opts) {
  const relay = await withRelay(t, opts);
  const me = newIdentity();
  const run = (args, extra = {}) => runSorn(args, { env: sornEnv(relay, extra.identity ?? me, extra.env ?? {}) });
  return { relay, me, run };
}

const queries = (relay) => relay.requests('/query').map((r) => r.json);
const posted = (relay) => relay.requests('/events').map((r) => {
  assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
  return r.json;
});
const now = () => Math.floor(Date.now() / 1000);

function profile(identity, content, { tags = [], createdAt = now() - 10 } = {}) {
  return finalizeEvent({ kind: 0, created_at: createdAt, tags, content: JSON.stringify(content) }, identity.sk);
}

function assertFailure(r, { category, status, message, prefix }) {
  assert.equal(r.stdout, '', 'nothing on standard output');
  assert.ok(r.error, r.stderr);
  assert.equal(r.error.error, category, r.stderr);
  if (message !== undefined) assert.equal(r.error.message, message);
  if (prefix !== undefined) assert.ok(r.error.message.startsWith(prefix), r.error.message);
  assert.equal(r.status, status, r.stderr);
}

test('users get by key: own profile, canonical keys, repeats, both formats', async (t) => {
  const { relay, me, run } = await setup(t);
  const alice = newIdentity();
  relay.seed([profile(me, { name: 'me', about: 'x' }), profile(alice, { display_name: 'Alice', website: 'w' })]);

  const own = await run(['users', 'get']);
  assert.equal(own.status, 0, own.stderr);
  assert.deepEqual(queries(relay), [[{ authors: [me.pk], kinds: [0], limit: 1 }]]);
  assert.equal(own.stdout, `[{"about":"x","name":"me","pubkey":"${me.pk}"}]\n`);

  const upper = alice.pk.toUpperCase();
  const two = await run(['--format', 'compact', 'users', 'get', '--pubkey', upper, '--pubkey', alice.pk]);
  assert.equal(two.status, 0, two.stderr);
  assert.deepEqual(queries(relay).at(-1), [{ authors: [alice.pk, alice.pk], kinds: [0], limit: 2 }],
    'an upper-case key goes out in lower case');
  assert.equal(two.stdout, `[{"display_name":"Alice","pubkey":"${alice.pk}"}]\n`);

  // A profile cannot present itself as someone's verified agent: only the owner lookup says so.
  const claimer = newIdentity();
  relay.seed(profile(claimer, { name: 'bot', verification: 'verified', owned_by_me: true, owner_pubkey: me.pk }));
  for (const format of ['json', 'compact']) {
    const claimed = await run(['--format', format, 'users', 'get', '--pubkey', claimer.pk]);
    assert.equal(claimed.status, 0, claimed.stderr);
    assert.deepEqual(claimed.json[0], format === 'json' ? [{ name: 'bot', pubkey: claimer.pk }] : [{ display_name: 'bot', pubkey: claimer.pk }]);
  }

  const sent = relay.log.length;
  const cases = [
    { args: ['--pubkey', 'abc'], message: 'must be a 64-character hex string: abc' },
    { args: Array(201).fill(['--pubkey', alice.pk]).flat(), message: '--pubkey: maximum 200 pubkeys' },
    { args: ['--pubkey', alice.pk, '--name', 'a'], message: '--name and --pubkey are mutually exclusive' },
    { args: ['--name', ' \u00a0 '], message: '--name cannot be empty' },
    { args: ['--name', 'x', '--owner', 'npub1nope'], prefix: '--owner must be `me`, a pubkey, or npub: ' },
  ];
  for (const c of cases) {
    const r = await run(['users', 'get', ...c.args]);
    assertFailure(r, { category: 'user_error', status: 1, message: c.message, prefix: c.prefix });
  }
  const parser = await run(['users', 'get', '--owner', 'me']);
  assert.equal(parser.status, 1);
  assert.equal(relay.log.length, sent, 'rejected commands send nothing');
});

test('users get --name: relay search, local match, self-claimed verification dropped', async (t) => {
  const { relay, run } = await setup(t);
  const [a, b, c] = [newIdentity(), newIdentity(), newIdentity()];
  relay.seed([
    profile(a, { display_name: 'Scout', verification: 'verified', owned_by_me: true, owner_pubkey: b.pk, lud16: 'x@y' }),
    profile(b, { display_name: '', name: 'the scout' }),
    profile(c, { display_name: 'other' }),
  ]);
  const r = await run(['users', 'get', '--name', 'SCOUT']);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(queries(relay), [[{ kinds: [0], limit: 100, search: 'SCOUT' }]]);
  const rows = r.json[0];
  assert.equal(rows.length, 2);
  const rowA = rows.find((x) => x.pubkey === a.pk);
  assert.deepEqual(rowA, { display_name: 'Scout', lud16: 'x@y', pubkey: a.pk }, 'no verification members of its own');
  const compact = await run(['--format', 'compact', 'users', 'get', '--name', 'scout']);
  assert.deepEqual(compact.json[0].find((x) => x.pubkey === a.pk), { display_name: 'Scout', pubkey: a.pk });
  assert.deepEqual(compact.json[0].find((x) => x.pubkey === b.pk), { display_name: '', pubkey: b.pk });

  relay.script('/query', { status: 200, json: { events: [] } });
  const bad = await run(['users', 'get', '--name', 'scout']);
  assertFailure(bad, { category: 'error', status: 4, prefix: 'failed to parse response: ' });
});

test('users get --name --owner: paged records, canonical keys, verified and forged profiles', async (t) => {
  const { relay, me, run } = await setup(t);
  const owner = newIdentity();
  const [good, forgedAgent, bare, other, conditioned] = [newIdentity(), newIdentity(), newIdentity(), newIdentity(), newIdentity()];
  const base = now() - 5000;
  const records = [
    relay.agentRecord(owner.sk, npubEncode(good.pk), 'Scout', { createdAt: base + 1 }),
    relay.agentRecord(owner.sk, forgedAgent.pk.toUpperCase(), 'scout', { createdAt: base + 2 }),
    relay.agentRecord(owner.sk, bare.pk, 'SCOUT', { createdAt: base + 3 }),
    relay.agentRecord(owner.sk, 'not-a-key', 'scout', { createdAt: base + 4 }),
    relay.agentRecord(owner.sk, conditioned.pk, 'scout', { createdAt: base + 5 }),
    relay.agentRecord(owner.sk, other.pk, 'scout-2', { createdAt: base + 6 }),
  ];
  // Enough other records that the owner's records take more than one page.
  for (let i = 0; i < 520; i++) {
    records.push(relay.agentRecord(owner.sk, `filler-${i}`, `filler-${i}`, { createdAt: base + 100 + i }));
  }
  relay.seed(records);
  relay.seed([
    profile(good, { name: 'scout', about: 'real' }, { tags: [makeAuthTag(owner.sk, good.pk, 'kind=0')] }),
    profile(conditioned, { name: 'c' }, { tags: [makeAuthTag(owner.sk, conditioned.pk, 'kind=1')] }),
    profile(other, { name: 'o' }, { tags: [makeAuthTag(owner.sk, other.pk)] }),
  ]);
  // A profile for forgedAgent carrying a copied real attestation, but not signed by that agent; the relay
  // serves it as stored.
  const copied = profile(forgedAgent, { name: 'forged' }, { tags: [makeAuthTag(owner.sk, forgedAgent.pk)] });
  relay.seed({ ...copied, content: JSON.stringify({ name: 'forged', about: 'changed' }) });

  const r = await run(['users', 'get', '--name', 'scout', '--owner', owner.pk.toUpperCase()]);
  assert.equal(r.status, 0, r.stderr);
  const qs = queries(relay);
  assert.equal(qs.length, 3, 'two pages of records, then one profile query');
  assert.deepEqual(qs[0], [{ authors: [owner.pk], kinds: [30177], limit: 500 }]);
  assert.equal(qs[1][0].limit, 500);
  assert.ok(typeof qs[1][0].until === 'number' && typeof qs[1][0].before_id === 'string');
  const keys = [good.pk, forgedAgent.pk, bare.pk, conditioned.pk].sort();
  assert.deepEqual(qs[2], [{ authors: keys, kinds: [0], limit: 4 }]);

  const rows = r.json[0];
  assert.deepEqual(rows.map((x) => x.pubkey), [...keys, 'not-a-key']);
  const byKey = Object.fromEntries(rows.map((x) => [x.pubkey, x]));
  assert.deepEqual(byKey[good.pk], { about: 'real', name: 'scout', owned_by_me: false, owner_pubkey: owner.pk, pubkey: good.pk, verification: 'verified' });
  assert.deepEqual(byKey[forgedAgent.pk], { owned_by_me: false, pubkey: forgedAgent.pk, verification: 'missing_profile' });
  assert.deepEqual(byKey[bare.pk], { owned_by_me: false, pubkey: bare.pk, verification: 'missing_profile' });
  assert.equal(byKey[conditioned.pk].verification, 'condition_mismatch');
  assert.deepEqual(byKey['not-a-key'], { owned_by_me: false, pubkey: 'not-a-key', verification: 'invalid_agent_pubkey' });

  // "me" with an attestation names its owner; verified agents are then ours.
  const agentTag = makeAuthTag(owner.sk, me.pk);
  const mine = await run(['--format', 'compact', 'users', 'get', '--name', 'scout', '--owner', 'me'], { env: { authTag: agentTag } });
  assert.equal(mine.status, 0, mine.stderr);
  assert.deepEqual(mine.json[0][0].pubkey < mine.json[0][1].pubkey, true);
  const verified = mine.json[0].find((x) => x.pubkey === good.pk);
  assert.deepEqual(verified, { display_name: 'scout', owned_by_me: true, owner_pubkey: owner.pk, pubkey: good.pk, verification: 'verified' });

  const none = await run(['users', 'get', '--name', 'nobody', '--owner', npubEncode(owner.pk)]);
  assert.equal(none.stdout, '[]\n');
});

test('users set-profile: keeps every stored member, writes nothing on an unreadable reply', async (t) => {
  const { relay, me, run } = await setup(t);
  relay.seed(profile(me, { name: 'alice', display_name: 'Alice', website: 'https://a.example', about: 'old', lud16: 'a@b' }));
  const r = await run(['users', 'set-profile', '--about', 'new', '--avatar', 'https://img']);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(queries(relay), [[{ authors: [me.pk], kinds: [0], limit: 1 }]]);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 0);
  assert.deepEqual(ev.tags, []);
  assert.equal(ev.content, '{"name":"alice","display_name":"Alice","website":"https://a.example","about":"new","lud16":"a@b","picture":"https://img"}');
  assert.equal(r.stdout, `{"accepted":true,"event_id":"${ev.id}","message":""}\n`);

  const fresh = newIdentity();
  const first = await run(['users', 'set-profile', '--name', 'N', '--nip05', ''], { identity: fresh });
  assert.equal(first.status, 0, first.stderr);
  assert.equal(posted(relay).at(-1).content, '{"display_name":"N","nip05":""}');

  const before = relay.requests('/events').length;
  relay.script('/query', { status: 200, json: { profile: null } });
  const bad = await run(['users', 'set-profile', '--about', 'x']);
  assertFailure(bad, { category: 'error', status: 4, prefix: 'failed to parse profile query: ' });
  const none = await run(['users', 'set-profile']);
  assertFailure(none, { category: 'user_error', status: 1, message: 'at least one field required (--name, --avatar, --about, --nip05)' });
  assert.equal(relay.requests('/events').length, before, 'nothing written');

  relay.script('/events', { accepted: false, message: 'blocked: profile frozen' });
  const refused = await run(['users', 'set-profile', '--about', 'y']);
  assertFailure(refused, { category: 'error', status: 4, message: 'relay rejected event: blocked: profile frozen' });
});

test('users set-profile: an attested agent profile keeps its attestation or is refused', async (t) => {
  const { relay, me, run } = await setup(t);
  const owner = newIdentity();
  const tag = makeAuthTag(owner.sk, me.pk);
  relay.seed(profile(me, { name: 'bot' }, { tags: [tag] }));
  const bare = await run(['users', 'set-profile', '--about', 'x']);
  assertFailure(bare, { category: 'auth_error', status: 3, prefix: 'auth error: the stored profile carries an owner attestation' });
  assert.equal(relay.requests('/events').length, 0);

  const ok = await run(['users', 'set-profile', '--about', 'x'], { env: { authTag: tag } });
  assert.equal(ok.status, 0, ok.stderr);
  const [ev] = posted(relay);
  assert.deepEqual(ev.tags, [tag]);
  assert.equal(ev.content, '{"name":"bot","about":"x"}');
});

test('users set-status: trimmed text and emoji, clear, builder limit', async (t) => {
  const { relay, run } = await setup(t);
  const r = await run(['users', 'set-status', '--text', '  In a meeting ', '--emoji', ' 📅 ']);
  assert.equal(r.status, 0, r.stderr);
  const cleared = await run(['users', 'set-status', '--clear', '--text', 'x', '--emoji', 'y']);
  assert.equal(cleared.status, 0, cleared.stderr);
  const blank = await run(['users', 'set-status', '--text', 'x', '--emoji', '   ']);
  assert.equal(blank.status, 0, blank.stderr);
  const [a, b, c] = posted(relay);
  assert.deepEqual([a.kind, a.content, a.tags], [30315, 'In a meeting', [['d', 'general'], ['emoji', '📅']]]);
  assert.deepEqual([b.content, b.tags], ['', [['d', 'general']]]);
  assert.deepEqual(c.tags, [['d', 'general']]);
  const missing = await run(['users', 'set-status']);
  assert.equal(missing.status, 1);
  const big = await run(['users', 'set-status', '--text', 'x'.repeat(65537)]);
  assertFailure(big, { category: 'error', status: 4, prefix: 'content exceeds maximum size of 65536 bytes' });
});

for (const transport of ['ws', 'wss']) {
  describe(`users presence over ${transport}://`, () => {
    test('set-presence publishes over the WebSocket; presence reads the relay-signed record', async (t) => {
      const tls = transport === 'wss' ? { key: testCa().key, cert: testCa().cert } : undefined;
      const { relay, me, run } = await setup(t, { tls });
      const env = { SORN_WS_TEST_CA_FILE: testCa().caCertPath, SSL_CERT_FILE: testCa().caCertPath };
      const r = await run(['users', 'set-presence', '--status', 'away'], { env });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(relay.requests('/events').length, 0, 'not over HTTP');
      const session = relay.wsSessions.at(-1);
      assert.equal(session.authEvent.pubkey, me.pk);
      const [ev] = session.events;
      assert.ok(verifyEvent({ ...ev }));
      assert.deepEqual([ev.kind, ev.content, ev.tags], [20001, 'away', [['status', 'away']]]);
      assert.equal(r.stdout, `{"accepted":true,"event_id":"${ev.id}","message":""}\n`);

      const other = newIdentity();
      relay.setPresence(other.pk, 'online', { createdAt: 1234 });
      const read = await run(['users', 'presence', '--pubkeys', ` ${me.pk.toUpperCase()} ,, ${other.pk}`], { env });
      assert.equal(read.status, 0, read.stderr);
      assert.deepEqual(queries(relay).at(-1), [{ authors: [me.pk, other.pk], kinds: [40902], limit: 2 }]);
      const rows = read.json[0];
      assert.deepEqual(rows.find((x) => x.pubkey === other.pk), { pubkey: other.pk, status: 'online', updated_at: 1234 });
      assert.deepEqual(rows.find((x) => x.pubkey === me.pk), { pubkey: me.pk, status: 'away', updated_at: ev.created_at });
      for (const p of read.json[0]) assert.deepEqual(Object.keys(p), ['pubkey', 'status', 'updated_at']);

      relay.scriptWs({ eventOk: false, eventMessage: 'blocked: presence muted' });
      const refused = await run(['users', 'set-presence', '--status', 'online'], { env });
      assertFailure(refused, { category: 'error', status: 4 });
      assert.equal(refused.error.message, 'relay rejected event: blocked: presence muted');
    });
  });
}

test('users presence and set-presence: usage errors send nothing', async (t) => {
  const { relay, run } = await setup(t);
  const bad = await run(['users', 'presence', '--pubkeys', 'abc']);
  assertFailure(bad, { category: 'user_error', status: 1, message: 'must be a 64-character hex string: abc' });
  const word = await run(['users', 'set-presence', '--status', 'busy']);
  assert.equal(word.status, 1);
  assert.equal(relay.log.length, 0);
  assert.equal(relay.wsSessions.length, 0);
  const empty = await run(['users', 'presence', '--pubkeys', ' , ']);
  assert.equal(empty.stdout, '[]\n');
  assert.deepEqual(queries(relay), [[{ authors: [], kinds: [40902], limit: 0 }]]);
});
