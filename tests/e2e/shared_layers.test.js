// What every family stands on, through the real binary: a result that cannot be written is not a
// success, and a duplicate that our own lost attempt explains prints like an accepted write.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity, cleanEnv } from './helpers.js';

const CHANNEL = '0f8fad5b-d9cb-469f-a165-70867728950e';

// Runs sorn with standard output on /dev/full ('full') or on a pipe whose reader has already gone
// ('closed'). Resolves with the exit status and standard error.
function runBroken(mode, args, env) {
  const bin = process.env.SORN_BIN;
  return new Promise((resolve, reject) => {
    let child;
    if (mode === 'full') {
      const full = fs.openSync('/dev/full', 'w');
      child = spawn(bin, args, { env: cleanEnv(env), stdio: ['ignore', full, 'pipe'] });
      fs.closeSync(full);
    } else {
      // The reader (true) ends before sorn starts, so every write meets a closed pipe.
      const script = '{ sleep 0.3; exec "$0" "$@"; } | true; exit "${PIPESTATUS[0]}"';
      child = spawn('bash', ['-c', script, bin, ...args], { env: cleanEnv(env), stdio: ['ignore', 'ignore', 'pipe'] });
    }
    const err = [];
    child.stderr.on('data', (c) => err.push(c));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stderr: Buffer.concat(err).toString('utf8') }));
  });
}

test('a result that cannot be written ends with an error, not exit 0', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const env = sornEnv(relay, me);
  const commands = [
    ['channels', 'create', '--name', 'lost', '--type', 'stream', '--visibility', 'open'],
    ['channels', 'list'],
    ['canvas', 'get', '--channel', CHANNEL],
    ['--help'],
    ['channels', '--help'],
  ];
  for (const mode of ['full', 'closed']) {
    for (const args of commands) {
      const r = await runBroken(mode, args, env);
      const what = `${mode}: ${args.join(' ')}`;
      assert.equal(r.status, 4, `${what}: ${r.stderr}`);
      const reason = mode === 'full' ? 'No space left on device (os error 28)' : 'Broken pipe (os error 32)';
      assert.equal(
          r.stderr,
          JSON.stringify({error: 'error', message: `could not write stdout: ${reason}`, retryable: false}) +
              '\n',
          what);
    }
  }
  // The same commands with a working standard output succeed.
  const ok = await runSorn(['canvas', 'get', '--channel', CHANNEL], { env });
  assert.equal(ok.status, 0, ok.stderr);
  assert.equal(ok.stdout, 'null\n');
});

test('a command that fails keeps its own error when standard output is broken too', async (t) => {
  const relay = await withRelay(t);
  const r = await runBroken('full', ['canvas', 'get', '--channel', 'not-a-uuid'], sornEnv(relay, newIdentity()));
  assert.equal(r.status, 1);
  assert.match(r.stderr, /"message":"invalid UUID: not-a-uuid/);
  assert.doesNotMatch(r.stderr, /stdout/);
});

// The first attempt is stored but its reply is lost; the retry meets the relay's "duplicate" answer,
// with the relay's flag true or false and with or without its event id.
const DUPLICATES = [
  { accepted: false },
  { accepted: true },
  { accepted: false, eventId: '' },
];

test('a duplicate after our own lost attempt prints the accepted shape, channel id included', async (t) => {
  for (const dup of DUPLICATES) {
    const relay = await withRelay(t);
    const me = newIdentity();
    relay.script('/events', [{ process: true, destroy: 'after-request' }, { duplicate: true, ...dup }]);
    const r = await runSorn(['channels', 'create', '--name', 'once', '--type', 'stream', '--visibility', 'open'],
      { env: sornEnv(relay, me) });
    const what = JSON.stringify(dup);
    assert.equal(r.status, 0, `${what}: ${r.stderr}`);
    const sent = relay.requests('/events').map((x) => x.json);
    assert.equal(sent.length, 2, what);
    assert.equal(sent[0].id, sent[1].id, 'the retry sends the same signed event');
    assert.ok(verifyEvent(sent[0]));
    const id = sent[0].tags.find((tag) => tag[0] === 'h')[1];
    assert.deepEqual(r.json, [{ accepted: true, channel_id: id, event_id: sent[0].id, message: 'duplicate: already have this event' }], what);
    assert.equal(relay.events().filter((e) => e.id === sent[0].id).length, 1, 'stored once');
  }
});

test('a duplicate after our own lost attempt prints the accepted shape for canvas and channel writes', async (t) => {
  const commands = [
    ['canvas', 'set', '--channel', CHANNEL, '--content', 'text'],
    ['channels', 'join', '--channel', CHANNEL],
    ['channels', 'topic', '--channel', CHANNEL, '--topic', 'a topic'],
  ];
  for (const args of commands) {
    for (const dup of DUPLICATES) {
      const relay = await withRelay(t);
      relay.script('/events', [{ process: true, destroy: 'after-request' }, { duplicate: true, ...dup }]);
      const r = await runSorn(args, { env: sornEnv(relay, newIdentity()) });
      const what = `${args.join(' ')} ${JSON.stringify(dup)}`;
      assert.equal(r.status, 0, `${what}: ${r.stderr}`);
      const sent = relay.requests('/events').map((x) => x.json);
      assert.deepEqual(r.json, [{ accepted: true, event_id: sent[0].id, message: 'duplicate: already have this event' }], what);
    }
  }
});

test('a duplicate that nothing of ours explains is still refused', async (t) => {
  const relay = await withRelay(t);
  relay.script('/events', [{ duplicate: true, accepted: false }]);
  const r = await runSorn(['canvas', 'set', '--channel', CHANNEL, '--content', 'x'], { env: sornEnv(relay, newIdentity()) });
  assert.equal(r.status, 4);
  assert.equal(r.stdout, '');
  assert.equal(r.error.message, 'relay rejected event: duplicate: already have this event');
});
