// Paged reads end, whatever the relay does with the cursor: every command that pages through a filter
// follows a full page only when it brought events not seen before, and at most 20 pages; when it stops
// early it says so on standard error and goes on with what it read. A relay that orders the events of one
// second lowest id first (NIP-01's order of ties) is followed to the end.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {finalizeEvent, verifyEvent} from 'nostr-tools/pure';

import {newIdentity, runSorn, sornEnv, withRelay} from './helpers.js';

const now = () => Math.floor(Date.now() / 1000);
const hex64 = (n) => n.toString(16).padStart(64, '0');

const note = (what, read, consequence) =>
    `note: the relay did not hand over every ${what} (${read} read); ${consequence}\n`;

// Each command: how to run it on a fresh relay, its page size, and the words of its note.
const commands = [
  {
    name: 'users get --name --owner',
    page: 500,
    what: ['agent record', 'some agents may be missing or shown with an older name'],
    async prepare(t, relay) {
      const me = newIdentity();
      return {run: () => runSorn(['users', 'get', '--name', 'scout', '--owner', 'me'], {env: sornEnv(relay, me)})};
    },
    done: (r) => assert.equal(r.stdout, '[]\n'),
  },
  {
    name: 'channels create --template',
    page: 500,
    what: ['agent record', 'some of the owner\'s agents may be left out of the roster'],
    async prepare(t, relay) {
      const me = newIdentity();
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorn-paging-'));
      t.after(() => fs.rmSync(dir, {recursive: true, force: true}));
      const file = path.join(dir, 'channel-templates.json');
      fs.writeFileSync(file, JSON.stringify([{
        name: 'Team', channel_type: 'stream', visibility: 'open', agents: {personas: [{personaId: 'writer'}]},
      }]));
      return {
        run: () => runSorn(
            ['channels', 'create', '--name', 'x', '--template', 'Team', '--templates-file', file],
            {env: sornEnv(relay, me)}),
      };
    },
    done: (r) => assert.deepEqual(r.json.at(-1).skipped, [{persona_id: 'writer', reason: 'no live instances'}]),
  },
  {
    // The first read is answered with a full page of the log, so that the log is read page by page.
    name: 'issues unassign (the assignment log)',
    page: 500,
    what: ['assignment operation', 'the prior this operation names may be out of date'],
    async prepare(t, relay) {
      const me = newIdentity();
      const owner = newIdentity();
      const author = newIdentity();
      const stranger = newIdentity();
      const issue = finalizeEvent({kind: 1621, created_at: now() - 1000, content: 'bug',
        tags: [['a', `30617:${owner.pk}:sorn`]]}, author.sk);
      const full = Array.from({length: 500}, (_, i) => ({
        id: hex64(i + 1), pubkey: stranger.pk, created_at: now() - 10, kind: 1, content: '', sig: '0'.repeat(128),
        tags: [['e', issue.id, '', 'root'], ['p', stranger.pk], ['t', 'assignment']],
      }));
      relay.seed(issue);
      return {
        run: () => {
          relay.script('/query', [{status: 200, json: [issue, ...full]}]);
          return runSorn(['issues', 'unassign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn',
            '--assignee', me.pk], {env: sornEnv(relay, me)});
        },
      };
    },
    done: (r, relay) => {
      const [op] = relay.requests('/events').map((e) => e.json);
      assert.ok(verifyEvent(op));
      assert.equal(op.tags.find((tag) => tag[0] === 'prior'), undefined, 'no operation of the log was genuine');
    },
  },
  {
    name: 'mem ls',
    page: 5000,
    what: ['memory record', 'some memories may be missing or shown with an older version'],
    // Its count of the elements that read as no event, after the note.
    skipped: 'skipped 1 unreadable memory record(s): not a well-formed event\n',
    async prepare(t, relay) {
      const agent = newIdentity();
      const owner = newIdentity();
      return {run: () => runSorn(['mem', 'ls', '--json', '--owner', owner.pk], {env: sornEnv(relay, agent)})};
    },
    done: (r) => assert.equal(r.stdout, '[]\n'),
  },
];

// How the relay pages, and what the command must make of it.
const faults = [
  // The same full page whatever the cursor: the second one brings nothing new.
  {name: 'ignores the cursor', mode: 'repeat', answers: 2, noted: (page) => 2 * page},
  // A full page of fresh events every time, all in one second: 20 pages, then the note.
  {name: 'has a full page below every cursor', mode: 'fresh', answers: 20, noted: (page) => 20 * page},
  // Two full pages and a short one, each second's events lowest id first: read to the end, no note.
  {name: 'orders ties lowest id first', mode: 'nip01', count: (page) => 2 * page + 200, answers: 3, noted: null},
  // A full page whose last element gives no cursor: the read ends there, with the note, never failing.
  ...[
    ['a fractional created_at', {override: {created_at: 1.5}}],
    ['created_at given twice, the last copy fractional', {tail: '"created_at":1.5'}],
    ['its id given last as a number', {tail: '"id":7'}],
  ].map(([last, options]) => ({
    name: `ends a full page with ${last}`, mode: 'uncursored', options, answers: 1, noted: (page) => page,
    illTyped: true,
  })),
];

for (const command of commands) {
  for (const fault of faults) {
    test(`paged reads: ${command.name} against a relay that ${fault.name}`, async (t) => {
      const relay = await withRelay(t);
      const {run} = await command.prepare(t, relay);
      relay.pageFault(fault.mode, {count: fault.count?.(command.page), ...fault.options});
      const r = await run();
      assert.equal(r.status, 0, r.stderr);
      assert.equal(relay.pagedAnswers(), fault.answers, 'pages asked for');
      const [what, consequence] = command.what;
      assert.equal(r.stderr, (fault.noted ? note(what, fault.noted(command.page), consequence) : '')
          + (fault.illTyped ? command.skipped ?? '' : ''));
      command.done(r, relay);
    });
  }
}

// A read with a maximum that the relay fills ends there, whatever the last element of the page: its
// cursor is never needed. The reply is printed with a maximum of 2 as with 3 (a short page), and nothing
// is said on standard error.
const uncursoredLast = [
  ['a fractional created_at', (ev) => JSON.stringify({...ev, created_at: 1.5})],
  ['created_at given twice, the last copy fractional', (ev) => `${JSON.stringify(ev).slice(0, -1)},"created_at":1.5}`],
  ['its id given last as a number', (ev) => `${JSON.stringify(ev).slice(0, -1)},"id":7}`],
];
const ID_A = '11111111-1111-4111-8111-111111111111';
const ID_B = '22222222-2222-4222-8222-222222222222';
const limitedReads = [
  {
    name: 'channels list',
    args: ['channels', 'list'],
    // The metadata page, the second channel last.
    replies: (relay, me, last) => [{status: 200, body: `[${JSON.stringify(relay.sign({kind: 39000,
      tags: [['d', ID_A], ['name', 'team a']]}))},${last(relay.sign({kind: 39000, tags: [['d', ID_B], ['name', 'team b']]}))}]`}],
  },
  {
    name: 'channels search',
    args: ['channels', 'search', '--query', 'team'],
    replies: (relay, me, last) => [{status: 200, body: `[${JSON.stringify(relay.sign({kind: 39000,
      tags: [['d', ID_A], ['name', 'team a']]}))},${last(relay.sign({kind: 39000, tags: [['d', ID_B], ['name', 'team b']]}))}]`}],
  },
  {
    // The page of member lists, the second one last; the metadata of both is then read from the relay.
    name: 'channels list --member',
    args: ['channels', 'list', '--member'],
    replies: (relay, me, last) => {
      relay.seed([ID_A, ID_B].map((id, i) => relay.sign({kind: 39000, tags: [['d', id], ['name', `team ${'ab'[i]}`]]})));
      return [{status: 200, body: `[${JSON.stringify(relay.sign({kind: 39002, tags: [['d', ID_A], ['p', me.pk]]}))},${
        last(relay.sign({kind: 39002, tags: [['d', ID_B], ['p', me.pk]]}))}]`}, 'pass'];
    },
  },
];

for (const read of limitedReads) {
  for (const [what, last] of uncursoredLast) {
    test(`paged reads: ${read.name} --limit 2 ends at a full page whose last element has ${what}`, async (t) => {
      const relay = await withRelay(t);
      const me = newIdentity();
      const replies = read.replies(relay, me, last);
      relay.script('/query', [...replies, ...replies]);
      const run = (limit) => runSorn([...read.args, '--limit', String(limit)], {env: sornEnv(relay, me)});
      const two = await run(2);
      assert.equal(two.status, 0, two.stderr);
      assert.equal(two.stderr, '');
      assert.deepEqual(two.json[0].map((c) => c.channel_id).sort(), [ID_A, ID_B]);
      assert.equal(relay.requests('/query').length, replies.length, 'one request a page');
      const three = await run(3);
      assert.equal(three.status, 0, three.stderr);
      assert.equal(two.stdout, three.stdout);
    });
  }
}

// A maximum that the full page does not reach: the read ends there, the page is printed, and the listing
// says on standard error that the relay stopped early.
for (const [what, options] of [
  ['a fractional created_at', {override: {created_at: 1.5}}],
  ['created_at given twice, the last copy fractional', {tail: '"created_at":1.5'}],
  ['its id given last as a number', {tail: '"id":7'}],
]) {
  test(`paged reads: channels list --limit 600 ends at a full page whose last element has ${what}`, async (t) => {
    const relay = await withRelay(t);
    relay.pageFault('uncursored', options);
    const r = await runSorn(['channels', 'list', '--limit', '600'], {env: sornEnv(relay, newIdentity())});
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr, note('channel', 500, 'some channels may be missing'));
    assert.equal(relay.pagedAnswers(), 1);
    assert.equal(r.json[0].length, 500);
  });
}
