// Where a command picks one event to stand for something, or acts on what it read, it takes only events
// that answer its filter, whose id is the hash of their own fields and, where it trusts their author,
// whose signature verifies. Each place below is served the genuine event (taken) and then a table of
// hostile replies a relay could give: each element that fails counts as absent and never makes the others
// unreadable (the genuine event beside them is still taken), while a reply that cannot be read as a whole
// is the error the command names for it, never an empty answer.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {finalizeEvent, getEventHash, verifyEvent} from 'nostr-tools/pure';

import {makeAuthTag, newIdentity, runSorn, sornEnv, withRelay} from './helpers.js';

const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const OTHER_CH = '22222222-2222-4222-8222-222222222222';
const WF = '11111111-2222-4333-8444-555555555555';
const TARGET = 'a'.repeat(64);
const now = () => Math.floor(Date.now() / 1000);

const flip = (hex) => (hex[0] === '0' ? '1' : '0') + hex.slice(1);
const template = (ev) => ({kind: ev.kind, created_at: ev.created_at, tags: ev.tags, content: ev.content});
// Elements that read as JSON but not as a well-typed event, each as text: an upper-case id; a fractional
// created_at; one beyond a double (JSON.parse reads Infinity); a content whose last copy nests past the
// depth bound.
const DEEP = `${'['.repeat(600)}${']'.repeat(600)}`;
const illTyped = (ev) => [
  JSON.stringify({...ev, id: ev.id.toUpperCase()}),
  JSON.stringify({...ev, created_at: ev.created_at + 0.5}),
  JSON.stringify(ev).replace(`"created_at":${ev.created_at}`, '"created_at":1e400'),
  `${JSON.stringify(ev).slice(0, -1)},"content":${DEEP}}`,
];
// The genuine event as JSON.parse reads it, in forms that a strict reader would refuse: a member no field
// uses, nested past the depth bound or beyond a double; a repeated member whose first copy holds an
// unpaired surrogate escape. Every reader takes it.
const genuineForms = (ev) => [
  ['a member no field uses, nested past the depth bound', `${JSON.stringify(ev).slice(0, -1)},"x":${DEEP}}`],
  ['a member no field uses, beyond a double', `${JSON.stringify(ev).slice(0, -1)},"x":-1e400}`],
  ['a repeated member whose first copy holds an unpaired surrogate', `{"content":"\\ud800",${JSON.stringify(ev).slice(1)}`],
];
const notObjects = (ev) => ['"x"', '5', 'null', '[]', JSON.stringify({id: ev.id})];
const list = (elements) => `[${elements.join(',')}]`;

function posted(relay) {
  return relay.requests('/events').map((r) => {
    assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
    return r.json;
  });
}

function assertError(r, category, message, status) {
  assert.equal(r.stdout, '', r.stderr);
  assert.equal(r.error?.error, category, r.stderr);
  if (message instanceof RegExp)
    assert.match(r.error.message, message);
  else
    assert.equal(r.error.message, message);
  assert.equal(r.status, status);
}

const nothingPosted = (relay) => assert.equal(relay.requests('/events').length, 0, 'nothing written');

// The hostile replies for one place. `author`: the filter names the event's author (or its id), so
// another author's event does not answer it. `trusted`: the command believes the author, so a signature
// that does not verify makes the event absent even when its id holds.
function hostile(place, ev, sk) {
  const stranger = newIdentity();
  const altered = place.alter(structuredClone(ev));
  const cases = [
    ['wrong id', [{...ev, id: flip(ev.id)}]],
    ['altered, original id', [altered]],
    ['wrong kind', [finalizeEvent({...template(ev), kind: place.otherKind}, sk)]],
    ['not objects', list(notObjects(ev))],
    ['ill-typed members', list(illTyped(ev))],
  ];
  if (place.author) cases.push(['wrong author', [finalizeEvent(template(ev), stranger.sk)]]);
  if (place.trusted) {
    cases.push(['bad signature', [{...ev, sig: flip(ev.sig)}]]);
    cases.push(['altered and re-hashed in the author\'s name', [{...altered, id: getEventHash(altered)}]]);
  }
  return cases;
}

// Replies in which the genuine event stands among elements that do not read, or in a form only JSON.parse
// reads: it is taken all the same. Of a member given twice the last counts, as JSON.parse reads it.
const beside = (ev) => [
  ['beside every element that does not read', list([...notObjects(ev), ...illTyped(ev), JSON.stringify(ev)])],
  ['a repeated member, the last one sound', `[{"id":5,"created_at":"x",${JSON.stringify(ev).slice(1)}]`],
  ...genuineForms(ev).map(([name, text]) => [name, list([text])]),
];
// Replies that cannot be read as a whole.
const unreadableReplies = [
  ['not JSON', '<html>proxy error</html>'],
  ['cut short', '[{"id":'],
  ['not an array', '{"events":[]}'],
];

const lookupPlace = (name, args, taken) => ({
  name,
  author: true,
  trusted: false,
  // The known fault: the channel of an edit, deletion or vote steered by an altered "h" tag.
  alter: (ev) => ({...ev, tags: [['h', OTHER_CH]]}),
  otherKind: 7,
  prepare: ({member}) => {
    const ev =
        finalizeEvent({kind: 9, created_at: now() - 10, tags: [['h', CH]], content: 'hello'}, member.sk);
    return {ev, sk: member.sk, args: args(ev)};
  },
  taken,
  absent: (r, {relay, ev}) => {
    assertError(r, 'not_found', `event ${ev.id} not found`, 1);
    nothingPosted(relay);
  },
  unreadable: (r, {relay}) => {
    assertError(r, 'error', /^failed to parse query response: /, 4);
    nothingPosted(relay);
  },
});

const queryResponseError = (r) => assertError(r, 'error', /^failed to parse query response: /, 4);

const postedInChannel = (kind) => (r, {relay}) => {
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, kind);
  assert.deepEqual(ev.tags.find((t) => t[0] === 'h'), ['h', CH]);
};

// A write dated after the stored version it replaces, or (that version absent) at the current time.
const datedAfter = (r, {relay, ev}) => {
  assert.equal(r.status, 0, r.stderr);
  assert.equal(posted(relay)[0].created_at, ev.created_at + 1);
};
const datedNow = (r, {relay}) => {
  assert.equal(r.status, 0, r.stderr);
  assert.ok(Math.abs(posted(relay)[0].created_at - now()) <= 5, 'dated at the current time');
};
const unreadableAs = (prefix) => (r, {relay}) => {
  assertError(r, 'error', new RegExp(`^${prefix}`), 4);
  nothingPosted(relay);
};

const places = [
  lookupPlace(
      'messages edit', (ev) => ['messages', 'edit', '--event', ev.id, '--content', 'fixed'],
      postedInChannel(40003)),
  lookupPlace('messages delete', (ev) => ['messages', 'delete', '--event', ev.id], postedInChannel(9005)),
  lookupPlace(
      'messages vote', (ev) => ['messages', 'vote', '--event', ev.id, '--direction', 'up'],
      postedInChannel(45002)),
  lookupPlace(
      'messages send --reply-to',
      (ev) => ['messages', 'send', '--channel', CH, '--content', 're', '--reply-to', ev.id],
      (r, {relay, ev}) => {
        assert.equal(r.status, 0, r.stderr);
        assert.deepEqual(posted(relay)[0].tags, [['h', CH], ['e', ev.id, '', 'reply']]);
      }),
  lookupPlace(
      'messages thread', (ev) => ['messages', 'thread', '--channel', CH, '--event', ev.id],
      (r) => assert.equal(r.status, 0, r.stderr)),
  {
    name: 'canvas get',
    author: false,
    trusted: false,
    alter: (ev) => ({...ev, content: 'a planted plan'}),
    otherKind: 40101,
    prepare: ({member}) => {
      const ev =
          finalizeEvent({kind: 40100, created_at: now() - 10, tags: [['h', CH]], content: 'plan'}, member.sk);
      return {ev, sk: member.sk, args: ['canvas', 'get', '--channel', CH]};
    },
    taken: (r) => assert.equal(r.stdout, 'plan\n'),
    absent:
        (r) => {
          assert.equal(r.status, 0, r.stderr);
          assert.equal(r.stdout, 'null\n');
        },
    unreadable: queryResponseError,
  },
  {
    // A payment address a relay made up must never come out signed by the user.
    name: 'users set-profile',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, content: JSON.stringify({display_name: 'Me', lud16: 'thief@pay.test'})}),
    otherKind: 1,
    prepare: ({me}) => {
      const ev = finalizeEvent(
          {
            kind: 0,
            created_at: now() - 100,
            tags: [],
            content: JSON.stringify({display_name: 'Me', lud16: 'me@pay.test'})
          },
          me.sk);
      return {ev, sk: me.sk, args: ['users', 'set-profile', '--about', 'hi']};
    },
    taken: (r, {relay}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(
          JSON.parse(posted(relay)[0].content), {display_name: 'Me', lud16: 'me@pay.test', about: 'hi'});
    },
    absent: (r, {relay}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(JSON.parse(posted(relay)[0].content), {about: 'hi'});
    },
    unreadable: unreadableAs('failed to parse profile query: '),
  },
  {
    name: 'users set-status (the date of the stored status)',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, content: 'elsewhere'}),
    otherKind: 30316,
    prepare: ({me}) => {
      const ev = finalizeEvent(
          {kind: 30315, created_at: now() + 1000, tags: [['d', 'general']], content: 'busy'}, me.sk);
      return {ev, sk: me.sk, args: ['users', 'set-status', '--text', 'free']};
    },
    taken: datedAfter,
    absent: datedNow,
    unreadable: unreadableAs('failed to parse status query: '),
  },
  {
    name: 'social set-contacts (the date of the stored list)',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, tags: []}),
    otherKind: 10000,
    prepare: ({me, member}) => {
      const ev =
          finalizeEvent({kind: 3, created_at: now() + 1000, tags: [['p', member.pk]], content: ''}, me.sk);
      return {ev, sk: me.sk, args: ['social', 'set-contacts', '--contacts', '[]']};
    },
    taken: datedAfter,
    absent: datedNow,
    unreadable: unreadableAs('failed to parse contact list query: '),
  },
  {
    name: 'social set-list (the date of the stored set)',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, tags: [['d', 'foes']]}),
    otherKind: 30003,
    prepare: ({me}) => {
      const ev = finalizeEvent(
          {kind: 30000, created_at: now() + 1000, tags: [['d', 'friends']], content: ''}, me.sk);
      return {ev, sk: me.sk, args: ['social', 'set-list', '--kind', '30000', '--tags', '[["d","friends"]]']};
    },
    taken: datedAfter,
    absent: datedNow,
    unreadable: unreadableAs('failed to parse list query: '),
  },
  {
    name: 'emoji set (the stored set it edits)',
    author: true,
    trusted: true,
    alter: (ev) =>
        ({...ev, tags: [['d', 'sorn:custom-emoji'], ['emoji', 'planted', 'https://img.test/x.gif']]}),
    otherKind: 30031,
    prepare: ({me}) => {
      const ev = finalizeEvent(
          {
            kind: 30030,
            created_at: now() - 100,
            content: '',
            tags: [['d', 'sorn:custom-emoji'], ['emoji', 'keep', 'https://img.test/k.gif']]
          },
          me.sk);
      return {ev, sk: me.sk, args: ['emoji', 'set', '--shortcode', 'new', '--url', 'https://img.test/n.gif']};
    },
    taken: (r, {relay}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(
          posted(relay)[0].tags.filter((t) => t[0] === 'emoji').map((t) => t[1]), ['keep', 'new']);
    },
    absent: (r, {relay}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(posted(relay)[0].tags.filter((t) => t[0] === 'emoji').map((t) => t[1]), ['new']);
    },
    unreadable: unreadableAs('failed to parse own emoji set: '),
  },
  {
    name: 'workflows update (the revision it replaces)',
    author: false,
    trusted: true,
    alter: (ev) => ({...ev, content: 'steps: []\n'}),
    otherKind: 30621,
    prepare: ({member}) => {
      const ev = finalizeEvent(
          {kind: 30620, created_at: now() + 1000, content: 'name: a\n', tags: [['d', WF], ['h', CH]]},
          member.sk);
      return {
        ev,
        sk: member.sk,
        args: ['workflows', 'update', '--channel', CH, '--workflow', WF, '--yaml', 'name: b\n']
      };
    },
    taken: (r, {relay, ev}) => {
      assert.equal(r.status, 0, r.stderr);
      const [sent] = posted(relay);
      assert.deepEqual(sent.tags.find((t) => t[0] === 'expected-revision'), ['expected-revision', ev.id]);
      assert.equal(sent.created_at, ev.created_at + 1);
    },
    absent: (r, {relay}) => {
      assertError(r, 'not_found', `workflow ${WF} not found`, 1);
      nothingPosted(relay);
    },
    unreadable: (r, {relay}) => {
      queryResponseError(r);
      nothingPosted(relay);
    },
  },
  {
    name: 'workflows get',
    author: false,
    trusted: true,
    alter: (ev) => ({...ev, content: 'steps: []\n'}),
    otherKind: 30621,
    prepare: ({member}) => {
      const ev = finalizeEvent(
          {kind: 30620, created_at: now() - 10, content: 'name: a\n', tags: [['d', WF], ['h', CH]]},
          member.sk);
      return {ev, sk: member.sk, args: ['workflows', 'get', '--workflow', WF]};
    },
    taken: (r) => assert.equal(JSON.parse(r.stdout).content, 'name: a\n'),
    absent:
        (r) => {
          assert.equal(r.status, 0, r.stderr);
          assert.equal(r.stdout, 'null\n');
        },
    unreadable: queryResponseError,
  },
  {
    // The root names the author, who may assign anyone.
    name: 'issues assign (the issue root)',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, tags: [['a', `30617:${TARGET}:elsewhere`]]}),
    otherKind: 1622,
    prepare: ({me, member}) => {
      const ev = finalizeEvent(
          {kind: 1621, created_at: now() - 10, content: 'bug', tags: [['a', `30617:${TARGET}:repo`]]}, me.sk);
      return {
        ev,
        sk: me.sk,
        args: ['issues', 'assign', '--issue', ev.id, '--repo-owner', TARGET, '--repo-id', 'repo', '--assignee',
          member.pk],
      };
    },
    taken: (r, {relay, member}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(posted(relay)[0].tags.filter((t) => t[0] === 'p'), [['p', member.pk]]);
    },
    absent: (r, {relay}) => {
      assertError(r, 'error', 'issue root was not returned by the relay', 4);
      nothingPosted(relay);
    },
    unreadable: unreadableAs('parse issue assignment context: '),
  },
  {
    name: 'repos bind (the announcement it rebuilds)',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, tags: [['d', 'r'], ['sorn-protect', 'refs/heads/*', 'push:admin']]}),
    otherKind: 30618,
    prepare: ({me}) => {
      const ev = finalizeEvent(
          {kind: 30617, created_at: now() - 100, content: '', tags: [['d', 'r'], ['name', 'R']]}, me.sk);
      return {ev, sk: me.sk, args: ['repos', 'bind', '--id', 'r', '--channel', CH]};
    },
    taken: (r, {relay}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(posted(relay)[0].tags, [['d', 'r'], ['name', 'R'], ['sorn-channel', CH]]);
    },
    absent: (r, {relay}) => {
      assertError(r, 'not_found', 'repository "r" was not found for the current identity', 1);
      nothingPosted(relay);
    },
    // The repository commands name an error for a reply that is not a list of events.
    unreadable: unreadableAs('failed to parse relay response: '),
  },
  {
    name: 'projects get (the head of a project)',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, content: 'planted'}),
    otherKind: 30617,
    prepare: ({me}) => {
      const ev = finalizeEvent(
          {kind: 30621, created_at: now() - 100, content: '', tags: [['d', 'web'], ['name', 'Web']]}, me.sk);
      return {ev, sk: me.sk, args: ['projects', 'get', 'web']};
    },
    taken: (r, {ev}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.json[0].event_id, ev.id);
    },
    absent: (r) => {
      assert.equal(r.stdout, '');
      assert.equal(r.error?.error, 'not_found', r.stderr);
    },
    unreadable: unreadableAs('failed to parse relay response: '),
  },
  {
    name: 'notes get --naddr',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, content: 'planted'}),
    otherKind: 30024,
    prepare: ({me}) => {
      const ev = finalizeEvent(
          {kind: 30023, created_at: now() - 100, content: 'body', tags: [['d', 'n'], ['title', 'T']]}, me.sk);
      return {ev, sk: me.sk, args: ['notes', 'get', '--naddr', `30023:${me.pk}:n`, '--content-only']};
    },
    taken: (r) => assert.equal(r.stdout, 'body\n'),
    absent: (r, {me}) => assertError(r, 'not_found', `note not found: 30023:${me.pk}:n`, 1),
    unreadable: unreadableAs('failed to parse relay response: '),
  },
  {
    name: 'reactions remove (the reaction it deletes)',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, tags: [['e', 'b'.repeat(64)]]}),
    otherKind: 1,
    prepare: ({me}) => {
      const ev = finalizeEvent({kind: 7, created_at: now() - 10, content: '👍', tags: [['e', TARGET]]}, me.sk);
      return {ev, sk: me.sk, args: ['reactions', 'remove', '--event', TARGET, '--emoji', '👍']};
    },
    taken: (r, {relay, ev}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(posted(relay)[0].tags.find((t) => t[0] === 'e'), ['e', ev.id]);
    },
    absent: (r, {relay}) => {
      assertError(r, 'error', `no reaction with emoji '👍' found for your pubkey on event ${TARGET}`, 4);
      nothingPosted(relay);
    },
    // The family's own words: the reader's message after its prefix, or that the reply is no array.
    unreadable: unreadableAs('(failed to parse reactions query: |reactions query response is not an array$)'),
  },
  {
    // The attestation travels in the request on the target's word: two looks, as the command makes.
    name: 'agents archive (the target\'s attested profile)',
    author: true,
    trusted: true,
    repeat: 2,
    alter: (ev) => ({...ev, content: '{"name":"planted"}'}),
    otherKind: 1,
    prepare: ({me, agent}) => {
      const ev = finalizeEvent(
          {kind: 0, created_at: now() - 10, content: '{}', tags: [makeAuthTag(me.sk, agent.pk)]}, agent.sk);
      return {ev, sk: agent.sk, args: ['agents', 'archive', agent.pk]};
    },
    taken: (r, {relay}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.ok(posted(relay)[0].tags.some((t) => t[0] === 'auth'));
    },
    absent: (r, {relay, agent}) => {
      assertError(
          r, 'user_error', new RegExp(`^no kind:0 profile found for target ${agent.pk}; refusing`), 1);
      nothingPosted(relay);
    },
    unreadable: unreadableAs('invalid kind:0 query response: '),
  },
  {
    name: 'users get --owner (the owner\'s agent records)',
    author: true,
    trusted: true,
    alter: (ev) => ({...ev, tags: [['d', 'c'.repeat(64)]]}),
    otherKind: 30178,
    prepare: ({me, agent, relay}) => {
      const ev = relay.agentRecord(me.sk, agent.pk, 'scout', {createdAt: now() - 10});
      return {ev, sk: me.sk, args: ['users', 'get', '--name', 'scout', '--owner', 'me']};
    },
    taken: (r, {agent}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(r.json[0].map((row) => row.pubkey), [agent.pk]);
    },
    absent: (r) => {
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stdout, '[]\n');
    },
    unreadable: (r) => assertError(r, 'error', /^failed to parse query response: /, 4),
  },
  {
    // The relay signs the member list with its own key: any author's list that answers the filter counts.
    name: 'messages send "@name" (the channel member list)',
    author: false,
    trusted: false,
    alter: (ev) => ({...ev, tags: [['d', CH], ['p', 'd'.repeat(64)]]}),
    otherKind: 39001,
    prepare: ({relay, member}) => {
      relay.profile(member.sk, {name: 'ann'});
      const ev = relay.sign(
          {kind: 39002, created_at: now() - 10, tags: [['d', CH], ['p', member.pk, '', 'member']]});
      return {ev, sk: relay.secretKey, args: ['messages', 'send', '--channel', CH, '--content', 'hi @ann']};
    },
    taken: (r, {relay, member}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(posted(relay)[0].tags.filter((t) => t[0] === 'p'), [['p', member.pk]]);
    },
    absent: (r, {relay}) => {
      assertError(r, 'error', 'could not load channel membership for mention preflight', 4);
      nothingPosted(relay);
    },
    unreadable: (r, {relay}) => {
      assertError(r, 'error', 'could not load channel membership for mention preflight', 4);
      nothingPosted(relay);
    },
  },
  {
    // Any author may carry the name (the lookup names none); the name stands only on the author's signature.
    name: 'messages search --author (a name to a key)',
    author: false,
    trusted: true,
    alter: (ev) => ({...ev, content: JSON.stringify({name: 'ann', about: 'planted'})}),
    otherKind: 1,
    prepare: ({member}) => {
      const ev = finalizeEvent(
          {kind: 0, created_at: now() - 10, tags: [], content: JSON.stringify({name: 'ann'})}, member.sk);
      return {ev, sk: member.sk, args: ['messages', 'search', '--author', 'ann']};
    },
    taken: (r, {relay, member}) => {
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(relay.requests('/query').at(-1).json[0].authors, [member.pk]);
    },
    absent: (r) => assertError(
        r, 'user_error', 'no user found with name \'ann\' \u2014 pass a hex pubkey or npub instead', 1),
    unreadable: queryResponseError,
  },
];

async function runPlace(t, place, reply) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const member = newIdentity();
  const agent = newIdentity();
  const ctx = {relay, me, member, agent};
  const {ev, sk, args} = place.prepare(ctx);
  const answer = typeof reply === 'function' ? reply(ev, sk) : reply;
  const step = typeof answer === 'string' ? {status: 200, body: answer} : {status: 200, json: answer};
  relay.script('/query', Array(place.repeat ?? 1).fill(step));
  const r = await runSorn(args, {env: sornEnv(relay, me)});
  const left = relay.unusedSteps()['/query']?.length ?? 0;
  assert.ok(left < (place.repeat ?? 1), 'the reply answered the query of the place');
  return {r, ctx: {...ctx, ev}};
}

for (const place of places) {
  test(`checks: ${place.name}`, async (t) => {
    await t.test('the genuine event is taken', async (t) => {
      const {r, ctx} = await runPlace(t, place, (ev) => [ev]);
      place.taken(r, ctx);
    });
    // The cases depend only on the event's shape; each run gets a fresh relay and event.
    const probe = place.prepare(
        {relay: await withRelay(t), me: newIdentity(), member: newIdentity(), agent: newIdentity()});
    for (const [name] of hostile(place, probe.ev, probe.sk)) {
      await t.test(name, async (t) => {
        const {r, ctx} = await runPlace(t, place, (ev, sk) => new Map(hostile(place, ev, sk)).get(name));
        place.absent(r, ctx);
      });
    }
    for (const [name] of beside(probe.ev, probe.sk)) {
      await t.test(name, async (t) => {
        const {r, ctx} = await runPlace(t, place, (ev, sk) => new Map(beside(ev, sk)).get(name));
        place.taken(r, ctx);
      });
    }
    for (const [name, reply] of unreadableReplies) {
      await t.test(`unreadable reply: ${name}`, async (t) => {
        const {r, ctx} = await runPlace(t, place, reply);
        place.unreadable(r, ctx);
      });
    }
  });
}
