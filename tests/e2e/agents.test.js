// `sorn agents`: draft requests published over the WebSocket as encrypted observer frames (decrypted here
// with nostr-tools and the owner's key), identity archive requests judged by the stand-in relay on the
// self, owner and admin paths, and the verified archive snapshot.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent } from 'nostr-tools/pure';
import * as nip44 from 'nostr-tools/nip44';
import { makeAuthTag, makeTestCa, newIdentity, runSorn, sornEnv, withRelay } from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const SENT = 'Draft sent to Sorn Desktop for owner review. Nothing changes until the owner saves it.';

let ca;
process.on('exit', () => ca?.cleanup());

async function setup(t, { transport = 'ws', ...options } = {}) {
  ca ??= transport === 'wss' ? makeTestCa() : ca;
  const tls = transport === 'wss' ? { key: ca.key, cert: ca.cert } : undefined;
  const relay = await withRelay(t, { tls, ...options });
  const owner = newIdentity();
  const agent = newIdentity();
  const authTag = makeAuthTag(owner.sk, agent.pk);
  const run = (args, { as = agent, tag = authTag, input, env = {} } = {}) => {
    const e = sornEnv(relay, as, { ...(tag ? { authTag: tag } : {}), ...env });
    if (transport === 'wss') e.SORN_WS_TEST_CA_FILE = ca.caCertPath;
    return runSorn(args, { env: e, input });
  };
  return { relay, owner, agent, authTag, run };
}

function assertError(r, category, message, status) {
  assert.equal(r.stdout, '', 'nothing on standard output');
  assert.ok(r.error, r.stderr);
  assert.equal(r.error.error, category, r.stderr);
  if (message instanceof RegExp) assert.match(r.error.message, message);
  else assert.equal(r.error.message, message);
  assert.equal(r.status, status, r.stderr);
}

// The frame the relay received, checked with nostr-tools, and its plaintext envelope.
function receivedFrame(relay, owner, agent) {
  const session = relay.wsSessions.at(-1);
  assert.ok(session?.authed, 'authenticated with NIP-42');
  const [frame] = session.events;
  assert.ok(verifyEvent(frame), 'the frame verifies');
  assert.equal(frame.kind, 24200);
  assert.equal(frame.pubkey, agent.pk);
  assert.deepEqual(frame.tags, [['p', owner.pk], ['agent', agent.pk], ['frame', 'telemetry']], 'no auth tag');
  const plaintext = nip44.decrypt(frame.content, nip44.getConversationKey(owner.sk, agent.pk));
  return { frame, plaintext, envelope: JSON.parse(plaintext) };
}

for (const transport of ['ws', 'wss']) {
  test(`draft-create over ${transport}:// decrypts to the exact envelope`, async (t) => {
    const { relay, owner, agent, run } = await setup(t, { transport });
    const r = await run(['agents', 'draft-create', '--channel', ` ${CH.toUpperCase()} `, '--display-name',
      '  Scout ', '--system-prompt', '-'], { input: 'Find things.\n' });
    assert.equal(r.status, 0, r.stderr);
    const { frame, plaintext, envelope } = receivedFrame(relay, owner, agent);
    const out = r.json[0];
    assert.deepEqual(Object.keys(out), ['accepted', 'action', 'event_id', 'message', 'request_id', 'saved']);
    assert.deepEqual(out, { accepted: true, action: 'create', event_id: frame.id, message: SENT,
      request_id: envelope.payload.requestId, saved: false });
    assert.match(envelope.timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/);
    assert.match(envelope.payload.requestId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // The channel goes out in its canonical form, so the desktop application finds it by id.
    const expected = `{"seq":0,"timestamp":"${envelope.timestamp}","kind":"agent_management_request","agentIndex":null,`
      + `"channelId":"${CH}","sessionId":null,"turnId":null,"payload":{"type":"agent_management_request",`
      + `"action":"create","requestId":"${envelope.payload.requestId}","request":{"channelId":"${CH}",`
      + '"displayName":"Scout","systemPrompt":"Find things."}}}';
    assert.equal(plaintext, expected);
  });
}

test('draft-update sends only the fields given', async (t) => {
  const { relay, owner, agent, run } = await setup(t);
  const r = await run(['agents', 'draft-update', '--channel', CH, '--agent-name', 'Scout', '--respond-to', 'anyone']);
  assert.equal(r.status, 0, r.stderr);
  const { envelope } = receivedFrame(relay, owner, agent);
  assert.equal(envelope.payload.action, 'update');
  assert.equal(JSON.stringify(envelope.payload.request), `{"channelId":"${CH}","agentName":"Scout","respondTo":"anyone"}`);
  assert.equal(r.json[0].action, 'update');

  const all = await run(['agents', 'draft-update', '--channel', CH, '--agent-name', 'Scout', '--display-name', 'S2',
    '--system-prompt', 'p', '--runtime', 'rt', '--provider', 'pv', '--model', 'm', '--respond-to', 'owner-only']);
  assert.equal(all.status, 0, all.stderr);
  assert.deepEqual(Object.keys(receivedFrame(relay, owner, agent).envelope.payload.request),
    ['channelId', 'agentName', 'displayName', 'systemPrompt', 'runtime', 'provider', 'model', 'respondTo']);
});

describe('draft requests refused before any connection', () => {
  const long = (n, ch = 'a') => ch.repeat(n);
  const cases = [
    ['create: display name of 121 characters', ['draft-create', '--channel', CH, '--display-name', long(121), '--system-prompt', 'p'],
      'user_error', 'display name is too long (max 120 characters)', 1],
    ['create: channel is no UUID', ['draft-create', '--channel', 'channel', '--display-name', 'n', '--system-prompt', 'p'],
      'user_error', 'invalid channel UUID: channel', 1],
    ['create: blank prompt', ['draft-create', '--channel', CH, '--display-name', 'n', '--system-prompt', ' \t '],
      'user_error', 'system prompt is required', 1],
    ['create: 20000 four-byte characters exceed the frame', ['draft-create', '--channel', CH, '--display-name', 'n',
      '--system-prompt', long(20000, '\u{1F600}')], 'error', /^could not encrypt draft request: observer plaintext exceeds 65535 bytes \(got \d+\)$/, 4],
    ['update: nothing to change', ['draft-update', '--channel', CH, '--agent-name', 'Scout'],
      'user_error', 'include at least one field to update', 1],
    ['update: blank provider', ['draft-update', '--channel', CH, '--agent-name', 'Scout', '--provider', '   '],
      'user_error', 'provider is required', 1],
    ['update: display name of 301 characters', ['draft-update', '--channel', CH, '--agent-name', 'Scout', '--display-name', long(301)],
      'user_error', 'display name is too long (max 300 characters)', 1],
    ['update: bad channel before a blank agent name', ['draft-update', '--channel', 'x', '--agent-name', ' ', '--model', 'm'],
      'user_error', 'invalid channel UUID: x', 1],
    ['update: blank agent name before the optional fields', ['draft-update', '--channel', CH, '--agent-name', ' ', '--provider', ' '],
      'user_error', 'agent name is required', 1],
  ];
  for (const [name, args, category, message, status] of cases) {
    test(name, async (t) => {
      const { relay, run } = await setup(t);
      const r = await run(['agents', ...args]);
      assertError(r, category, message, status);
      assert.equal(relay.wsSessions.length, 0, 'no connection was opened');
    });
  }

  test('exactly 120 four-byte characters are accepted', async (t) => {
    const { relay, owner, agent, run } = await setup(t);
    const r = await run(['agents', 'draft-create', '--channel', CH, '--display-name', long(120, '\u{1F600}'), '--system-prompt', 'p']);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(receivedFrame(relay, owner, agent).envelope.payload.request.displayName, long(120, '\u{1F600}'));
  });

  test('without an owner attestation: auth error before standard input is read', async (t) => {
    const { relay, run } = await setup(t);
    for (const env of [{}, { SORN_AUTH_TAG: '' }]) {
      const r = await run(['agents', 'draft-create', '--channel', CH, '--display-name', 'n', '--system-prompt', '-'],
        { tag: null, env, input: 'x'.repeat(3 << 20) });
      assertError(r, 'auth_error', 'auth error: agent draft requests require SORN_AUTH_TAG', 3);
    }
    assert.equal(relay.wsSessions.length, 0);
  });

  test('an endless prompt on standard input is refused, not kept', async (t) => {
    const { relay, run } = await setup(t);
    const r = await run(['agents', 'draft-create', '--channel', CH, '--display-name', 'n', '--system-prompt', '-'],
      { input: 'x'.repeat(8 << 20) });
    assertError(r, 'user_error', 'system prompt is too long (max 20000 characters)', 1);
    assert.equal(relay.wsSessions.length, 0);
  });
});

test('a refused frame ends as every refused write: exit 4, nothing printed', async (t) => {
  const { relay, run } = await setup(t);
  relay.scriptWs({ eventOk: false, eventMessage: 'blocked: no drafts today' });
  const r = await run(['agents', 'draft-create', '--channel', CH, '--display-name', 'n', '--system-prompt', 'p']);
  assertError(r, 'error', 'relay rejected event: blocked: no drafts today', 4);
  assert.equal(r.stdout, '');
});

describe('archive and unarchive', () => {
  async function archiveSetup(t, options) {
    const s = await setup(t, options);
    const queries = () => s.relay.requests('/query').map((q) => q.json);
    const posted = () => s.relay.requests('/events').map((q) => {
      assert.ok(verifyEvent(q.json), 'the request verifies');
      return q.json;
    });
    return { ...s, queries, posted };
  }

  test('self path: no profile query, no auth tag, even under an attestation; the snapshot follows', async (t) => {
    const { relay, agent, run, queries, posted } = await archiveSetup(t);
    const r = await run(['agents', 'archive', agent.pk.toUpperCase(), '--reason', 'retired']);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(queries(), []);
    const [ev] = posted();
    assert.equal(ev.kind, 9035);
    assert.deepEqual(ev.tags, [['-'], ['p', agent.pk], ['reason', 'retired']]);
    assert.deepEqual(r.json[0], { action: 'archive', event_id: ev.id, ok: true, target: agent.pk.toUpperCase() });
    assert.equal(r.stdout, `${JSON.stringify(r.json[0])}\n`);

    const listed = await run(['agents', 'archived']);
    assert.equal(listed.stdout, `{"archived":["${agent.pk}"]}\n`);
    const back = await run(['agents', 'unarchive', agent.pk]);
    assert.equal(back.status, 0, back.stderr);
    assert.equal((await run(['agents', 'archived'])).stdout, '{"archived":[]}\n');
  });

  test('owner path: the target profile attestation travels, the lookup uses the canonical key', async (t) => {
    const { relay, owner, agent, authTag, run, queries, posted } = await archiveSetup(t);
    const older = relay.sign({ kind: 0, created_at: 1000, content: '{}', tags: [] });
    // Profiles are the agent's own events; the relay holds the newest.
    const { finalizeEvent } = await import('nostr-tools/pure');
    const profile = finalizeEvent({ kind: 0, created_at: Math.floor(Date.now() / 1000) - 5, content: '{"name":"a"}', tags: [authTag] }, agent.sk);
    relay.seed([older, profile]);
    const r = await run(['agents', 'archive', agent.pk.toUpperCase(), '--reason', 'bot-rebuilt',
      '--replaced-by', owner.pk], { as: owner, tag: null });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(queries(), [[{ authors: [agent.pk], kinds: [0], limit: 1 }]]);
    const [ev] = posted();
    assert.deepEqual(ev.tags, [['-'], ['p', agent.pk], ['reason', 'bot-rebuilt'], ['replaced-by', owner.pk], authTag]);
    assert.equal((await run(['agents', 'archived'])).stdout, `{"archived":["${agent.pk}"]}\n`);
  });

  test('no usable attestation: two queries, then an error, or with --admin a warning and a bare request', async (t) => {
    const admin = newIdentity();
    const { relay, agent, run, queries, posted } = await archiveSetup(t, { admins: [admin.pk] });
    const refusing = 'target kind:0 has no "auth" tag; refusing to send a bare request that the relay will reject'
      + " \u2014 re-run once the target's profile has finished publishing, or pass --admin if your key is a relay admin";
    const r = await run(['agents', 'archive', agent.pk], { as: admin, tag: null });
    // No profile at all first: the message names the target.
    assertError(r, 'user_error', `no kind:0 profile found for target ${agent.pk}; refusing to send a bare request that the relay will reject`
      + " \u2014 re-run once the target's profile has finished publishing, or pass --admin if your key is a relay admin", 1);
    assert.equal(queries().length, 2);
    assert.deepEqual(queries()[0], queries()[1]);

    const { finalizeEvent } = await import('nostr-tools/pure');
    relay.seed(finalizeEvent({ kind: 0, created_at: 1, content: '{}', tags: [] }, agent.sk));
    const plain = await run(['agents', 'archive', agent.pk], { as: admin, tag: null });
    assertError(plain, 'user_error', refusing, 1);
    assert.equal(posted().length, 0, 'nothing sent');

    const forced = await run(['agents', 'archive', agent.pk, '--admin'], { as: admin, tag: null });
    assert.equal(forced.status, 0, forced.stderr);
    assert.equal(forced.stderr, `${JSON.stringify({ warning: 'target kind:0 has no "auth" tag; proceeding without owner attestation (--admin) \u2014 this succeeds only if your key is a relay admin' })}\n`);
    assert.deepEqual(posted()[0].tags, [['-'], ['p', agent.pk]]);
  });

  test('a refused request exits 4 with the relay message and prints nothing', async (t) => {
    const stranger = newIdentity();
    const { relay, agent, run } = await archiveSetup(t);
    const { finalizeEvent } = await import('nostr-tools/pure');
    relay.seed(finalizeEvent({ kind: 0, created_at: 1, content: '{}', tags: [] }, agent.sk));
    const r = await run(['agents', 'archive', agent.pk, '--admin'], { as: stranger, tag: null });
    assertError(r, 'error', 'relay rejected event: restricted: not the identity, its owner or a relay admin', 4);
  });

  const refused = [
    ['63 hex characters', ['archive', 'a'.repeat(63)], `must be a 64-character hex string: ${'a'.repeat(63)}`],
    ['replaced-by equal to the target in another case', (pk) => ['archive', pk, '--replaced-by', pk.toUpperCase()],
      'invalid archive request: invalid input: replaced-by must differ from the target'],
    ['reason of 65 bytes', (pk) => ['archive', pk, '--reason', 'r'.repeat(65)],
      'invalid archive request: invalid input: reason code exceeds maximum length of 64 UTF-8 bytes (got 65)'],
    ['reason with a tab', (pk) => ['unarchive', pk, '--reason', 'a\tb'],
      'invalid unarchive request: invalid input: reason code must not contain control characters'],
  ];
  for (const [name, args, message] of refused) {
    test(`usage errors send nothing: ${name}`, async (t) => {
      const { relay, agent, run, posted } = await archiveSetup(t);
      const r = await run(['agents', ...(typeof args === 'function' ? args(agent.pk) : args)]);
      assertError(r, 'user_error', message, 1);
      assert.equal(posted().length, 0);
      assert.equal(relay.requests('/events').length, 0);
    });
  }

  test('archived: absent snapshot is empty; an unprotected snapshot is an error, not an empty list', async (t) => {
    const { relay, run } = await archiveSetup(t);
    assert.equal((await run(['agents', 'archived'])).stdout, '{"archived":[]}\n');
    const unprotected = relay.sign({kind: 13535, tags: [['p', relay.pubkey]]});
    relay.seed(unprotected);
    const r = await run(['agents', 'archived']);
    assertError(r, 'error', "archived-identities event must have exactly one NIP-70 '-' tag, found 0", 4);
    // Dated after the unprotected one, so that the relay keeps the new snapshot whatever the ids.
    relay.setArchived(
        ['b'.repeat(63), relay.pubkey.toUpperCase(), relay.pubkey], {createdAt: unprotected.created_at + 1});
    assert.equal((await run(['agents', 'archived'])).stdout,
      `{"archived":["${relay.pubkey.toUpperCase()}","${relay.pubkey}"]}\n`, 'well-formed keys in tag order, as stored');
  });
});
