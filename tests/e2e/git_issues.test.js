// `sorn issues`: issues, their status and their assignment log. Events checked with nostr-tools; the log
// read back through the context query; the assignment rules refused before anything is written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, getEventHash, verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const now = () => Math.floor(Date.now() / 1000);

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const owner = newIdentity();
  const author = newIdentity();
  const runAs = (who, args, opts = {}) => runSorn(args, { env: sornEnv(relay, who, opts.env ?? {}), input: opts.input });
  const run = (args, opts) => runAs(me, args, opts);
  // An issue of owner's repository "sorn", opened by author.
  const issue = finalizeEvent({ kind: 1621, created_at: now() - 1000, content: 'bug',
    tags: [['a', `30617:${owner.pk}:sorn`], ['p', owner.pk], ['subject', 'Bug']] }, author.sk);
  relay.seed(issue);
  return { relay, me, owner, author, run, runAs, issue };
}
const queries = (relay) => relay.requests('/query').map((r) => r.json);
function posted(relay) {
  return relay.requests('/events').map((r) => {
    assert.ok(verifyEvent({ ...r.json }), 'the event verifies with nostr-tools');
    return r.json;
  });
}
function note(who, issue, owner, keys, { op = 'assignment', at = now() - 100, extra = [] } = {}) {
  return finalizeEvent({ kind: 1, created_at: at, content: 'x',
    tags: [['e', issue.id, '', 'root'], ['a', `30617:${owner.pk}:sorn`], ...keys.map((k) => ['p', k]), ['t', op], ...extra] }, who.sk);
}

test('issues create: canonical tags, recipients once, link; --subject alias; bounded body', async (t) => {
  const { relay, owner, run } = await setup(t);
  const to = newIdentity().pk;
  const r = await run(['issues', 'create', '--repo-owner', owner.pk.toUpperCase(), '--repo-id', 'sorn', '--subject', 'Crash',
    '--content', '-', '--label', 'bug', '--label', 'bug', '--to', to.toUpperCase(), '--to', to, '--to', owner.pk], { input: 'body' });
  assert.equal(r.status, 0, r.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 1621);
  assert.equal(ev.content, 'body');
  assert.deepEqual(ev.tags, [['a', `30617:${owner.pk}:sorn`], ['p', owner.pk], ['p', to], ['subject', 'Crash'], ['t', 'bug'], ['t', 'bug']]);
  assert.deepEqual(r.json[0], { accepted: true, event_id: ev.id, link: `sorn://issue?id=${ev.id}&owner=${owner.pk}&d=sorn`, message: '' });

  const exact = await run(['issues', 'create', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--title', 't', '--content', '-'], { input: 'x'.repeat(65536) });
  assert.equal(exact.status, 0, exact.stderr);
  const over = await run(['issues', 'create', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--title', 't', '--content', '-'], { input: 'x'.repeat(65537) });
  assert.equal(over.status, 4);
  assert.equal(over.error.message, 'content exceeds maximum size of 65536 bytes (got 65537)');
  relay.script('/events', [{ accepted: false, message: 'blocked: no' }]);
  const refused = await run(['issues', 'create', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--title', 't', '--content', 'c']);
  assert.equal(refused.status, 4);
  assert.equal(refused.stdout, '');
  assert.equal(relay.requests('/events').length, 3);
});

test('issues get, list and status: canonical ids; status through the shared procedure', async (t) => {
  const { relay, me, owner, run, issue } = await setup(t);
  const got = await run(['issues', 'get', '--event', issue.id.toUpperCase()]);
  assert.deepEqual(got.json[0].map((e) => e.id), [issue.id]);
  const list = await run(['issues', 'list', '--repo-owner', owner.pk.toUpperCase(), '--repo-id', 'sorn']);
  assert.deepEqual(list.json[0].map((e) => e.id), [issue.id], 'an upper-case owner still lists the issue');
  await run(['issues', 'list', '--repo-owner', owner.pk, '--repo-id', 'sorn', '--author', me.pk.toUpperCase(), '--label', 'bug', '--limit', '0']);
  const a = `30617:${owner.pk}:sorn`;
  assert.deepEqual(queries(relay), [
    [{ ids: [issue.id], kinds: [1621] }],
    [{ '#a': [a], kinds: [1621] }],
    [{ '#a': [a], '#t': ['bug'], authors: [me.pk], kinds: [1621], limit: 0 }],
  ]);
  const you = newIdentity().pk;
  const st = await run(['issues', 'status', '--issue', issue.id.toUpperCase(), '--status', 'resolved', '--content', 'fixed',
    '--to', you, '--to', you.toUpperCase()]);
  assert.equal(st.status, 0, st.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 1631);
  assert.deepEqual(ev.tags, [['e', issue.id, '', 'root'], ['p', you]]);
  const merged = await run(['issues', 'status', '--issue', issue.id, '--status', 'merged']);
  assert.equal(merged.status, 1, 'not a word of issues');
});

test('issues assign: trusted caller assigns others; the log query; the reply read', async (t) => {
  const { relay, me, owner, author, runAs, issue } = await setup(t);
  const r = await runAs(author, ['issues', 'assign', '--issue', issue.id.toUpperCase(), '--repo-owner', owner.pk.toUpperCase(), '--repo-id', 'sorn',
    '--assignee', me.pk.toUpperCase(), '--assignee', me.pk, '--assignee', owner.pk]);
  assert.equal(r.status, 0, r.stderr);
  // Naming others writes no prior: the root and the caller's newest note on the issue are all it reads.
  assert.deepEqual(queries(relay), [[
    { ids: [issue.id], kinds: [1621], limit: 1 },
    { '#e': [issue.id], authors: [author.pk], kinds: [1], limit: 1 },
  ]]);
  const [ev] = posted(relay);
  assert.equal(ev.kind, 1);
  assert.equal(ev.content, `Assigned this issue to ${me.pk.toUpperCase().slice(0, 8)}…, ${owner.pk.slice(0, 8)}…`);
  assert.deepEqual(ev.tags, [['e', issue.id, '', 'root'], ['a', `30617:${owner.pk}:sorn`], ...[me.pk, owner.pk].sort().map((k) => ['p', k]), ['t', 'assignment']]);
  assert.equal(r.stdout, `${JSON.stringify({ event_id: ev.id, accepted: true, message: '' })}\n`);

  relay.script('/events', [{ accepted: false, message: 'blocked: no' }]);
  const refused = await runAs(owner, ['issues', 'unassign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', me.pk]);
  assert.equal(refused.status, 4);
  assert.equal(refused.error.message, 'relay rejected event: blocked: no');
  assert.equal(refused.stdout, '');
});

test('issues assign: self operations carry the prior head and later times; others are refused before writing', async (t) => {
  const { relay, me, owner, author, run, issue } = await setup(t);
  const base = now();
  const trusted = note(owner, issue, owner, [me.pk], { op: 'unassignment', at: base - 50 });
  const decoy = note(owner, { id: 'f'.repeat(64) }, owner, [me.pk], { at: base - 10 });
  const mine = finalizeEvent({ kind: 1, created_at: base + 5, content: 'a comment', tags: [['e', issue.id]] }, me.sk);
  relay.seed([trusted, decoy, mine]);
  const self = await run(['issues', 'assign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', me.pk, '--label', ' me ']);
  assert.equal(self.status, 0, self.stderr);
  const [ev] = posted(relay);
  assert.equal(ev.content, 'Assigned this issue to me');
  assert.deepEqual(ev.tags.at(-1), ['prior', trusted.id]);
  assert.equal(ev.created_at, base + 6, 'after my newest note on the issue, though the clock is behind it');
  // One read: the root, my newest note on the issue, and the newest page of the log.
  assert.deepEqual(queries(relay), [[
    { ids: [issue.id], kinds: [1621], limit: 1 },
    { '#e': [issue.id], authors: [me.pk], kinds: [1], limit: 1 },
    { '#e': [issue.id], '#t': ['assignment', 'unassignment'], kinds: [1], limit: 500 },
  ]]);

  // The next self operation names the note just written.
  const again = await run(['issues', 'unassign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', me.pk]);
  assert.equal(again.status, 0, again.stderr);
  const ev2 = posted(relay)[1];
  assert.deepEqual(ev2.tags.at(-1), ['prior', ev.id]);
  assert.equal(ev2.created_at, base + 7);

  const before = relay.requests('/events').length;
  const other = await run(['issues', 'assign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', author.pk]);
  assert.equal(other.status, 1);
  assert.match(other.error.message, /^only the issue author or the repository owner may assign or unassign others/);
  assert.equal(relay.requests('/events').length, before, 'nothing written');
});

// Anyone may post notes on an issue; none of theirs can crowd the operations that decide my head out of
// what is read, and a long honest chain of my own is read whole.
test('issues assign: the prior survives a flood of junk notes and a chain longer than a page', async (t) => {
  const { relay, me, owner, author, run, issue } = await setup(t);
  const base = now() - 5000;
  const assigned = note(owner, issue, owner, [me.pk], { at: base });
  const strangers = Array.from({ length: 8 }, () => newIdentity());
  const junk = Array.from({ length: 1200 }, (_, i) => {
    const who = strangers[i % strangers.length];
    // Self operations of strangers, and notes that name me without the right to.
    return note(who, issue, owner, i % 2 ? [who.pk] : [me.pk], { at: base + 1 + i, op: i % 3 ? 'assignment' : 'unassignment' });
  });
  relay.seed([assigned, ...junk]);
  const unassign = ['issues', 'unassign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', me.pk];
  const r = await run(unassign);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(posted(relay)[0].tags.at(-1), ['prior', assigned.id], 'the owner\'s note is my head');
  // The page of the log is full, so the log is read from the three keys that count.
  assert.deepEqual(queries(relay)[1], [{ '#e': [issue.id], '#t': ['assignment', 'unassignment'],
    authors: [author.pk, owner.pk, me.pk], kinds: [1], limit: 500 }]);
  assert.equal(queries(relay).length, 2);

  // 600 self operations of mine, each naming the one before: the next names the newest.
  let prior = posted(relay)[0].id;
  const start = posted(relay)[0].created_at + 1;
  const chain = [];
  for (let i = 0; i < 600; i++) {
    const op = note(me, issue, owner, [me.pk], { at: start + i, op: i % 2 ? 'assignment' : 'unassignment', extra: [['prior', prior]] });
    chain.push(op);
    prior = op.id;
  }
  relay.seed(chain);
  const reads = queries(relay).length;
  const next = await run(unassign);
  assert.equal(next.status, 0, next.stderr);
  assert.deepEqual(posted(relay)[1].tags.at(-1), ['prior', chain.at(-1).id]);
  const pages = queries(relay).slice(reads + 1);
  assert.equal(pages.length, 2, 'two pages of the log, then a short one ends it');
  assert.equal(pages[1][0].until, chain[chain.length - 500].created_at);
  assert.equal(pages[1][0].before_id, chain[chain.length - 500].id);
});

// A relay that ignores the log's cursor hands over the same full page again: the reading ends there instead
// of asking for ever, and the operations it has decide the head.
test('issues assign: a relay that repeats a page of the log does not make the reading loop', async (t) => {
  const { relay, me, owner, run, issue } = await setup(t);
  const base = now() - 5000;
  const stranger = newIdentity();
  // 500 notes by a stranger fill the first read, so the log of the three keys is read.
  relay.seed(Array.from({ length: 500 }, (_, i) => note(stranger, issue, owner, [me.pk], { at: base + 1000 + i })));
  const page = Array.from({ length: 500 }, (_, i) => note(owner, issue, owner, [me.pk], { at: base + 500 - i }));
  relay.script('/query', ['pass', ...Array(4).fill({ status: 200, json: page })]);
  const r = await run(['issues', 'unassign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', me.pk]);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(queries(relay).length, 3, 'the context, the page, the same page again');
  assert.equal(relay.unusedSteps()['/query'].length, 2);
  assert.equal(r.stderr, 'note: the relay did not hand over every assignment operation (1000 read); '
    + 'the prior this operation names may be out of date\n');
  assert.deepEqual(posted(relay)[0].tags.at(-1), ['prior', page[0].id], 'the owner\'s newest note is my head');
});

// The first read's page of the log is full by the relay's count of elements, whatever they read as: with
// one ill-typed element among 500 notes by a stranger, the log is still read from the keys that count,
// where the owner's older note is my head.
const illTyped = [
  { name: 'a kind given as a string', edit: (ev) => ({ ...ev, kind: '1' }) },
  { name: 'a fractional created_at', edit: (ev) => ({ ...ev, created_at: 1.5 }) },
  { name: 'tags that are no array', edit: (ev) => ({ ...ev, tags: 'x' }) },
  { name: 'a number in place of the last note', edit: () => 7, at: 499 },
];
for (const row of illTyped) {
  test(`issues assign: a full first page of the log with ${row.name} leads to the read of the log`, async (t) => {
    const { relay, me, owner, author, run, issue } = await setup(t);
    const base = now() - 5000;
    const head = note(owner, issue, owner, [me.pk], { at: base });
    relay.seed(head);
    const stranger = newIdentity();
    const page = Array.from({ length: 500 }, (_, i) => note(stranger, issue, owner, [stranger.pk], { at: base + 1000 - i }));
    const at = row.at ?? 250;
    page[at] = row.edit(page[at]);
    relay.script('/query', [{ status: 200, json: [issue, ...page] }]);
    const r = await run(['issues', 'assign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', me.pk]);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr, '');
    assert.deepEqual(queries(relay)[1], [{ '#e': [issue.id], '#t': ['assignment', 'unassignment'],
      authors: [author.pk, owner.pk, me.pk], kinds: [1], limit: 500 }]);
    assert.equal(queries(relay).length, 2);
    const [ev] = posted(relay);
    assert.deepEqual(ev.tags.at(-1), ['prior', head.id]);
  });
}

// What the relay serves beside the genuine log: each row plants events that a relay could make up or alter,
// and the self operation must still name the genuine head as its prior and be dated by the caller's genuine
// notes only. Rows that serve a root under another author must find no root.
const forged = (ev) => ({ ...ev, id: getEventHash(ev), sig: '0'.repeat(128) });
const mixedCase = (pk) => pk.replace(/[a-f]/, (c) => c.toUpperCase());
const checkedRows = [
  {
    name: 'a copy of the owner\'s operation under a made-up id',
    serve: ({ op }) => [{ ...op, id: 'f'.repeat(64) }],
    prior: ({ op }) => op.id,
  },
  {
    name: 'a newer operation in the owner\'s name whose signature does not verify',
    serve: ({ op }) => [forged({ ...op, created_at: op.created_at + 10, content: 'made up' })],
    prior: ({ op }) => op.id,
  },
  {
    name: 'an operation of mine dated 2^62 whose signature does not verify',
    serve: ({ op, me }) => [forged({ ...op, pubkey: me.pk, created_at: 2 ** 62, tags: op.tags.filter((t) => t[0] !== 'p').concat([['p', me.pk]]) })],
    prior: ({ op }) => op.id,
  },
  {
    name: 'the owner\'s operation naming me in mixed-case hex',
    genuine: ({ me }) => mixedCase(me.pk),
    serve: () => [],
    prior: ({ op }) => op.id,
  },
  {
    name: 'the root under my key (its id kept)',
    serve: ({ issue, me }) => [{ ...issue, pubkey: me.pk }],
    assignee: () => newIdentity().pk,
    error: 'issue root was not returned by the relay',
  },
];

for (const row of checkedRows) {
  test(`issues assign acts only on checked events: ${row.name}`, async (t) => {
    const { relay, me, owner, run, issue } = await setup(t);
    const op = note(owner, issue, owner, [row.genuine?.({ me }) ?? me.pk], { at: now() - 50 });
    relay.seed(op);
    relay.plant(row.serve({ op, me, issue }));
    const r = await run(['issues', 'assign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn',
      '--assignee', row.assignee?.() ?? me.pk]);
    if (row.error) {
      assert.equal(r.status, 4, r.stderr);
      assert.equal(r.error.message, row.error);
      assert.equal(relay.requests('/events').length, 0, 'nothing written');
      return;
    }
    assert.equal(r.status, 0, r.stderr);
    const [ev] = posted(relay);
    assert.deepEqual(ev.tags.at(-1), ['prior', row.prior({ op })]);
    assert.ok(Math.abs(ev.created_at - now()) <= 5, 'dated by the clock, not by a made-up note');
  });
}

test('issues assign: root checks, and input errors before any read', async (t) => {
  const { relay, me, owner, run, issue } = await setup(t);
  const wrongRepo = await run(['issues', 'assign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'other', '--assignee', me.pk]);
  assert.equal(wrongRepo.status, 4);
  assert.equal(wrongRepo.error.message, 'issue root does not match the requested repository');
  const missing = await run(['issues', 'assign', '--issue', 'a'.repeat(64), '--repo-owner', owner.pk, '--repo-id', 'sorn', '--assignee', me.pk]);
  assert.equal(missing.error.message, 'issue root was not returned by the relay');
  assert.equal(relay.requests('/events').length, 0);

  const reads = relay.requests('/query').length;
  const many = Array.from({ length: 51 }, () => ['--assignee', me.pk]).flat();
  const cases = [
    [[...many], 'between 1 and 50 assignees are required'],
    [['--label', 'x'], 'between 1 and 50 assignees are required'],
    [[], 'Unable to generate an assignee label between 1 and 128 characters'],
    [['--assignee', 'xyz'], 'must be a 64-character hex string: xyz'],
    [['--assignee', me.pk, '--label', ' '], '--label must be between 1 and 128 characters'],
  ];
  for (const [extra, message] of cases) {
    const r = await run(['issues', 'assign', '--issue', issue.id, '--repo-owner', owner.pk, '--repo-id', 'sorn', ...extra]);
    assert.equal(r.status, 1, message);
    assert.equal(r.error.message, message);
  }
  assert.equal(relay.requests('/query').length, reads, 'no read for refused input');
});
