// `sorn channels`: the filters each read sends, the events each write delivers (checked with
// nostr-tools), the output in both formats, and the usage errors that send nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const CH_UPPER = CH.toUpperCase();
const CH_BRACED = `{${CH_UPPER}}`;

async function setup(t, opts) {
  const relay = await withRelay(t, opts);
  const me = newIdentity();
  const run = (args, extra = {}) => runSorn(args, { env: sornEnv(relay, me, extra.env ?? {}), input: extra.input });
  return { relay, me, run };
}

function queries(relay) {
  return relay.requests('/query').map((r) => r.json);
}

function posted(relay) {
  return relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });
}

function metadata(relay, id, tags, createdAt) {
  return relay.sign({ kind: 39000, tags: [['d', id], ...tags], ...(createdAt ? { created_at: createdAt } : {}) });
}

const ID_A = '11111111-1111-4111-8111-111111111111';
const ID_B = '22222222-2222-4222-8222-222222222222';
const ID_C = '33333333-3333-4333-8333-333333333333';

test('channels list: filter, visibility, both formats, limit', async (t) => {
  const { relay, run } = await setup(t);
  const now = Math.floor(Date.now() / 1000);
  relay.seed([
    metadata(relay, ID_A, [['name', 'alpha'], ['about', 'first'], ['public']], now - 1),
    metadata(relay, ID_B, [['name', 'beta'], ['private']], now - 2),
    metadata(relay, ID_C, [['name', 'gamma'], ['public', 'x']], now - 3),
  ]);

  const all = await run(['channels', 'list']);
  assert.equal(all.status, 0, all.stderr);
  assert.deepEqual(queries(relay), [[{ kinds: [39000], limit: 500 }]]);
  assert.deepEqual(all.json[0].map((c) => c.channel_id), [ID_A, ID_B, ID_C]);
  assert.deepEqual(all.json[0][0], { channel_id: ID_A, created_at: now - 1, description: 'first', name: 'alpha' });
  assert.equal(all.stdout.split('\n')[0], JSON.stringify(all.json[0]), 'compact JSON with keys in byte order');

  const open = await run(['channels', 'list', '--visibility', 'open']);
  assert.deepEqual(open.json[0].map((c) => c.name), ['alpha'], 'a two-element ["public","x"] tag does not count');
  const priv = await run(['channels', 'list', '--visibility', 'private']);
  assert.deepEqual(priv.json[0].map((c) => c.name), ['beta']);

  const compact = await run(['--format', 'compact', 'channels', 'list', '--limit', '2']);
  assert.equal(compact.status, 0);
  assert.equal(compact.stdout, `[{"channel_id":"${ID_A}","name":"alpha"},{"channel_id":"${ID_B}","name":"beta"}]\n`);
  assert.deepEqual(queries(relay).at(-1), [{ kinds: [39000], limit: 2 }]);

  const before = relay.log.length;
  const zero = await run(['channels', 'list', '--limit', '0']);
  assert.equal(zero.stdout, '[]\n');
  assert.equal(relay.log.length, before, 'a maximum of 0 sends no query');
});

test('channels list --member: member lists first, then their metadata', async (t) => {
  const { relay, me, run } = await setup(t);
  const none = await run(['--format', 'compact', 'channels', 'list', '--member']);
  assert.equal(none.status, 0);
  assert.equal(none.stdout, '[]\n');
  assert.deepEqual(queries(relay), [[{ kinds: [39002], '#p': [me.pk], limit: 500 }]]);

  relay.seed([
    relay.sign({ kind: 39002, tags: [['d', ID_A], ['p', me.pk, '', 'owner']] }),
    relay.sign({ kind: 39002, tags: [['d', ''], ['p', me.pk]] }),
    metadata(relay, ID_A, [['name', 'alpha'], ['public']]),
    metadata(relay, ID_B, [['name', 'beta'], ['public']]),
  ]);
  const mine = await run(['channels', 'list', '--member', '--limit', '7']);
  assert.equal(mine.status, 0, mine.stderr);
  assert.deepEqual(queries(relay).slice(1), [
    [{ kinds: [39002], '#p': [me.pk], limit: 7 }],
    [{ kinds: [39000], '#d': [ID_A], limit: 7 }],
  ]);
  assert.deepEqual(mine.json[0].map((c) => c.name), ['alpha']);
});

test('channels get and members query with the canonical id, whatever form was typed', async (t) => {
  const { relay, run } = await setup(t);
  const pk1 = 'a'.repeat(64);
  const pk2 = 'b'.repeat(64);
  const pk3 = 'c'.repeat(64);
  const meta = metadata(relay, CH, [['name', 'general'], ['about', 'talk']]);
  relay.seed([meta, relay.sign({ kind: 39002, tags: [['d', CH], ['p', pk1, '', 'admin'], ['p', pk2], ['p', pk3, 'wss://x', '']] })]);

  for (const typed of [CH, CH_UPPER, CH_BRACED, `urn:uuid:${CH}`, CH.replaceAll('-', '')]) {
    const got = await run(['channels', 'get', '--channel', typed]);
    assert.equal(got.status, 0, got.stderr);
    assert.deepEqual(queries(relay).at(-1), [{ kinds: [39000], '#d': [CH], limit: 1 }], typed);
    assert.equal(got.stdout,
      JSON.stringify({ channel_id: CH, created_at: meta.created_at, description: 'talk', name: 'general', pubkey: relay.pubkey }) + '\n');

    const members = await run(['--format', 'compact', 'channels', 'members', '--channel', typed]);
    assert.equal(members.status, 0, members.stderr);
    assert.deepEqual(queries(relay).at(-1), [{ kinds: [39002], '#d': [CH], limit: 1 }], typed);
    assert.deepEqual(members.json[0], [
      { pubkey: pk1, role: 'admin' }, { pubkey: pk2, role: 'member' }, { pubkey: pk3, role: 'member' },
    ]);
  }

  const unknown = await run(['channels', 'get', '--channel', ID_C]);
  assert.equal(unknown.stdout, 'null\n');
  const noMembers = await run(['channels', 'members', '--channel', ID_C]);
  assert.equal(noMembers.stdout, '[]\n');

  // A reply that cannot be read is its error, never "no channel" or "no members".
  relay.script('/query', [{ status: 200, body: 'not json' }, { status: 200, body: '{}' }]);
  for (const args of [['channels', 'get', '--channel', CH], ['channels', 'members', '--channel', CH]]) {
    const r = await run(args);
    assert.equal(r.status, 4, r.stderr);
    assert.equal(r.stdout, '');
    assert.match(r.error.message, /^failed to parse query response: /);
  }
});

test('channels search: trimming, case, exact, archived, sort, limit', async (t) => {
  const { relay, run } = await setup(t);
  relay.seed([
    metadata(relay, ID_B, [['name', 'DevOps'], ['t', 'stream'], ['public'], ['ttl', '-5']]),
    metadata(relay, ID_A, [['name', 'my-dev'], ['archived', 'true'], ['ttl', 'abc']]),
    metadata(relay, ID_C, [['name', 'dev'], ['archived', 'TRUE'], ['private'], ['about', 'a'], ['topic', 't'], ['purpose', 'p']]),
    metadata(relay, '44444444-4444-4444-8444-444444444444', [['name', 'a dev b']]),
    metadata(relay, '55555555-5555-4555-8555-555555555555', [['about', 'no name']]),
  ]);

  const sub = await run(['channels', 'search', '--query', 'DEV']);
  assert.equal(sub.status, 0, sub.stderr);
  assert.deepEqual(queries(relay), [[{ kinds: [39000], limit: 500 }]], 'a maximum of 1000 reads pages of 500');
  assert.deepEqual(sub.json[0].map((c) => c.name), ['DevOps', 'a dev b', 'dev'], 'byte order, archived left out');
  assert.deepEqual(sub.json[0][0], {
    channel_id: ID_B, name: 'DevOps', channel_type: 'stream', visibility: 'public', archived: false,
    about: null, topic: null, purpose: null, ttl_seconds: -5,
  });
  assert.equal(sub.stdout.split('\n')[0], JSON.stringify(sub.json[0]), 'keys in field order');
  assert.deepEqual(sub.json[0][2], {
    channel_id: ID_C, name: 'dev', channel_type: null, visibility: 'private', archived: false,
    about: 'a', topic: 't', purpose: 'p', ttl_seconds: null,
  });

  const withArchived = await run(['--format', 'compact', 'channels', 'search', '--query', 'dev', '--include-archived', '--limit', '3']);
  assert.deepEqual(queries(relay).at(-1), [{ kinds: [39000], limit: 3 }]);
  assert.ok(withArchived.json[0].every((c) => typeof c.archived === 'boolean'), 'full records in compact format too');

  const all = await run(['channels', 'search', '--query', 'dev', '--include-archived']);
  const myDev = all.json[0].find((c) => c.name === 'my-dev');
  assert.equal(myDev.archived, true);
  assert.equal(myDev.ttl_seconds, null);

  const exact = await run(['channels', 'search', '--query', 'DEV', '--exact']);
  assert.deepEqual(exact.json[0].map((c) => c.name), ['dev']);
  const spaced = await run(['channels', 'search', '--query', ' DEV']);
  assert.deepEqual(spaced.json[0].map((c) => c.name), ['a dev b']);

  relay.seed([metadata(relay, ID_C, [['name', 'twin']]), metadata(relay, ID_A, [['name', 'twin']])]);
  const twins = await run(['channels', 'search', '--query', 'twin', '--exact']);
  assert.deepEqual(twins.json[0].map((c) => c.channel_id), [ID_A, ID_C], 'equal names by id');

  const before = relay.log.length;
  const blank = await run(['channels', 'search', '--query', '  ']);
  assert.equal(blank.status, 1);
  assert.deepEqual(blank.error, { error: 'user_error', message: '--query cannot be empty', retryable: false });
  assert.equal(relay.log.length, before);
});

test('channels create: event, output, ttl', async (t) => {
  const { relay, me, run } = await setup(t);
  const r = await run(['channels', 'create', '--name', '#general', '--type', 'forum', '--visibility', 'private',
    '--description', 'Design discussions', '--ttl', '3600', '--templates-file', '/nonexistent/none.json']);
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 9007);
  assert.equal(ev.pubkey, me.pk);
  const id = ev.tags[0][1];
  assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(ev.tags, [['h', id], ['name', 'general'], ['visibility', 'private'], ['channel_type', 'forum'],
    ['about', 'Design discussions'], ['ttl', '3600']]);
  assert.equal(ev.content, '');
  assert.deepEqual(r.json[0], { accepted: true, channel_id: id, event_id: ev.id, message: '' });

  const plain = await run(['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open']);
  assert.equal(plain.status, 0);
  const ev2 = posted(relay)[1];
  assert.deepEqual(ev2.tags.slice(1), [['name', 'x'], ['visibility', 'open'], ['channel_type', 'stream']]);

  const max = await run(['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open', '--ttl', '2147483647']);
  assert.equal(max.status, 0);
  assert.deepEqual(posted(relay)[2].tags.at(-1), ['ttl', '2147483647']);
});

test('channels writes: kinds and tags of every subcommand, canonical ids', async (t) => {
  const { relay, me, run } = await setup(t);
  const pk = 'AB'.repeat(32);
  const cases = [
    [['update', '--channel', CH_UPPER, '--name', 'renamed', '--description', 'd', '--visibility', 'open', '--ttl', '60'], 9002,
      [['h', CH], ['name', 'renamed'], ['about', 'd'], ['visibility', 'open'], ['ttl', '60']]],
    [['update', '--channel', CH, '--no-ttl'], 9002, [['h', CH], ['ttl', '']]],
    [['update', '--channel', CH, '--description', ''], 9002, [['h', CH], ['about', '']]],
    [['topic', '--channel', CH_BRACED, '--topic', 'Q3 plans'], 9002, [['h', CH], ['topic', 'Q3 plans']]],
    [['purpose', '--channel', CH, '--purpose', 'ship it'], 9002, [['h', CH], ['purpose', 'ship it']]],
    [['join', '--channel', CH], 9021, [['h', CH]]],
    [['leave', '--channel', CH], 9022, [['h', CH]]],
    [['archive', '--channel', CH], 9002, [['h', CH], ['archived', 'true']]],
    [['unarchive', '--channel', CH], 9002, [['h', CH], ['archived', 'false']]],
    [['delete', '--channel', CH], 9008, [['h', CH]]],
    [['add-member', '--channel', CH, '--pubkey', pk], 9000, [['h', CH], ['p', pk.toLowerCase()]]],
    [['add-member', '--channel', CH, '--pubkey', pk, '--role', 'bot'], 9000, [['h', CH], ['p', pk.toLowerCase()], ['role', 'bot']]],
    [['remove-member', '--channel', CH, '--pubkey', pk], 9001, [['h', CH], ['p', pk.toLowerCase()]]],
  ];
  for (const [args, kind, tags] of cases) {
    const r = await run(['channels', ...args]);
    assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
    const ev = posted(relay).at(-1);
    assert.equal(ev.kind, kind, args.join(' '));
    assert.deepEqual(ev.tags, tags, args.join(' '));
    assert.equal(ev.pubkey, me.pk);
    assert.equal(r.stdout, `{"accepted":true,"event_id":"${ev.id}","message":""}\n`, args.join(' '));
  }
});

test('channels set-add-policy: content, allow-list', async (t) => {
  const { relay, run } = await setup(t);
  const r = await run(['channels', 'set-add-policy', '--policy', 'owner_only'],
    { env: { SORN_ACP_ALLOWED_CHANNEL_ADD_POLICIES: ' , ,' } });
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 10100);
  assert.deepEqual(ev.tags, []);
  assert.equal(ev.content, '{"channel_add_policy":"owner_only"}');
  assert.deepEqual(r.json[0], { accepted: true, event_id: ev.id, message: '' });

  const allowed = await run(['channels', 'set-add-policy', '--policy', 'nobody'],
    { env: { SORN_ACP_ALLOWED_CHANNEL_ADD_POLICIES: 'nobody,owner_only' } });
  assert.equal(allowed.status, 0, allowed.stderr);

  const before = relay.log.length;
  const denied = await run(['channels', 'set-add-policy', '--policy', 'anyone'],
    { env: { SORN_ACP_ALLOWED_CHANNEL_ADD_POLICIES: ' nobody , owner_only ,' } });
  assert.equal(denied.status, 1);
  assert.equal(denied.error.message,
    "channel_add_policy 'anyone' is not permitted on this deployment (SORN_ACP_ALLOWED_CHANNEL_ADD_POLICIES= nobody , owner_only ,)");
  assert.equal(relay.log.length, before);
});

test('channels writes the relay refuses end with an error and print nothing', async (t) => {
  const { relay, run } = await setup(t);
  const cases = [
    ['create', '--name', 'x', '--type', 'stream', '--visibility', 'open'],
    ['join', '--channel', CH],
    ['add-member', '--channel', CH, '--pubkey', 'a'.repeat(64)],
    ['set-add-policy', '--policy', 'anyone'],
  ];
  for (const args of cases) {
    relay.script('/events', { accepted: false, message: 'restricted: not allowed' });
    const r = await run(['channels', ...args]);
    assert.equal(r.status, 4, args.join(' '));
    assert.equal(r.stdout, '');
    assert.deepEqual(r.error, { error: 'error', message: 'relay rejected event: restricted: not allowed', retryable: false });
  }
  relay.script('/events', { status: 500, error: 'internal' });
  const failed = await run(['channels', 'leave', '--channel', CH]);
  assert.equal(failed.stdout, '');
  assert.equal(failed.error.error, 'relay_error');
});

test('channels usage errors send nothing', async (t) => {
  const { relay, run } = await setup(t);
  const pk = 'a'.repeat(64);
  const cases = [
    [['create', '--name', 'x', '--type', 'stream'], /visibility/],
    [['create', '--name', 'x', '--type', 'Stream', '--visibility', 'open'], /Stream.*stream, forum/s],
    [['create', '--name', 'x', '--type', 'stream', '--visibility', 'Open'], /Open.*open, private/s],
    [['create', '--name', 'x', '--type', 'stream', '--visibility', 'open', '--ttl', '0'], '--ttl must be a positive number of seconds (got: 0)'],
    [['create', '--name', 'x', '--type', 'stream', '--visibility', 'open', '--ttl=-5'], '--ttl must be a positive number of seconds (got: -5)'],
    [['create', '--name', 'x', '--type', 'stream', '--visibility', 'open', '--ttl', '2147483648'], '--ttl is too large (max 2147483647 seconds)'],
    [['create', '--name', '  ', '--type', 'stream', '--visibility', 'open'], 'build_create_channel failed: invalid tag: channel name is required', 4],
    [['update', '--channel', CH, '--ttl', '60', '--no-ttl'], /no-ttl|ttl/],
    [['update', '--channel', 'not-a-uuid'], 'at least one field required (--name, --description, --visibility, --ttl, --no-ttl)'],
    [['update', '--channel', CH, '--name', 'x', '--ttl=-1'], '--ttl must be a positive number of seconds (got: -1)'],
    [['update', '--channel', 'nope', '--name', 'x'], /^invalid UUID: /],
    [['update', '--channel', CH, '--name', ' '], 'build_update_channel failed: invalid tag: channel name is required', 4],
    [['get', '--channel', 'nope'], 'invalid UUID: nope'],
    [['get', CH], /unexpected argument|wasn't expected|found/],
    [['members', '--channel', 'NOPE'], 'invalid UUID: NOPE'],
    [['join', '--channel', 'x'], /^invalid UUID: /],
    [['add-member', '--channel', 'bad', '--pubkey', 'short'], 'must be a 64-character hex string: short'],
    [['add-member', '--channel', CH, '--pubkey', pk, '--role', 'Admin'], '--role must be owner/admin/member/guest/bot (got: Admin)'],
    [['add-member', '--channel', CH, '--pubkey', pk, '--role', 'superuser'], '--role must be owner/admin/member/guest/bot (got: superuser)'],
    [['remove-member', '--channel', CH, '--pubkey', 'g'.repeat(64)], `must be a 64-character hex string: ${'g'.repeat(64)}`],
    [['set-add-policy', '--policy', 'ANYONE'], "--policy must be 'anyone', 'owner_only', or 'nobody' (got: ANYONE)"],
    [['list', '--limit', '4294967296'], /4294967296/],
    [['list', '--limit', '-1'], /limit/],
    [['search'], /query/],
    [['frobnicate'], /frobnicate/],
  ];
  for (const [args, message, code = 1] of cases) {
    const r = await run(['channels', ...args]);
    assert.equal(r.status, code, `${args.join(' ')}: ${r.stderr}`);
    assert.equal(r.stdout, '');
    assert.equal(r.error.error, code === 1 ? 'user_error' : 'error', args.join(' '));
    if (typeof message === 'string') assert.equal(r.error.message, message, args.join(' '));
    else assert.match(r.error.message, message, args.join(' '));
  }
  assert.equal(relay.log.length, 0, 'no request reached the relay');
});

test('channels help: family, subcommands, examples', async (t) => {
  const { relay, run } = await setup(t);
  const bare = await run(['channels']);
  assert.equal(bare.status, 1);
  assert.match(bare.error.message, /set-add-policy/);
  const help = await run(['channels', 'create', '--help']);
  assert.equal(help.status, 0);
  assert.ok(help.stdout.includes('Examples:\n  sorn channels create --name general --type stream --visibility open\n'));
  assert.ok(help.stdout.includes('# ephemeral, archived after 1h idle'));
  assert.ok(help.stdout.includes('stream, forum') || help.stdout.includes('[possible values: stream, forum]'));
  const search = await run(['channels', 'search', '-h']);
  assert.match(search.stdout, /\[default: 1000\]/);
  const list = await run(['channels', 'list', '--help']);
  assert.match(list.stdout, /Maximum number of channels to return \[default: 500\]/);
  assert.match(list.stdout, /sorn channels list --visibility open/);
  const policy = await run(['channels', 'set-add-policy', '--help']);
  assert.match(policy.stdout, /Policy: anyone \| owner_only \| nobody/);
  assert.equal(relay.log.length, 0);
});
