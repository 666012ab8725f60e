// The identity's own secret key given as a value anywhere on the command line (where a public key is
// expected, as a positional, inside a list): one table over the families. Each is a usage error that
// never shows the key, and nothing reaches the relay. A relay URL's password is shown as *** in help.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

test('a value holding the secret key is refused before anything is sent, and never echoed', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  const other = newIdentity();
  const channel = randomUUID();
  const id = 'ab'.repeat(32);
  const forms = {
    'hex': me.skHex,
    'upper-case hex': me.skHex.toUpperCase(),
    'nsec': me.nsec,
    'upper-case nsec': me.nsec.toUpperCase(),
    'padded': `  ${me.skHex}\n`,
    'nostr: URI': `nostr:${me.nsec}`,
    'in a list': `${other.pk},${me.skHex}`,
  };
  // [command line with S for the value, how the error names the argument]
  const rows = [
    [['mem', 'set', 'x', 'v', '--owner', 'S'], '--owner'],
    [['mem', 'ls', '--agent', 'S'], '--agent'],
    [['mem', 'get', 'x', '--agent', 'S'], '--agent'],
    [['mem', 'set', 'x', 'S', '--owner', other.pk], '<VALUE>'],
    [['users', 'get', '--pubkey', other.pk, '--pubkey', 'S'], '--pubkey'],
    [['users', 'get', '--name', 'scout', '--owner', 'S'], '--owner'],
    [['users', 'presence', '--pubkeys', 'S'], '--pubkeys'],
    [['channels', 'add-member', '--channel', channel, '--pubkey', 'S'], '--pubkey'],
    [['dms', 'open', '--pubkey', 'S'], '--pubkey'],
    [['dms', 'add-member', '--channel', channel, '--pubkey', 'S'], '--pubkey'],
    [['moderation', 'ban', '--pubkey', 'S'], '--pubkey'],
    [['moderation', 'timeout', '--pubkey', 'S', '--expires-in', '60'], '--pubkey'],
    [['issues', 'create', '--repo-owner', other.pk, '--repo-id', 'r', '--title', 't', '--content', 'c', '--to', 'S'], '--to'],
    [['issues', 'assign', '--issue', id, '--repo-owner', other.pk, '--repo-id', 'r', '--assignee', 'S'], '--assignee'],
    [['patches', 'send', '--repo-owner', other.pk, '--repo-id', 'r', '--patch-file', '-', '--to', 'S'], '--to'],
    [['pr', 'list', '--repo-owner', 'S', '--repo-id', 'r'], '--repo-owner'],
    [['social', 'contacts', '--pubkey', 'S'], '--pubkey'],
    [['huddle', 'invite', '--channel', channel, '--room', randomUUID(), '--agent', 'S'], '--agent'],
    [['messages', 'send', '--channel', channel, '--content', 'S'], '--content'],
  ];
  const secretForms = [me.skHex, me.nsec];
  for (const [line, name] of rows) {
    for (const [formName, value] of Object.entries(forms)) {
      const args = line.map((a) => (a === 'S' ? value : a));
      const r = await runSorn(args, { env: sornEnv(relay, me), input: 'unused' });
      const what = `${line.join(' ')} (${formName})`;
      assert.equal(r.status, 1, `${what}: ${r.stderr}`);
      assert.equal(r.error?.error, 'user_error', what);
      assert.equal(r.error.message, `the value given to ${name} is this identity's secret key: refusing to use it (give the public key instead)`, what);
      assert.equal(r.stdout, '', what);
      for (const s of secretForms) assert.ok(!r.stderr.toLowerCase().includes(s.toLowerCase()), `${what}: the key is not shown`);
    }
  }
  assert.deepEqual(relay.log, [], 'nothing reached the relay');

  // Someone else's secret key is not ours to guard: it goes on to the family's own checks.
  const foreign = await runSorn(['mem', 'ls', '--agent', other.skHex], { env: sornEnv(relay, me) });
  assert.doesNotMatch(foreign.error?.message ?? '', /secret key/);
});

test('a parse error quoting the secret key shows *** in its place', async (t) => {
  const relay = await withRelay(t);
  const me = newIdentity();
  for (const extra of [`x,${me.skHex}`, `nostr:${me.nsec}`]) {
    const r = await runSorn(['mem', 'ls', extra], { env: sornEnv(relay, me) });
    assert.equal(r.status, 1);
    assert.ok(!r.stderr.toLowerCase().includes(me.skHex), r.stderr);
    assert.ok(!r.stderr.toLowerCase().includes(me.nsec), r.stderr);
    assert.match(r.error.message, /unexpected argument '.*\*\*\*' found/);
  }
  // Given with --private-key instead of the environment.
  const r = await runSorn(['--private-key', me.skHex, 'mem', 'ls', `x,${me.skHex}`], { env: { SORN_RELAY_URL: relay.url } });
  assert.equal(r.status, 1);
  assert.ok(!r.error.message.includes(me.skHex), r.stderr);
  assert.deepEqual(relay.log, []);
});

test('help shows a relay URL password as ***', async () => {
  const r = await runSorn(['--help'], { env: { SORN_RELAY_URL: 'https://alice:hunter2@relay.test:8443/base' } });
  assert.equal(r.status, 0);
  assert.match(r.stdout, /\[env: SORN_RELAY_URL=https:\/\/alice:\*\*\*@relay\.test:8443\/base\]/);
  assert.ok(!r.stdout.includes('hunter2'));
  const sub = await runSorn(['mem', '--help'], { env: { SORN_RELAY_URL: 'http://u:pw@relay.test' } });
  assert.ok(!sub.stdout.includes('pw@'));
});
