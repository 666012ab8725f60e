// `sorn channels create --template`: the template file, roster resolution against the relay, the events
// that follow the creation, and the report.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {finalizeEvent, getEventHash, verifyEvent} from 'nostr-tools/pure';

import {makeAuthTag, newIdentity, runSorn, sornEnv, withRelay} from './helpers.js';

function tempFile(t, value) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorn-templates-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'channel-templates.json');
  fs.writeFileSync(file, typeof value === 'string' ? value : JSON.stringify(value));
  return { dir, file };
}

const TEMPLATE = {
  name: 'Sorn Team',
  description: 'from the template',
  channel_type: 'forum',
  visibility: 'private',
  canvas_template: '# {channel.name}\nmade from {template.name}; again {channel.name}',
  agents: { personas: [{ personaId: 'writer' }, { personaId: 'critic' }, { personaId: 'writer' }], teams: [{ teamId: 'core' }] },
  extra: 'ignored',
};

const agentKey = () => newIdentity().pk;

// Owner-authored team (30176) and managed-agent (30177) events. Their content is read as JSON.parse reads
// it: of a repeated key the last counts, and an unpaired surrogate or a member nested past any depth bound
// in a member the reading does not use spoils nothing.
function ownerEvents(owner, agents) {
  const now = Math.floor(Date.now() / 1000);
  const deep = `${'['.repeat(600)}${']'.repeat(600)}`;
  const evs = [finalizeEvent({ kind: 30176, created_at: now, tags: [['d', 'core']],
    content: `{"persona_ids":["nobody"],"name":"core \ud83d","persona_ids":${JSON.stringify(['critic', 'planner', 7, 'ghost'])}}` }, owner.sk)];
  for (const [i, [persona, pk]] of agents.entries()) {
    const content = i === 0 ? `{"persona_id":"someone else","about":"\ud83d","x":${deep},"persona_id":${JSON.stringify(persona)}}`
      : JSON.stringify({ persona_id: persona, other: 1 });
    evs.push(finalizeEvent({ kind: 30177, created_at: now, tags: [['d', pk]], content }, owner.sk));
  }
  // Ignored: no d, non-JSON content, null persona, a persona nobody wants.
  evs.push(finalizeEvent({ kind: 30177, created_at: now, tags: [], content: '{"persona_id":"writer"}' }, owner.sk));
  evs.push(finalizeEvent({ kind: 30177, created_at: now, tags: [['d', agentKey()]], content: 'not json' }, owner.sk));
  evs.push(finalizeEvent({ kind: 30177, created_at: now, tags: [['d', agentKey()]], content: '{"persona_id":null}' }, owner.sk));
  evs.push(finalizeEvent({ kind: 30177, created_at: now, tags: [['d', agentKey()]], content: '{"persona_id":"unwanted"}' }, owner.sk));
  return evs;
}

test('create from a template: roster, canvas, members, report', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const writer = agentKey();
  const critic = agentKey();
  const plannerArchived = agentKey();
  const ghostArchived = agentKey();
  relay.seed(ownerEvents(me, [['writer', writer], ['critic', critic], ['planner', plannerArchived], ['planner', ghostArchived]]));
  relay.setArchived([plannerArchived, ghostArchived]);
  const { file } = tempFile(t, [{ name: 'other' }, TEMPLATE]);

  const r = await runSorn(['channels', 'create', '--name', 'project-x', '--template', 'sorn team', '--templates-file', file],
    { env: sornEnv(relay, me) });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '');

  const q = relay.requests('/query').map((x) => x.json);
  assert.deepEqual(q[0], [{ kinds: [30176], authors: [me.pk], '#d': ['core'], limit: 1 }]);
  assert.deepEqual(q[1], [{ kinds: [30177], authors: [me.pk], limit: 500 }]);

  const evs = relay.requests('/events').map((x) => x.json);
  for (const ev of evs) assert.ok(verifyEvent(ev));
  assert.deepEqual(evs.map((e) => e.kind), [9007, 40100, 9000, 9000]);
  const id = evs[0].tags[0][1];
  assert.deepEqual(evs[0].tags, [['h', id], ['name', 'project-x'], ['visibility', 'private'], ['channel_type', 'forum'],
    ['about', 'from the template']]);
  assert.deepEqual(evs[1].tags, [['h', id]]);
  assert.equal(evs[1].content, '# project-x\nmade from Sorn Team; again project-x');
  assert.deepEqual(evs[2].tags, [['h', id], ['p', writer], ['role', 'bot']]);
  assert.deepEqual(evs[3].tags, [['h', id], ['p', critic], ['role', 'bot']]);

  // Instances keep the relay's order, which among equal times is by event id.
  const excluded = r.json[0].archived_excluded;
  assert.deepEqual([...excluded].sort((a, b) => (a.pubkey < b.pubkey ? -1 : 1)),
    [{ persona_id: 'planner', pubkey: plannerArchived }, { persona_id: 'planner', pubkey: ghostArchived }]
      .sort((a, b) => (a.pubkey < b.pubkey ? -1 : 1)));
  assert.equal(r.stdout, JSON.stringify({
    archived_excluded: excluded,
    canvas_applied: true,
    channel_id: id,
    member_failures: [],
    members_added: [{ persona_id: 'writer', pubkey: writer }, { persona_id: 'critic', pubkey: critic }],
    skipped: [{ persona_id: 'planner', reason: 'all instances archived' }, { persona_id: 'ghost', reason: 'no live instances' }],
    status: 'ok',
    template: 'Sorn Team',
  }) + '\n');
});

test(
    'the roster takes only the owner\'s own signed team and records, and of each record the newest',
    async (t) => {
      const relay = await withRelay(t);
      const me = newIdentity();
      const stranger = newIdentity();
      const now = Math.floor(Date.now() / 1000);
      const {file} = tempFile(
          t, [{...TEMPLATE, agents: {personas: [{personaId: 'writer'}], teams: [{teamId: 'core'}]}}]);
      const run = () => runSorn(
          ['channels', 'create', '--name', 'x', '--template', 'Sorn Team', '--templates-file', file],
          {env: sornEnv(relay, me)});
      const team = finalizeEvent(
          {
            kind: 30176,
            created_at: now,
            tags: [['d', 'core']],
            content: JSON.stringify({persona_ids: ['critic']})
          },
          me.sk);

      // A team altered under its id is no team of the owner.
      relay.script(
          '/query',
          [{status: 200, json: [{...team, content: JSON.stringify({persona_ids: ['critic', 'intruder']})}]}]);
      const altered = await run();
      assert.equal(altered.status, 1, altered.stderr);
      assert.deepEqual(altered.error, {
        error: 'not_found',
        message: `team 'core' not found for effective owner ${me.pk}`,
        retryable: false
      });
      assert.equal(relay.requests('/events').length, 0);

      const writer = agentKey();
      const record = (persona, pk, at, sk = me.sk) => finalizeEvent(
          {kind: 30177, created_at: at, tags: [['d', pk]], content: JSON.stringify({persona_id: persona})},
          sk);
      // In the owner's name but not signed by the owner: it would add a stranger's key as the critic.
      const madeUp = record('critic', stranger.pk, now, stranger.sk);
      madeUp.pubkey = me.pk;
      madeUp.id = getEventHash(madeUp);
      // The writer ran the critic persona before; a relay that still serves that version must not double it.
      relay.script('/query', [
        {status: 200, json: [team]},
        {status: 200, json: [record('critic', writer, now - 10), record('writer', writer, now), madeUp]}
      ]);
      const r = await run();
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(r.json[0].members_added, [{persona_id: 'writer', pubkey: writer}]);
      assert.deepEqual(r.json[0].skipped, [{persona_id: 'critic', reason: 'no live instances'}]);
      assert.deepEqual(relay.requests('/events').map((x) => x.json.kind), [9007, 40100, 9000]);
    });

test('a creation the relay refuses stops there: no canvas, no members, an error', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  relay.seed(ownerEvents(me, [['writer', agentKey()]]));
  const { file } = tempFile(t, [TEMPLATE]);
  relay.script('/events', { accepted: false, message: 'restricted: channel creation disabled' });
  const r = await runSorn(['channels', 'create', '--name', 'x', '--template', 'Sorn Team', '--templates-file', file],
    { env: sornEnv(relay, me) });
  assert.equal(r.status, 4);
  assert.equal(r.stdout, '');
  assert.deepEqual(r.error, { error: 'error', message: 'relay rejected event: restricted: channel creation disabled', retryable: false });
  assert.deepEqual(relay.requests('/events').map((x) => x.json.kind), [9007]);
});

test('a canvas the relay refuses ends the command there with the rejection error naming the channel', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  relay.seed(ownerEvents(me, [['writer', agentKey()]]));
  const { file } = tempFile(t, [TEMPLATE]);
  relay.script('/events', ['pass', { accepted: false, message: 'blocked: canvas locked' }]);
  const r = await runSorn(['channels', 'create', '--name', 'x', '--template', 'Sorn Team', '--templates-file', file],
    { env: sornEnv(relay, me) });
  assert.equal(r.status, 4);
  assert.equal(r.stdout, '');
  const id = relay.requests('/events')[0].json.tags[0][1];
  assert.deepEqual(r.error, { error: 'error', message: `relay rejected event: blocked: canvas locked (channel ${id} was created)`, retryable: false });
  assert.deepEqual(relay.requests('/events').map((x) => x.json.kind), [9007, 40100], 'no member after the refusal');
});

test('a member the relay refuses ends the command naming the channel; later members are not sent', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const writer = agentKey();
  const critic = agentKey();
  relay.seed(ownerEvents(me, [['writer', writer], ['critic', critic]]));
  const { file } = tempFile(t, [TEMPLATE]);
  relay.script('/events', ['pass', 'pass', { accepted: false, message: 'blocked: not allowed' }]);
  const r = await runSorn(['channels', 'create', '--name', 'x', '--template', 'Sorn Team', '--templates-file', file],
    { env: sornEnv(relay, me) });
  assert.equal(r.status, 4);
  assert.equal(r.stdout, '');
  const id = relay.requests('/events')[0].json.tags[0][1];
  assert.deepEqual(r.error, { error: 'error', message: `relay rejected event: blocked: not allowed (channel ${id} was created)`, retryable: false });
  assert.equal(relay.requests('/events').length, 3);
});

test('a member addition failing with an error status or in the builder is reported, not added', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const writer = agentKey();
  const critic = agentKey();
  relay.seed(ownerEvents(me, [['writer', writer], ['critic', critic], ['planner', 'not-a-key']]));
  const { file } = tempFile(t, [TEMPLATE]);
  relay.script('/events', ['pass', 'pass', 403, 'pass']);
  const r = await runSorn(['channels', 'create', '--name', 'x', '--template', 'Sorn Team', '--templates-file', file],
    { env: sornEnv(relay, me) });
  assert.equal(r.status, 0, r.stderr);
  const report = r.json[0];
  assert.equal(report.status, 'partial');
  assert.equal(report.canvas_applied, true);
  assert.equal(report.member_failures.length, 2);
  assert.equal(report.member_failures[0].persona_id, 'writer');
  assert.equal(report.member_failures[0].pubkey, writer);
  assert.match(report.member_failures[0].error, /^relay error 403: /);
  assert.equal(report.member_failures[1].persona_id, 'planner');
  assert.match(report.member_failures[1].error, /^build_add_member failed: .*target_pubkey/);
  assert.equal(relay.requests('/events').length, 4, 'the bad key never reaches the relay');
  assert.deepEqual(report.members_added, [{ persona_id: 'critic', pubkey: critic }]);
});

test('an untrusted snapshot warns on standard error and in the report', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const writer = agentKey();
  relay.seed(ownerEvents(me, [['writer', writer]]));
  relay.setInfo({ name: 'no self here' });
  const { file } = tempFile(t, [{ name: 'T', agents: { personas: [{ personaId: 'writer' }] } }]);
  const r = await runSorn(['channels', 'create', '--name', 'x', '--template', 'T', '--templates-file', file],
    { env: sornEnv(relay, me) });
  assert.equal(r.status, 0, r.stderr);
  const warning = "archived-identities snapshot untrusted, proceeding without archive filtering: relay info document missing 'self' field";
  assert.equal(r.stderr, `${JSON.stringify({ warning })}\n`);
  assert.equal(r.json[0].archive_state_warning, warning);
  assert.equal(r.json[0].canvas_applied, false, 'no canvas_template');
  const evs = relay.requests('/events').map((x) => x.json);
  assert.deepEqual(evs[0].tags.slice(1), [['name', 'x'], ['visibility', 'open'], ['channel_type', 'stream']]);
});

test('the effective owner is the auth tag owner', async (t) => {
  const relay = await withRelay(t);
  const owner = newIdentity();
  const agent = newIdentity();
  relay.seed(ownerEvents(owner, []));
  const { file } = tempFile(t, [{ name: 'T', agents: { teams: [{ teamId: 'core' }] } }]);
  const r = await runSorn(['channels', 'create', '--name', 'x', '--template', 'T', '--templates-file', file],
    { env: sornEnv(relay, agent, { authTag: makeAuthTag(owner.sk, agent.pk) }) });
  assert.equal(r.status, 0, r.stderr);
  const q = relay.requests('/query').map((x) => x.json);
  assert.deepEqual(q[0][0].authors, [owner.pk]);
  assert.deepEqual(q[1][0].authors, [owner.pk]);
  assert.deepEqual(r.json[0].skipped.map((s) => s.persona_id), ['critic', 'planner', 'ghost']);
});

test('no roster: no roster queries; the default path under XDG_DATA_HOME', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorn-xdg-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const store = path.join(dir, 'com.sorn.desktop', 'templates');
  fs.mkdirSync(store, { recursive: true });
  fs.writeFileSync(path.join(store, 'channel-templates.json'), JSON.stringify([{ name: 'Bare', channel_type: 'nonsense' }]));
  const r = await runSorn(['channels', 'create', '--name', 'x', '--template', 'BARE', '--type', 'stream'],
    { env: sornEnv(relay, me, { XDG_DATA_HOME: dir }) });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(relay.requests('/query').length, 0);
  assert.equal(relay.requests('/').length, 0);
  assert.deepEqual(Object.keys(r.json[0]), ['archived_excluded', 'canvas_applied', 'channel_id', 'member_failures',
    'members_added', 'skipped', 'status', 'template']);
  assert.equal(r.json[0].status, 'ok');
});

test('template errors end the command before anything is written', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const dupA = agentKey();
  const dupB = agentKey();
  relay.seed(ownerEvents(me, [['writer', dupA], ['writer', dupB]]));
  const { file, dir } = tempFile(t, [{ name: 'Bad', channel_type: 'nonsense' }, { name: 'BadVis', visibility: 'public' },
    { name: 'Dup', agents: { personas: [{ personaId: 'writer' }] } }, { name: 'NoTeam', agents: { teams: [{ teamId: 'missing' }] } }]);
  const broken = tempFile(t, '[{"name":"a","agents":{"teams":[{}]}}]').file;
  const cases = [
    [['--template', 'x', '--templates-file', path.join(dir, 'none.json')], 1, 'not_found',
      `no channel templates store found at ${path.join(dir, 'none.json')} (create a template in Sorn Desktop first, or pass --templates-file)`],
    [['--template', 'zzz', '--templates-file', file], 1, 'not_found', "no channel template named 'zzz' (available: Bad, BadVis, Dup, NoTeam)"],
    [['--template', 'bad', '--templates-file', file], 1, 'user_error', "template channel_type must be 'stream' or 'forum' (got: nonsense)"],
    [['--template', 'badvis', '--templates-file', file], 1, 'user_error', "template visibility must be 'open' or 'private' (got: public)"],
    [['--template', 'Dup', '--templates-file', file, '--ttl', '0'], 1, 'user_error', '--ttl must be a positive number of seconds (got: 0)'],
    [['--template', 'Dup', '--templates-file', file], 1, 'user_error',
      `persona 'writer' has 2 live instances for this owner (${[dupA, dupB].sort().reverse().join(', ')}); pass a template with a single instance per persona, or resolve the duplicate in Sorn Desktop before creating the channel`],
    [['--template', 'NoTeam', '--templates-file', file], 1, 'not_found', `team 'missing' not found for effective owner ${me.pk}`],
    [['--template', 'a', '--templates-file', broken], 4, 'error', /^failed to parse .*missing field `teamId`/],
    [['--template', 'a', '--templates-file', dir], 4, 'error', /^failed to read /],
  ];
  for (const [args, status, category, message] of cases) {
    const r = await runSorn(['channels', 'create', '--name', 'x', ...args], { env: sornEnv(relay, me) });
    assert.equal(r.status, status, `${args.join(' ')}: ${r.stderr}`);
    assert.equal(r.error.error, category, args.join(' '));
    if (typeof message === 'string' && message.startsWith('persona')) {
      assert.match(r.error.message, /^persona 'writer' has 2 live instances for this owner \(/);
      assert.ok(r.error.message.includes(dupA) && r.error.message.includes(dupB));
    } else if (typeof message === 'string') {
      assert.equal(r.error.message, message);
    } else {
      assert.match(r.error.message, message);
    }
    assert.equal(r.stdout, '');
  }
  assert.equal(relay.requests('/events').length, 0, 'nothing written');
});
