// `sorn workflows`: definitions carried unparsed in kind 30620 events, the current revision chosen by
// created_at, triggers, run records synthesised by the stand-in relay, and step approvals. Events that
// arrive are checked with nostr-tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { finalizeEvent, getEventHash, verifyEvent } from 'nostr-tools/pure';
import { newIdentity, runSorn, sornEnv, withRelay } from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const WF = '11111111-2222-4333-8444-555555555555';
const YAML = 'name: build\nsteps:\n  - run: make\n';

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, { input } = {}) => runSorn(['workflows', ...args], { env: sornEnv(relay, me), input });
  const posted = () => relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });
  const queries = () => relay.requests('/query').map((r) => r.json);
  return { relay, me, run, posted, queries };
}

function assertError(r, category, message, status) {
  assert.equal(r.stdout, '');
  assert.equal(r.error?.error, category, r.stderr);
  assert.equal(r.error.message, message);
  assert.equal(r.status, status);
}

function definition(sk, { created_at, id = WF, channel = CH, content = YAML }) {
  return finalizeEvent({ kind: 30620, created_at, content, tags: [['d', id], ['h', channel]] }, sk);
}

test('create, list and get: canonical ids on the wire, the relay id reported', async (t) => {
  const { relay, run, posted, queries } = await setup(t);
  const created = await run(['create', '--channel', CH.toUpperCase(), '--yaml', '-'], { input: YAML });
  assert.equal(created.status, 0, created.stderr);
  const [ev] = posted();
  assert.equal(ev.kind, 30620);
  assert.equal(ev.content, YAML);
  const wf = ev.tags[0][1];
  assert.deepEqual(ev.tags, [['d', wf], ['h', CH]]);
  assert.deepEqual(created.json[0], { accepted: true, event_id: ev.id, message: '', workflow_id: wf });

  const listed = await run(['list', '--channel', CH.toUpperCase()]);
  assert.deepEqual(queries().at(-1), [{ '#h': [CH], kinds: [30620] }], 'an upper-case channel is sent canonical');
  assert.deepEqual(listed.json[0], [{ content: YAML, created_at: ev.created_at, pubkey: ev.pubkey, workflow_id: wf }]);

  const got = await run(['get', '--workflow', `{${wf.toUpperCase()}}`]);
  assert.deepEqual(queries().at(-1), [{ '#d': [wf], kinds: [30620] }]);
  assert.deepEqual(got.json[0], listed.json[0][0]);
  const none = await run(['get', '--workflow', WF]);
  assert.equal(none.status, 0);
  assert.equal(none.stdout, 'null\n');

  relay.script('/events', { accepted: true, message: `response:${JSON.stringify({ workflow_id: 'relay-wf' })}` });
  const relayId = await run(['create', '--channel', CH, '--yaml', 'x: 1']);
  assert.equal(relayId.json[0].workflow_id, 'relay-wf');
});

test('get and update take the newest revision whatever the reply order and author', async (t) => {
  const { relay, run, posted } = await setup(t);
  const other = newIdentity();
  const older = definition(other.sk, { created_at: 1000, content: 'old' });
  const newer = definition(other.sk, { created_at: 2000, content: 'new' });
  // A relay that answers oldest first.
  relay.script('/query', [{ status: 200, json: [older, newer] }, { status: 200, json: [older, newer] }]);
  const got = await run(['get', '--workflow', WF]);
  assert.equal(got.json[0].content, 'new');
  const updated = await run(['update', '--channel', CH, '--workflow', WF.toUpperCase(), '--yaml', 'v: 2']);
  assert.equal(updated.status, 0, updated.stderr);
  const [ev] = posted();
  assert.deepEqual(ev.tags, [['d', WF], ['h', CH], ['expected-revision', newer.id]]);
  assert.deepEqual(updated.json[0], { accepted: true, event_id: ev.id, message: '' });
});

// A definition whose strings hold an unpaired surrogate, as nostr-tools signs it: get prints the one it
// picks byte for byte as list prints that event, the surrogate written back as its escape.
const lone = [
  ['the content', { content: 'name: a \ud800 b\n' }],
  ['a tag value', { tags: [['d', WF], ['h', CH], ['label', 'x\udc00']] }],
  ['a tag name', { tags: [['l\ud83d', 'v'], ['d', WF], ['h', CH]] }],
];
for (const [name, fields] of lone) {
  test(`get prints list's row of a definition with an unpaired surrogate in ${name}`, async (t) => {
    const { relay, me, run } = await setup(t);
    const ev = finalizeEvent({ kind: 30620, created_at: 1765001000, content: YAML, tags: [['d', WF], ['h', CH]], ...fields }, me.sk);
    assert.ok(verifyEvent(ev));
    relay.seed(ev);
    const listed = await run(['list', '--channel', CH]);
    assert.equal(listed.status, 0, listed.stderr);
    const got = await run(['get', '--workflow', WF]);
    assert.equal(got.status, 0, got.stderr);
    assert.equal(`[${got.stdout.trimEnd()}]\n`, listed.stdout);
    assert.deepEqual(got.json[0], { content: ev.content, created_at: ev.created_at, pubkey: me.pk, workflow_id: WF });
    if (fields.content) assert.ok(got.stdout.includes('"name: a \\ud800 b\\n"'), got.stdout);
  });
}

// Beside the genuine revision, a relay serves one made up in the year 2100: its id is the hash of its
// fields, its signature does not verify. Neither get nor update takes it for the current definition.
const YEAR_2100 = 4102444800;
const madeUp = (ev) => {
  const altered = { ...ev, created_at: YEAR_2100, content: 'planted' };
  return { ...altered, id: getEventHash(altered), sig: '0'.repeat(128) };
};
for (const [name, args, check] of [
  ['get', ['get', '--workflow', WF], (r, { genuine }) => assert.equal(r.json[0].content, genuine.content)],
  ['update', ['update', '--channel', CH, '--workflow', WF, '--yaml', 'v: 2'], (r, { genuine, posted }) => {
    const [ev] = posted();
    assert.deepEqual(ev.tags.at(-1), ['expected-revision', genuine.id]);
    assert.ok(ev.created_at < YEAR_2100, 'dated after the genuine revision, not after the made-up one');
  }],
]) {
  test(`${name} takes no revision whose signature does not verify`, async (t) => {
    const { relay, me, run, posted } = await setup(t);
    const genuine = definition(me.sk, { created_at: Math.floor(Date.now() / 1000) - 10 });
    relay.script('/query', [{ status: 200, json: [madeUp(genuine), genuine] }]);
    const r = await run(args);
    assert.equal(r.status, 0, r.stderr);
    check(r, { genuine, posted });
  });
}

test('update of an unknown workflow is not found and sends nothing', async (t) => {
  const { run, posted } = await setup(t);
  const r = await run(['update', '--channel', CH, '--workflow', WF.toUpperCase(), '--yaml', 'x']);
  assertError(r, 'not_found', `workflow ${WF.toUpperCase()} not found`, 1);
  assert.equal(posted().length, 0);
});

test('delete, trigger and runs', async (t) => {
  const { me, run, posted, queries } = await setup(t);
  const del = await run(['delete', '--workflow', WF.toUpperCase()]);
  assert.equal(del.status, 0, del.stderr);
  assert.deepEqual(posted()[0].tags, [['a', `30620:${me.pk}:${WF}`]]);
  assert.equal(posted()[0].kind, 5);

  const bare = await run(['trigger', '--workflow', WF]);
  assert.equal(bare.status, 0, bare.stderr);
  assert.equal(posted()[1].content, '', 'no inputs: empty content, not "{}"');
  const inputs = await run(['trigger', '--workflow', WF, '--inputs', '{"b":1,"a":{"d":[1,{"z":0,"y":1}],"c":2},"b":3}']);
  assert.equal(inputs.status, 0, inputs.stderr);
  const trig = posted()[2];
  assert.equal(trig.kind, 46020);
  assert.deepEqual(trig.tags, [['d', WF]]);
  assert.equal(trig.content, '{"a":{"c":2,"d":[1,{"y":1,"z":0}]},"b":3}', 'keys sorted, the last repeated key wins');

  const runs = await run(['runs', '--workflow', WF.toUpperCase()]);
  assert.deepEqual(queries().at(-1), [{ '#d': [WF], kinds: [46001, 46002, 46003], limit: 20 }]);
  assert.equal(runs.json[0].length, 4, 'two relay-signed run records per trigger');
  for (const row of runs.json[0]) {
    assert.deepEqual(Object.keys(row), ['content', 'created_at', 'event_id', 'kind', 'tags']);
    assert.ok([46001, 46003].includes(row.kind));
  }
  await run(['runs', '--workflow', WF, '--limit', '500']);
  assert.equal(queries().at(-1)[0].limit, 100);
  await run(['runs', '--workflow', WF, '--limit', '0']);
  assert.equal(queries().at(-1)[0].limit, 0);
});

test('run rows copy what the relay sent', async (t) => {
  const { relay, run } = await setup(t);
  // Every row the relay sends is printed, odd ones included (another kind or no workflow tag): the runs
  // are the relay's answer.
  const d = ['d', WF];
  relay.script('/query', { status: 200, json: [{ id: 'x', content: 7, kind: 46002, created_at: -1, tags: [d] }, { tags: [d, 'odd'], kind: 46001 }, { tags: 'odd', kind: 46001 }, 'junk', { kind: 1, tags: [['d', 'other']], created_at: 9, content: 'c' }] });
  const r = await run(['runs', '--workflow', WF]);
  assert.deepEqual(r.json[0], [
    { content: '', created_at: 0, event_id: 'x', kind: 46002, tags: [d] },
    { content: '', created_at: 0, event_id: '', kind: 46001, tags: [d, 'odd'] },
    { content: '', created_at: 0, event_id: '', kind: 46001, tags: 'odd' },
    { content: '', created_at: 0, event_id: '', kind: 0, tags: [] },
    { content: 'c', created_at: 9, event_id: '', kind: 1, tags: [['d', 'other']] },
  ]);
});

test('approve hashes the token as typed', async (t) => {
  const { run, posted } = await setup(t);
  const token = 'AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE';
  const yes = await run(['approve', '--token', token]);
  assert.equal(yes.status, 0, yes.stderr);
  const no = await run(['approve', '--token', token.toLowerCase(), '--approved', 'false', '--note', 'needs review']);
  assert.equal(no.status, 0, no.stderr);
  const [a, d] = posted();
  const hash = (s) => createHash('sha256').update(s).digest('hex');
  assert.equal(a.kind, 46030);
  assert.equal(a.content, '');
  assert.deepEqual(a.tags[0], ['d', hash(token)]);
  assert.equal(d.kind, 46031);
  assert.equal(d.content, 'needs review');
  assert.deepEqual(d.tags[0], ['d', hash(token.toLowerCase())]);
});

test('a refused write exits 4 and prints nothing', async (t) => {
  const { relay, run } = await setup(t);
  relay.script('/events', [{ accepted: false, message: 'blocked: read-only channel' }, { accepted: false, message: 'blocked: no' }]);
  assertError(await run(['create', '--channel', CH, '--yaml', 'x']), 'error', 'relay rejected event: blocked: read-only channel', 4);
  assertError(await run(['trigger', '--workflow', WF]), 'error', 'relay rejected event: blocked: no', 4);
});

test('a retried create is reported once with its id', async (t) => {
  const { relay, run } = await setup(t);
  relay.script('/events', [503]);
  const r = await run(['create', '--channel', CH, '--yaml', 'x']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(relay.requests('/events').length, 2);
  assert.match(r.json[0].workflow_id, /^[0-9a-f-]{36}$/);
});

const usage = [
  ['list with a bad channel', ['list', '--channel', 'nope'], 'invalid UUID: nope'],
  ['inputs not JSON', ['trigger', '--workflow', WF, '--inputs', ''], /^--inputs is not valid JSON: /],
  ['inputs an array', ['trigger', '--workflow', WF, '--inputs', '[1]'], '--inputs must be a JSON object'],
  ['inputs null', ['trigger', '--workflow', WF, '--inputs', 'null'], '--inputs must be a JSON object'],
  ['approve with a bad token', ['approve', '--token', 'tok'], 'invalid UUID: tok'],
];
for (const [name, args, message] of usage) {
  test(`usage errors send nothing: ${name}`, async (t) => {
    const { relay, run } = await setup(t);
    const r = await run(args);
    assert.equal(r.status, 1, r.stderr);
    assert.equal(r.error.error, 'user_error');
    if (message instanceof RegExp) assert.match(r.error.message, message);
    else assert.equal(r.error.message, message);
    assert.equal(relay.log.length, 0, 'no request at all');
  });
}

test('YAML size: 65,536 bytes pass, more is the builder error with the exact size, also from an endless pipe', async (t) => {
  const { relay, run, posted } = await setup(t);
  const ok = await run(['create', '--channel', CH, '--yaml', '-'], { input: 'y'.repeat(65536) });
  assert.equal(ok.status, 0, ok.stderr);
  assert.equal(posted()[0].content.length, 65536);
  const over = await run(['create', '--channel', CH, '--yaml', '-'], { input: 'y'.repeat(65537) });
  assertError(over, 'error', 'content exceeds maximum size of 65536 bytes (got 65537)', 4);
  const huge = await run(['update', '--channel', CH, '--workflow', WF, '--yaml', '-'], { input: 'y'.repeat(48 << 20) });
  assertError(huge, 'error', `content exceeds maximum size of 65536 bytes (got ${48 << 20})`, 4);
  assert.equal(relay.requests('/events').length, 1);
  assert.equal(relay.requests('/query').length, 0, 'nothing read for a refused update');
});
