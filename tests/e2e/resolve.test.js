// Host names as the relay URL gives them, resolved without glibc's resolver: localhost, names from the
// hosts file, and IPv6 literals. (DNS names are checked by the unit tests against a local name server.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { newIdentity, runSorn, withRelay } from './helpers.js';

function hostsFileName() {
  let text = '';
  try {
    text = readFileSync('/etc/hosts', 'utf8');
  } catch {
    return null;
  }
  for (const line of text.split('\n')) {
    const [addr, ...names] = line.replace(/#.*/, '').trim().split(/\s+/);
    if (addr === '127.0.0.1') {
      const name = names.find((n) => n && n !== 'localhost');
      if (name) return name;
    }
  }
  return null;
}

async function ipv6Loopback() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen(0, '::1', () => s.close(() => resolve(true)));
  });
}

const list = (relay) => runSorn(['channels', 'list'], {
  env: { SORN_RELAY_URL: relay.url, SORN_PRIVATE_KEY: newIdentity().skHex },
});

test('localhost', async (t) => {
  const relay = await withRelay(t, { host: 'localhost' });
  const r = await list(relay);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(relay.requests('/query').length >= 1, true);
});

test('a name from the hosts file', { skip: hostsFileName() ? false : 'no name besides localhost in /etc/hosts' }, async (t) => {
  const relay = await withRelay(t, { host: hostsFileName() });
  const r = await list(relay);
  assert.equal(r.status, 0, r.stderr);
});

test('an IPv6 literal', { skip: (await ipv6Loopback()) ? false : 'no IPv6 loopback' }, async (t) => {
  const relay = await withRelay(t, { host: '[::1]', listenHost: '::1' });
  const r = await list(relay);
  assert.equal(r.status, 0, r.stderr);
});

test('a .localhost name the hosts file lacks is the loopback, asked of no name server', async () => {
  // Nothing leaves the machine for it: it resolves to the loopback, where this port is closed.
  const s = net.createServer();
  await new Promise((res) => s.listen(0, '127.0.0.1', res));
  const { port } = s.address();
  await new Promise((res) => s.close(res));
  const r = await runSorn(['channels', 'list'], {
    env: { SORN_RELAY_URL: `http://sorn-nowhere.localhost:${port}`, SORN_PRIVATE_KEY: newIdentity().skHex },
  });
  assert.equal(r.status, 2);
  assert.match(JSON.parse(r.stderr).message, /tcp connect error/);
});
