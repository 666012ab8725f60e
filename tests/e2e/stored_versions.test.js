// A write that rebuilds a stored version reads it first; the stored version is what JSON.parse makes of the
// relay's reply, so every value it holds comes back in the write. One table of stored versions that only
// JSON.parse reads as they stand (an unpaired surrogate in the content, in a tag value, in the content's own
// JSON; a repeated member whose overridden first copy is flawed; a member no NIP-01 field uses, nested 600
// deep) runs through one write of each shared reader: the compact records (users set-profile, emoji set),
// the in-place pick (repos create over a stored announcement) and the typed reading (notes set). Each
// asserts that the write carries every stored value, checked with nostr-tools.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {finalizeEvent, verifyEvent} from 'nostr-tools/pure';

import {newIdentity, runSorn, sornEnv, withRelay} from './helpers.js';

const now = () => Math.floor(Date.now() / 1000);
const DEEP = `${'['.repeat(600)}${']'.repeat(600)}`;
// A value nested 10,000 deep, as a member of profile content.
const DEEP_MEMBER = `${'['.repeat(10000)}${']'.repeat(10000)}`;
const CH = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';

const posted = (relay) => relay.requests('/events').map((r) => {
  assert.ok(verifyEvent(r.json), 'the event verifies with nostr-tools');
  return r.json;
});
const tagsNamed = (ev, name) => ev.tags.filter((t) => t[0] === name);

// Each write: how its stored version looks (the values it must carry, with a lone surrogate where the row
// puts one), the command, and the check of what it published.
const writes = [
  {
    name: 'users set-profile (compact records)',
    stored: ({lone, ownJson, old}) => ({
      kind: 0,
      tags: lone.tag ? [['t', 'tag \ud83d']] : [],
      content: old ? JSON.stringify({about: 'older', picture: 'https://p.example/old.png'})
          : ownJson ? JSON.stringify({about: 'broken \ud83d emoji', picture: 'https://p.example/a.png'})
          // The content's text itself holds the surrogate, as a client that builds the JSON by hand writes it.
          : lone.content ? '{"about":"broken \ud83d emoji","picture":"https://p.example/a.png"}'
          : JSON.stringify({about: 'plain', picture: 'https://p.example/a.png'}),
    }),
    args: ['users', 'set-profile', '--name', 'New'],
    carried: (ev, stored) => {
      const before = JSON.parse(stored.content);
      assert.deepEqual(JSON.parse(ev.content), {display_name: 'New', about: before.about, picture: before.picture});
    },
  },
  {
    name: 'emoji set (compact records)',
    stored: ({lone, old}) => ({
      kind: 30030,
      tags: [['d', 'sorn:custom-emoji'],
        ['emoji', old ? 'dog' : 'cat', lone.tag ? 'https://e.example/\ud83d.png' : 'https://e.example/cat.png']],
      content: lone.content ? 'set \ud83d' : '',
    }),
    args: ['emoji', 'set', '--shortcode', 'wave', '--url', 'https://e.example/wave.png'],
    carried: (ev, stored) => {
      assert.deepEqual(tagsNamed(ev, 'emoji'), [...tagsNamed(stored, 'emoji'), ['emoji', 'wave', 'https://e.example/wave.png']]);
    },
  },
  {
    name: 'repos create over the stored announcement (the in-place pick)',
    stored: ({lone, me, old}) => ({
      kind: 30617,
      tags: [['d', 'r'], ['name', 'R'], ['sorn-channel', CH],
        ['sorn-protect', old ? 'refs/heads/old' : lone.tag ? 'refs/heads/\ud83d' : 'refs/heads/main', 'owner-only', me.pk]],
      content: lone.content ? 'about \ud83d' : '',
    }),
    args: ['repos', 'create', '--id', 'r', '--name', 'R2'],
    carried: (ev, stored) => {
      assert.deepEqual(tagsNamed(ev, 'sorn-channel'), tagsNamed(stored, 'sorn-channel'));
      assert.deepEqual(tagsNamed(ev, 'sorn-protect'), tagsNamed(stored, 'sorn-protect'));
      assert.equal(ev.created_at, stored.created_at + 1);
    },
  },
  {
    name: 'notes set (the typed reading)',
    stored: ({lone, old}) => ({
      kind: 30023,
      tags: [['d', 'n'], ['title', old ? 'Older' : lone.tag ? 'Plan \ud83d' : 'Plan'], ['summary', 'S'], ['t', 'team']],
      content: lone.content ? 'old \ud83d body' : 'old body',
    }),
    args: ['notes', 'set', '--name', 'n', '--content', 'new body'],
    carried: (ev, stored) => {
      assert.equal(ev.content, 'new body');
      for (const name of ['title', 'summary', 't']) assert.deepEqual(tagsNamed(ev, name), tagsNamed(stored, name), name);
    },
  },
];

// A number as JSON.stringify does not write it, with the same value: 1765001000 as 1.765001e9.
const exponentForm = (n) => {
  const s = String(n);
  return s.length > 1 ? `${s[0]}.${s.slice(1)}e${s.length - 1}` : `${s}e0`;
};

// Each row: how the stored event stands in the reply. `lone` and `ownJson` shape the stored values; `text`
// writes the signed event into the reply.
const rows = [
  {
    name: 'created_at written N.0 and kind with an exponent',
    lone: {},
    text: (ev) => JSON.stringify(ev).replace(`"created_at":${ev.created_at}`, `"created_at":${ev.created_at}.0`)
        .replace(`"kind":${ev.kind}`, `"kind":${ev.kind / 10}e1`),
  },
  {
    name: 'created_at in exponent form and kind written N.0',
    lone: {},
    text: (ev) => JSON.stringify(ev).replace(`"created_at":${ev.created_at}`, `"created_at":${exponentForm(ev.created_at)}`)
        .replace(`"kind":${ev.kind}`, `"kind":${ev.kind}.0`),
  },
  {name: 'an unpaired surrogate in the content', lone: {content: true}},
  {name: 'an unpaired surrogate in a tag value', lone: {tag: true}},
  {name: 'an unpaired surrogate in the content\'s own JSON', lone: {}, ownJson: true, only: /set-profile/},
  {
    name: 'a repeated member whose overridden first copy holds an unpaired surrogate',
    lone: {},
    text: (ev) => `{"content":"\\ud800",${JSON.stringify(ev).slice(1)}`,
  },
  {
    name: 'a repeated member whose overridden first copy nests 600 deep',
    lone: {},
    text: (ev) => `{"tags":${DEEP},${JSON.stringify(ev).slice(1)}`,
  },
  {name: 'a member no NIP-01 field uses, nested 600 deep', lone: {}, text: (ev) => `${JSON.stringify(ev).slice(0, -1)},"x":${DEEP}}`},
];

for (const write of writes) {
  for (const row of rows) {
    if (row.only && !row.only.test(write.name)) continue;
    test(`stored versions: ${write.name}, ${row.name}`, async (t) => {
      const relay = await withRelay(t);
      const me = newIdentity();
      const stored = finalizeEvent({created_at: now() - 100, ...write.stored({...row, me})}, me.sk);
      // nostr-tools signed it over JSON.stringify's form: the escape of each unpaired surrogate.
      assert.ok(verifyEvent(stored));
      const text = row.text ? row.text(stored) : JSON.stringify(stored);
      // An older genuine version beside it, with other values: a reader that skipped the stored one would
      // build on this.
      const older = finalizeEvent({...write.stored({lone: {}, me, old: true}), created_at: now() - 200}, me.sk);
      relay.script('/query', [{status: 200, body: `[${JSON.stringify(older)},${text}]`}]);
      const r = await runSorn(write.args, {env: sornEnv(relay, me)});
      assert.equal(r.status, 0, r.stderr);
      const [ev] = posted(relay);
      assert.ok(ev, 'the write was published');
      write.carried(ev, stored);
      assert.ok(ev.created_at > stored.created_at, 'dated after the stored version');
    });
  }
}

test('canvas get prints the newest canvas, whatever it holds that JSON.parse reads', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const canvas = (content, at) => finalizeEvent({kind: 40100, created_at: at, tags: [['h', CH]], content}, me.sk);
  const older = canvas('# Old plan', now() - 200);
  const cases = [
    [JSON.stringify(canvas('# Team plan \ud83d', now() - 100)), '# Team plan \ufffd\n'],
    [`{"content":"\\ud800",${JSON.stringify(canvas('# Team plan', now() - 100)).slice(1)}`, '# Team plan\n'],
    [`{"content":"junk",${JSON.stringify(canvas('# Team plan', now() - 100)).slice(1)}`, '# Team plan\n'],
  ];
  for (const [text, printed] of cases) {
    relay.script('/query', [{status: 200, body: `[${JSON.stringify(older)},${text}]`}]);
    const r = await runSorn(['canvas', 'get', '--channel', CH], {env: sornEnv(relay, me)});
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, printed, text.slice(0, 80));
  }
});

test('emoji set over a stored shortcode the set\'s rules refuse ends with the rule\'s error and writes nothing', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  // Read whole, the stored set is the one the write rebuilds; its shortcode, a surrogate in it as any other
  // character outside the rules, cannot go into a new set, and it is not dropped either.
  const stored = finalizeEvent(
      {kind: 30030, created_at: now() - 100, tags: [['d', 'sorn:custom-emoji'], ['emoji', 'cat\ud83d', 'https://e.example/cat.png']], content: ''},
      me.sk);
  relay.script('/query', [{status: 200, body: `[${JSON.stringify(stored)}]`}]);
  const r = await runSorn(['emoji', 'set', '--shortcode', 'wave', '--url', 'https://e.example/wave.png'], {env: sornEnv(relay, me)});
  assert.equal(r.status, 4, r.stderr);
  assert.equal(r.stdout, '');
  assert.match(r.error.message, /emoji shortcode may only contain ASCII letters, digits, hyphens, and underscores/);
  assert.equal(relay.requests('/events').length, 0, 'nothing written');
});

// Profile content that holds a value nested past the depth bound cannot be carried back unchanged: the write
// refuses and writes nothing, unless that value is one the new profile replaces or an overridden copy.
test('users set-profile over content nested past the depth bound carries it or refuses, never cuts it down', async (t) => {
  const cases = [
    {content: `{"about":"a","x":${DEEP_MEMBER}}`, refused: true},
    {content: `{"about":"a","links":[{"x":${DEEP_MEMBER}}]}`, refused: true},
    {content: `{"x":${DEEP_MEMBER},"x":1,"about":"a"}`, written: {x: 1, about: 'a', display_name: 'New'}},
    {content: `{"display_name":${DEEP_MEMBER},"about":"a"}`, written: {display_name: 'New', about: 'a'}},
  ];
  for (const c of cases) {
    const relay = await withRelay(t);
    const me = newIdentity();
    const stored = finalizeEvent({kind: 0, created_at: now() - 100, tags: [], content: c.content}, me.sk);
    relay.script('/query', [{status: 200, body: `[${JSON.stringify(stored)}]`}]);
    const r = await runSorn(['users', 'set-profile', '--name', 'New'], {env: sornEnv(relay, me)});
    const what = c.content.slice(0, 60);
    if (c.refused) {
      assert.equal(r.status, 4, `${what}: ${r.stderr}`);
      assert.equal(r.stdout, '', what);
      assert.match(r.error.message, /holds a value nested more than 512 levels deep, which cannot be carried over unchanged: nothing was written/, what);
      assert.equal(relay.requests('/events').length, 0, `${what}: nothing written`);
    } else {
      assert.equal(r.status, 0, `${what}: ${r.stderr}`);
      const [ev] = posted(relay);
      assert.deepEqual(JSON.parse(ev.content), c.written, what);
    }
  }
});
