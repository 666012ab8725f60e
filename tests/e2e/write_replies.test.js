// Every write reads the relay's reply the same strict way: a reply that gives a member twice, or that
// names another event than the one sent, says nothing about our write. Whatever it claims, the command
// ends with an error (exit 4) and prints nothing — one table over the write paths: replies printed
// normalised, with a created link or id, as received, read for a conflict, required to be JSON, and the
// moderation path.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent } from 'nostr-tools/pure';
import { newIdentity, runSorn, sornEnv, withRelay } from './helpers.js';

const UUID = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const ROOM = '11111111-1111-4111-8111-111111111111';
const now = () => Math.floor(Date.now() / 1000);

function commands(owner, other, issue) {
  return [
    ['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'],
    ['social', 'publish', '--content', 'hi'],
    ['social', 'set-list', '--kind', '10000', '--tags', '[]'],
    ['issues', 'create', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--title', 't', '--content', 'c'],
    ['issues', 'status', '--issue', issue.id, '--status', 'resolved'],
    ['issues', 'assign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', other.pk],
    ['emoji', 'set', '--shortcode', 'wave', '--url', 'https://img.test/w.png'],
    ['huddle', 'invite', '--channel', UUID, '--room', ROOM, '--agent', other.pk],
    ['dms', 'hide', '--channel', UUID],
    ['moderation', 'ban', '--pubkey', other.pk],
    ['notes', 'set', '--name', 'n', '--title', 'T', '--content', 'x'],
    ['workflows', 'create', '--channel', UUID, '--yaml', 'name: x\n'],
    ['dms', 'open', '--pubkey', other.pk],
    ['repos', 'create', '--id', 'r', '--name', 'n'],
  ];
}

// A relay holding an issue of the owner's, so that every command of the table reaches the relay; then each
// command against each scripted reply: exit 4, nothing printed, and the error line check(error) accepts.
async function everyWriteFails(t, replies) {
  const relay = await withRelay(t);
  const owner = newIdentity();
  const other = newIdentity();
  const issue = finalizeEvent({ kind: 1621, created_at: now() - 100, content: 'bug',
    tags: [['a', `30617:${owner.pk}:sorn`], ['p', owner.pk], ['subject', 'bug']] }, owner.sk);
  relay.seed(issue);
  // The owner writes, so that assigning someone else is allowed and reaches the relay.
  const env = sornEnv(relay, owner);
  for (const args of commands(owner, other, issue)) {
    for (const reply of replies) {
      relay.script('/events', [reply.step]);
      const r = await runSorn(args, { env });
      const what = `${args.slice(0, 2).join(' ')}: ${reply.name}`;
      assert.equal(r.status, 4, `${what}: ${r.stderr}`);
      assert.equal(r.stdout, '', what);
      assert.equal(r.error?.error, 'error', `${what}: ${r.stderr}`);
      reply.check(r.error, what);
    }
  }
  assert.deepEqual(relay.unusedSteps(), {});
}

test('a write reply with a repeated member or accepted for another event fails every write', async (t) => {
  const someone = 'f'.repeat(64);
  const exactly = (message) => (error, what) =>
    assert.deepEqual(error, { error: 'error', message, retryable: false }, what);
  await everyWriteFails(t, [
    { name: 'accepted twice', step: { status: 200, body: '{"accepted":false,"accepted":true,"message":""}' },
      check: exactly('relay response is not JSON: duplicate key "accepted" at line 1 column 28 ' +
        '({"accepted":false,"accepted":true,"message":""})') },
    { name: 'another event', step: { accepted: true, message: '', eventId: someone },
      check: exactly('relay accepted another event than the one sent ' +
        `({"event_id":"${someone}","accepted":true,"message":""})`) },
  ]);
});

test('what a write prints names the event it sent', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const env = sornEnv(relay, me);
  // The relay answers with our id in upper case: still ours.
  relay.script('/events', [{ accepted: true, message: '', upperId: true }]);
  const r = await runSorn(['issues', 'create', '--repo-owner', me.pk, '--repo-id', 'sorn', '--title', 't',
    '--content', 'c'], { env });
  assert.equal(r.status, 0, r.stderr);
  const [sent] = relay.requests('/events').map((q) => q.json);
  assert.equal(r.json[0].event_id, sent.id.toUpperCase());
  assert.ok(r.json[0].link.includes(sent.id), r.json[0].link);
});

// Every write reads a reply the same way, whatever its family: a refusal is one even when it names another
// event; a reply that cannot be read is named so (a refusal with an empty message would invite a resend
// that duplicates the write).
test('a refusal is a refusal and an unreadable reply is named so, in every family', async (t) => {
  const shown = (body) => ([...body].length > 1024 ? `${[...body].slice(0, 1024).join('')}…` : body);
  // read: the text the reader was handed, which the message shows (one leading byte-order mark dropped).
  const unreadable = (name, body, read = body) => ({ name, step: { status: 200, body },
    check: ({ message }, what) => assert.ok(
      message.startsWith('relay response is not JSON: ') && message.endsWith(` (${shown(read)})`), `${what}: ${message}`) });
  await everyWriteFails(t, [
    { name: 'refused, naming another event', step: { accepted: false, message: 'blocked: spam', eventId: 'f'.repeat(64) },
      check: ({ message }, what) => assert.equal(message, 'relay rejected event: blocked: spam', what) },
    unreadable('nested 600 deep', `${'['.repeat(600)}${']'.repeat(600)}`),
    unreadable('a lone surrogate', '{"accepted":true,"message":"\\udc00"}'),
    // One leading mark is dropped, as fetch().text() drops it; the second is no JSON.
    unreadable('two byte-order marks', '\uFEFF\uFEFF{"accepted":true,"message":""}', '\uFEFF{"accepted":true,"message":""}'),
    unreadable('text after the JSON', '{"accepted":true,"message":""} ok'),
    unreadable('plain text', 'ok'),
  ]);
});

// Keys ascending at every level, as every generic object is printed.
const sortedJson = (v) => {
  if (Array.isArray(v)) return `[${v.map(sortedJson).join(',')}]`;
  if (v && typeof v === 'object') {
    const keys = Object.keys(v).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    return `{${keys.map((k) => `${JSON.stringify(k)}:${sortedJson(v[k])}`).join(',')}}`;
  }
  return JSON.stringify(v);
};

// A create prints the relay's reply whole, with its own key: members the relay adds are kept as sent.
test('a create prints every member of the relay\'s reply with its own key', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const other = newIdentity();
  const env = sornEnv(relay, me);
  const C40 = 'c'.repeat(40);
  const creates = [
    { args: ['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'], key: 'channel_id' },
    { args: ['dms', 'open', '--pubkey', other.pk], key: 'dm_id' },
    { args: ['workflows', 'create', '--channel', UUID, '--yaml', 'name: x\n'], key: 'workflow_id' },
    { args: ['repos', 'create', '--id', 'r', '--name', 'n'], key: 'link' },
    { args: ['issues', 'create', '--repo-owner', me.pk, '--repo-id', 'r', '--title', 't', '--content', 'c'], key: 'link' },
    { args: ['pr', 'open', '--repo-owner', me.pk, '--repo-id', 'r', '--subject', 's', '--commit', C40, '--clone', 'https://a/x'],
      key: 'link' },
    { args: ['projects', 'create', 'web', '--repo', 'r'], key: 'link' },
  ];
  const extra = { extra: [1], zeta: { b: 1, a: 'é\n', c: { y: null, x: 2.5 } }, link: 'relay-link', Upper: false };
  for (const c of creates) {
    relay.script('/events', [{ accepted: true, message: 'ok', extra }]);
    const r = await runSorn(c.args, { env });
    const what = c.args.slice(0, 2).join(' ');
    assert.equal(r.status, 0, `${what}: ${r.stderr}`);
    const sent = relay.requests('/events').at(-1).json;
    const printed = JSON.parse(r.stdout);
    assert.equal(typeof printed[c.key], 'string', what);
    if (c.key === 'link') assert.ok(printed.link.startsWith('sorn://'), `${what}: ${printed.link}`);
    const want = { event_id: sent.id, accepted: true, message: 'ok', ...extra, [c.key]: printed[c.key] };
    assert.equal(r.stdout, `${sortedJson(want)}\n`, what);
  }
  assert.deepEqual(relay.unusedSteps(), {});
});
