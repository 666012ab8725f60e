// The command-line entry as a user meets it: exit codes, what reaches standard output, the one JSON
// error line, key and owner-attestation loading, help texts, and that nothing reaches the relay when
// start-up refuses the identity. Attestations are made here with @noble/curves (helpers.makeAuthTag).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { runSorn, makeAuthTag, newIdentity } from './helpers.js';

const LONG_ABOUT = [
  'Sorn CLI — interact with a Sorn relay',
  '',
  'Configuration (flags override env vars):',
  '  SORN_RELAY_URL     Relay base URL        [default: http://localhost:3000]',
  '  SORN_PRIVATE_KEY   Nostr private key (hex or nsec)  [required]',
  '  SORN_AUTH_TAG      NIP-OA auth tag JSON  [optional]',
  '',
  "The 'pack' subcommand runs locally and does not require a relay connection.",
  '',
  'Exit codes: 0=ok  1=bad input  2=relay/network error  3=auth error  4=other  5=write conflict',
  'Errors are JSON on stderr: {"error": "<category>", "message": "<detail>"}',
].join('\n');

const NO_KEY = 'auth error: SORN_PRIVATE_KEY is required (use --private-key or set env var)';
const BAD_KEY = 'key error: invalid SORN_PRIVATE_KEY: Invalid secret key';
const MALFORMED = 'auth error: SORN_AUTH_TAG is malformed: invalid input: ';

// A TCP listener that counts connections: the relay URL points here, so any traffic shows up.
async function listener(t) {
  let connections = 0;
  const server = net.createServer((sock) => {
    connections += 1;
    sock.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return { url: `http://127.0.0.1:${server.address().port}`, count: () => connections };
}

function stripQuotes(tag) {
  return `[${tag.join(',')}]`;
}

test('start-up: keys, attestations, parse errors', async (t) => {
  const relay = await listener(t);
  const agent = newIdentity();
  const owner = newIdentity();
  const other = newIdentity();
  const tag = makeAuthTag(owner.sk, agent.pk);
  const selfTag = makeAuthTag(agent.sk, agent.pk);
  const otherAgentTag = makeAuthTag(owner.sk, other.pk);
  const malformed = '[]';
  const upperHex = agent.skHex.toUpperCase();

  // Rows whose run must end at start-up: no connection may reach the relay.
  const refused = [
    { name: 'no key', args: ['channels', 'list'], env: {}, status: 3, category: 'auth_error', message: NO_KEY },
    { name: 'empty key in the environment', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: '' }, status: 3, category: 'key_error', message: BAD_KEY },
    { name: 'empty --private-key', args: ['--private-key', '', 'repos', 'list'], env: {}, status: 3, category: 'key_error', message: BAD_KEY },
    { name: 'invalid key', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: 'not-a-key' }, status: 3, category: 'key_error', message: BAD_KEY },
    { name: 'key with a leading space', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: ` ${agent.skHex}` }, status: 3, category: 'key_error', message: BAD_KEY },
    { name: '63 hex digits', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex.slice(1) }, status: 3, category: 'key_error', message: BAD_KEY },
    { name: 'broken nsec', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.nsec.slice(0, -1) + (agent.nsec.endsWith('q') ? 'p' : 'q') }, status: 3, category: 'key_error', message: BAD_KEY },
    // A valid key in each form gets past the key and stops at the malformed tag.
    { name: 'hex key lower case', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: malformed }, status: 3, category: 'auth_error', prefix: MALFORMED },
    { name: 'hex key upper case', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: upperHex, SORN_AUTH_TAG: malformed }, status: 3, category: 'auth_error', prefix: MALFORMED },
    { name: 'nsec key', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.nsec, SORN_AUTH_TAG: malformed }, status: 3, category: 'auth_error', prefix: MALFORMED },
    { name: 'flag key wins over the environment', args: ['--private-key', agent.skHex, 'repos', 'list'], env: { SORN_PRIVATE_KEY: 'bad', SORN_AUTH_TAG: malformed }, status: 3, category: 'auth_error', prefix: MALFORMED },
    { name: 'tag of only spaces', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: '   ' }, status: 3, category: 'auth_error', prefix: MALFORMED + 'invalid JSON: ' },
    { name: 'stripped tag with three pieces', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: `[auth,${tag[1]},${tag[3]}]` }, status: 3, category: 'auth_error', prefix: MALFORMED + 'invalid JSON: ' },
    { name: 'stripped tag with five pieces', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: `[auth,${tag[1]},,${tag[3]},x]` }, status: 3, category: 'auth_error', prefix: MALFORMED + 'invalid JSON: ' },
    { name: 'one piece still quoted', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: `["auth",${tag[1]},,${tag[3]}]` }, status: 3, category: 'auth_error', prefix: MALFORMED + 'invalid JSON: ' },
    { name: 'five elements', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: JSON.stringify([...tag, 'x']) }, status: 3, category: 'auth_error', message: MALFORMED + 'auth tag must have 4 elements, got 5' },
    { name: 'self-attestation', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: JSON.stringify(selfTag) }, status: 3, category: 'auth_error',
      message: `auth error: SORN_AUTH_TAG verification failed for pubkey ${agent.pk}: invalid input: owner and agent pubkeys must differ (self-attestation rejected)` },
    { name: 'tag for another agent', args: ['repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: JSON.stringify(otherAgentTag) }, status: 3, category: 'auth_error',
      message: `auth error: SORN_AUTH_TAG verification failed for pubkey ${agent.pk}: invalid input: signature verification failed: signature failed verification` },
    { name: 'flag tag wins over the environment', args: ['--auth-tag', JSON.stringify(otherAgentTag), 'repos', 'list'], env: { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: JSON.stringify(tag) }, status: 3, category: 'auth_error',
      prefix: `auth error: SORN_AUTH_TAG verification failed for pubkey ${agent.pk}` },
    // Parse errors.
    { name: 'nothing given', args: [], env: { SORN_RELAY_URL: undefined }, status: 1, category: 'user_error', prefix: 'Sorn CLI — interact with a Sorn relay\n\nUsage: sorn [OPTIONS] <COMMAND>\n' },
    { name: '--version', args: ['--version'], env: {}, status: 1, category: 'user_error', prefix: "error: unexpected argument '--version' found" },
    { name: 'unknown subcommand', args: ['chanels', 'list'], env: {}, status: 1, category: 'user_error', prefix: "error: unrecognized subcommand 'chanels'\n\n  tip: a similar subcommand exists: 'channels'" },
    { name: '--format after the subcommand', args: ['pack', 'validate', '.', '--format', 'compact'], env: {}, status: 1, category: 'user_error', prefix: "error: unexpected argument '--format' found" },
    { name: '--format COMPACT', args: ['--format', 'COMPACT', 'repos', 'list'], env: {}, status: 1, category: 'user_error', prefix: "error: invalid value 'COMPACT' for '--format <FORMAT>'" },
    { name: 'family without a subcommand', args: ['channels'], env: {}, status: 1, category: 'user_error', prefix: 'Create, configure, and manage channels\n\nUsage: sorn channels' },
    { name: 'options without a subcommand', args: ['--relay', 'http://x'], env: {}, status: 1, category: 'user_error', prefix: "error: 'sorn' requires a subcommand but one was not provided" },
    // pack runs before any key or tag is read.
    { name: 'pack with a bad key and tag', args: ['pack', 'validate', '/nonexistent/sorn-pack'], env: { SORN_PRIVATE_KEY: 'bad', SORN_AUTH_TAG: 'bad' }, status: 1, category: 'user_error', message: 'path does not exist: /nonexistent/sorn-pack' },
  ];

  for (const row of refused) {
    await t.test(row.name, async () => {
      const before = relay.count();
      const r = await runSorn(row.args, { env: { SORN_RELAY_URL: relay.url, ...row.env } });
      assert.equal(r.status, row.status, r.stderr);
      assert.equal(r.stdout, '');
      const lines = r.stderr.split('\n').filter((l) => l !== '');
      assert.equal(lines.length, 1, r.stderr);
      const err = JSON.parse(lines[0]);
      assert.deepEqual(Object.keys(err), ['error', 'message', 'retryable']);
      assert.equal(err.error, row.category);
      assert.equal(err.retryable, false);
      if (row.message !== undefined) assert.equal(err.message, row.message);
      if (row.prefix !== undefined) assert.ok(err.message.startsWith(row.prefix), err.message);
      for (const secret of [agent.skHex, upperHex, agent.nsec]) assert.ok(!r.stderr.includes(secret));
      assert.equal(relay.count(), before, 'no connection may reach the relay');
    });
  }

  // Accepted attestations get through start-up: whatever the command then does, the run does not end
  // with a key or attestation error.
  const accepted = [
    { name: 'tag as JSON', env: { SORN_AUTH_TAG: JSON.stringify(tag) } },
    { name: 'tag with its quotes stripped', env: { SORN_AUTH_TAG: stripQuotes(tag) } },
    { name: 'stripped tag with spaces after the commas', env: { SORN_AUTH_TAG: `[auth, ${tag[1]}, , ${tag[3]}]` } },
    { name: 'stripped tag with conditions', env: { SORN_AUTH_TAG: stripQuotes(makeAuthTag(owner.sk, agent.pk, 'kind=1&created_at<4000000000')) } },
    { name: 'empty tag means none', env: { SORN_AUTH_TAG: '' } },
    { name: 'tag by flag', args: ['--auth-tag', stripQuotes(tag)], env: {} },
  ];
  for (const row of accepted) {
    await t.test(row.name, async () => {
      const r = await runSorn([...(row.args ?? []), 'repos', 'list'], {
        env: { SORN_RELAY_URL: relay.url, SORN_PRIVATE_KEY: agent.skHex, SORN_CONNECT_TIMEOUT_SECS: '2', SORN_TIMEOUT_SECS: '5', ...row.env },
        timeoutMs: 30_000,
      });
      assert.notEqual(r.error?.error, 'auth_error', r.stderr);
      assert.notEqual(r.error?.error, 'key_error', r.stderr);
      assert.ok(!r.stderr.includes(agent.skHex));
    });
  }
});

test('help: exit 0, the long about byte for byte, never a secret', async (t) => {
  const agent = newIdentity();
  const owner = newIdentity();
  const tag = JSON.stringify(makeAuthTag(owner.sk, agent.pk));
  const env = { SORN_PRIVATE_KEY: agent.skHex, SORN_AUTH_TAG: tag, SORN_RELAY_URL: 'http://relay.test:3000' };

  const long = await runSorn(['--help'], { env });
  assert.equal(long.status, 0);
  assert.equal(long.stderr, '');
  assert.ok(long.stdout.startsWith(`${LONG_ABOUT}\n\nUsage: sorn [OPTIONS] <COMMAND>\n`), long.stdout);
  assert.ok(long.stdout.includes('[env: SORN_PRIVATE_KEY]'));
  assert.ok(long.stdout.includes('[env: SORN_AUTH_TAG]'));
  assert.ok(long.stdout.includes('[env: SORN_RELAY_URL=http://relay.test:3000]'));

  for (const args of [['--help'], ['-h'], ['help'], ['help', 'channels'], ['pack', '--help'], ['help', 'pack', 'validate'], [], ['channels']]) {
    await t.test(`sorn ${args.join(' ')}`, async () => {
      const r = await runSorn(args, { env });
      const all = r.stdout + r.stderr;
      for (const secret of [agent.skHex, tag, owner.pk, tag.slice(1, -1)]) {
        assert.ok(!all.includes(secret), `help must not show a secret (${args.join(' ')})`);
      }
      if (args.length === 0 || (args.length === 1 && args[0] === 'channels')) {
        assert.equal(r.status, 1);
      } else {
        assert.equal(r.status, 0, r.stderr);
        assert.equal(r.stderr, '');
      }
    });
  }

  const short = await runSorn(['-h']);
  const names = ['huddle', 'agents', 'messages', 'channels', 'canvas', 'reactions', 'emoji', 'dms', 'users', 'workflows', 'feed', 'social',
    'notes', 'repos', 'projects', 'patches', 'issues', 'pr', 'media', 'upload', 'mem', 'pack', 'moderation', 'help'];
  const listed = short.stdout.split('Commands:\n')[1].split('\n\n')[0].split('\n').map((l) => l.trim().split(/\s+/)[0]);
  assert.deepEqual(listed, names);
});

test('a closed standard output does not kill the process with SIGPIPE; the lost help is an error', async () => {
  const child = spawn(process.env.SORN_BIN, ['--help'], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.destroy();
  const [status, signal] = await new Promise((resolve) => child.on('close', (c, s) => resolve([c, s])));
  assert.equal(signal, null);
  assert.equal(status, 4);
});
