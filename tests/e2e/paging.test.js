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
];

for (const command of commands) {
  for (const fault of faults) {
    test(`paged reads: ${command.name} against a relay that ${fault.name}`, async (t) => {
      const relay = await withRelay(t);
      const {run} = await command.prepare(t, relay);
      relay.pageFault(fault.mode, {count: fault.count?.(command.page)});
      const r = await run();
      assert.equal(r.status, 0, r.stderr);
      assert.equal(relay.pagedAnswers(), fault.answers, 'pages asked for');
      const [what, consequence] = command.what;
      assert.equal(r.stderr, fault.noted ? note(what, fault.noted(command.page), consequence) : '');
      command.done(r, relay);
    });
  }
}
