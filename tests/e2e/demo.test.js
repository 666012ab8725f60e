// scripts/demo.sh, the README's first command, run with the test build's binary on a free port: the
// session passes every step and covers every command family `sorn --help` lists; a failing step stops
// it loudly and the relay it started is gone afterwards; a busy port is reported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cleanEnv, runSorn } from './helpers.js';

const DEMO = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'demo.sh');

function runDemo(env) {
  return new Promise((resolve, reject) => {
    const child = spawn('bash', [DEMO], { env: cleanEnv(env), stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (c) => out.push(c));
    child.stderr.on('data', (c) => err.push(c));
    child.on('error', reject);
    child.on('close', (status) =>
      resolve({ status, stdout: Buffer.concat(out).toString('utf8'), stderr: Buffer.concat(err).toString('utf8') }));
  });
}

// "ada$ sorn --format compact channels list" -> { who: 'ada', command: 'channels list' }; "$ sorn ..."
// (no identity) -> who ''.
function steps(stdout) {
  return stdout.split('\n').flatMap((line) => {
    const m = /^(ada|scout|)\$ sorn (.*)$/.exec(line);
    if (!m) return [];
    const words = m[2].replace(/^--format \S+ /, '').split(' ');
    return [{ who: m[1], command: `${words[0]} ${words[1]}` }];
  });
}

function relayPort(stdout) {
  const m = /^stand-in relay on http:\/\/127\.0\.0\.1:(\d+) /m.exec(stdout);
  assert.ok(m, stdout);
  return Number(m[1]);
}

function refused(port) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    sock.on('connect', () => {
      sock.destroy();
      resolve(false);
    });
    sock.on('error', () => resolve(true));
  });
}

test('the demo passes every step, covers every family and stops its relay', async () => {
  const r = await runDemo({ SORN_BIN: process.env.SORN_BIN, SORN_DEMO_PORT: 0 });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '');
  assert.match(r.stdout, /\ndemo finished\n$/);

  const help = await runSorn(['--help']);
  const families = help.stdout.split('Commands:\n')[1].split('\n\n')[0].split('\n')
    .map((l) => l.trim().split(/\s+/)[0]).filter((f) => f && f !== 'help');
  assert.equal(families.length, 23, help.stdout);
  const ran = steps(r.stdout);
  const covered = new Set(ran.map((s) => s.command.split(' ')[0]));
  assert.deepEqual(families.filter((f) => !covered.has(f)), [], 'families the demo leaves out');

  const has = (who, command) => ran.some((s) => s.who === who && s.command === command);
  for (const [who, command] of [
    ['ada', 'channels create'], ['ada', 'canvas set'], ['ada', 'channels list'], ['ada', 'channels add-member'],
    ['scout', 'users set-profile'], ['ada', 'messages send'], ['scout', 'messages send'], ['ada', 'messages thread'],
    ['scout', 'reactions add'], ['ada', 'issues create'], ['ada', 'issues assign'], ['scout', 'mem set'],
    ['scout', 'mem patch'], ['ada', 'mem get'], ['ada', 'notes set'], ['ada', 'social publish'], ['', 'pack validate'],
  ]) assert.ok(has(who, command), `${who} runs sorn ${command}`);
  assert.match(r.stdout, /"mention_pubkeys":\["[0-9a-f]{64}"\]/, 'the @Scout mention resolves');
  assert.match(r.stdout, /\nShip the demo\nReview the canvas with Ada\n/, 'the patched memory read back by its owner');
  assert.ok(await refused(relayPort(r.stdout)), 'the relay is stopped');
});

test('a failing step stops the demo with its status and names it; the relay is stopped', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'sorn-demo-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const wrapper = join(dir, 'sorn');
  writeFileSync(wrapper, `#!/bin/sh
case " $* " in *" users get "*) echo '{"error":"relay_error","message":"injected"}' >&2; exit 2;; esac
exec '${process.env.SORN_BIN}' "$@"
`);
  chmodSync(wrapper, 0o755);
  const r = await runDemo({ SORN_BIN: wrapper, SORN_DEMO_PORT: 0 });
  assert.equal(r.status, 2);
  assert.ok(!r.stdout.includes('demo finished'));
  assert.deepEqual(steps(r.stdout).map((s) => s.command), ['users set-profile', 'users set-profile', 'users get']);
  assert.equal(r.stderr, '{"error":"relay_error","message":"injected"}\n' +
    'demo failed: "sorn users get --name Scout" (as ada) exited with status 2\n');
  assert.ok(await refused(relayPort(r.stdout)), 'the relay is stopped');
});

test('a port in use, a bad port and a missing binary are reported before any step', async (t) => {
  const busy = net.createServer();
  await new Promise((resolve) => busy.listen(0, '127.0.0.1', resolve));
  t.after(() => busy.close());
  const port = busy.address().port;
  const inUse = await runDemo({ SORN_BIN: process.env.SORN_BIN, SORN_DEMO_PORT: port });
  assert.equal(inUse.status, 1);
  assert.match(inUse.stderr, new RegExp(`^demo failed: the stand-in relay did not start \\(is port ${port} in use\\?\\):\n`));
  assert.deepEqual(steps(inUse.stdout), []);

  const bad = await runDemo({ SORN_BIN: process.env.SORN_BIN, SORN_DEMO_PORT: '3000x' });
  assert.equal(bad.status, 1);
  assert.equal(bad.stderr, "demo failed: SORN_DEMO_PORT must be a port number (0 for any free port), not '3000x'\n");

  const missing = await runDemo({ SORN_BIN: '/nonexistent/sorn', SORN_DEMO_PORT: 0 });
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr, 'demo failed: no sorn binary at /nonexistent/sorn (run ./scripts/build.sh first)\n');
});
