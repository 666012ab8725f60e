// The relay client against hostile or unusual peers, through the real binary and the client driver:
// over-long request headers, interim 1xx replies, refused certificates, proxies that fail, replies with
// events nobody asked for, and relay messages of any size.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import tls from 'node:tls';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { makeAuthTag, makeTestCa, newIdentity, runSorn, sha256Hex, sornEnv, withRelay } from './helpers.js';

const DRIVER = process.env.SORN_CLIENT_DRIVER;
const drive = (args, env, opts = {}) => runSorn(args, { env, bin: DRIVER, ...opts });

// The one JSON error line on standard error, and nothing else there.
function oneErrorLine(r) {
  const lines = r.stderr.split('\n').filter((l) => l !== '');
  assert.equal(lines.length, 1, r.stderr.slice(0, 500));
  return JSON.parse(lines[0]);
}

async function listen(t, server) {
  await new Promise((res) => server.listen(0, '127.0.0.1', res));
  t.after(() => new Promise((res) => { server.closeAllConnections?.(); server.close(res); }));
  return server.address().port;
}

// A port nothing listens on.
async function closedPort() {
  const s = net.createServer();
  await new Promise((res) => s.listen(0, '127.0.0.1', res));
  const { port } = s.address();
  await new Promise((res) => s.close(res));
  return port;
}

describe('request headers past the HTTP field limit', () => {
  test('a relay URL of 49,000 characters is refused with one error line, nothing sent', async (t) => {
    const relay = await withRelay(t);
    const me = newIdentity();
    const env = { ...sornEnv(relay, me), SORN_RELAY_URL: `${relay.url}/${'a'.repeat(49_000)}` };
    const r = await runSorn(['channels', 'list'], { env });
    assert.equal(r.status, 2, r.stderr.slice(0, 300));
    const e = oneErrorLine(r);
    assert.equal(e.retryable, false);
    assert.match(e.message, /request header Authorization is too long/);
    assert.equal(relay.log.length, 0);
  });

  test('an owner attestation with very long conditions is refused the same way', async (t) => {
    const relay = await withRelay(t);
    const me = newIdentity();
    const owner = newIdentity();
    const conditions = 'kind=1' + '&kind=1'.repeat(10_000);
    const tag = makeAuthTag(owner.sk, me.pk, conditions);
    const r = await runSorn(['channels', 'list'], { env: sornEnv(relay, me, { authTag: tag }) });
    assert.equal(r.status, 2, r.stderr.slice(0, 300));
    assert.match(oneErrorLine(r).message, /request header x-auth-tag is too long/);
    assert.equal(relay.log.length, 0);
  });
});

describe('interim 1xx replies', { skip: DRIVER ? false : 'SORN_CLIENT_DRIVER is not set' }, () => {
  test('100 Continue and 103 Early Hints before the reply are skipped, for queries and media', async (t) => {
    const blob = Buffer.from('media bytes after interim replies');
    const hash = sha256Hex(blob);
    const ev = finalizeEvent({ kind: 1, created_at: 1_700_000_000, tags: [], content: 'hi' }, generateSecretKey());
    const server = http.createServer((req, res) => {
      req.resume();
      req.on('end', () => {
        res.writeContinue();
        res.writeEarlyHints({ link: '</style.css>; rel=preload; as=style' });
        if (req.url === '/query') {
          res.writeHead(200, { 'content-type': 'application/json' });
          res.end(JSON.stringify([ev]));
        } else {
          res.writeHead(200, { 'content-type': 'application/octet-stream' });
          res.end(blob);
        }
      });
    });
    const port = await listen(t, server);
    const env = { SORN_RELAY_URL: `http://127.0.0.1:${port}`, SORN_PRIVATE_KEY: newIdentity().skHex };
    const q = await drive(['query', '[{"kinds":[1]}]'], env);
    assert.equal(q.status, 0, q.stderr);
    assert.deepEqual(JSON.parse(q.stdout).map((e) => e.id), [ev.id]);
    const m = await drive(['media', hash], env);
    assert.equal(m.status, 0, m.stderr);
    assert.equal(m.stdout, blob.toString());
  });

  test('a stored write answered after 100 Continue is reported as accepted', async (t) => {
    const server = http.createServer((req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        const ev = JSON.parse(Buffer.concat(chunks).toString());
        res.writeContinue();
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ accepted: true, event_id: ev.id, message: '' }));
      });
    });
    const port = await listen(t, server);
    const env = { SORN_RELAY_URL: `http://127.0.0.1:${port}`, SORN_PRIVATE_KEY: newIdentity().skHex };
    const r = await drive(['submit', '{"kind":1,"tags":[],"content":"x"}'], env);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(JSON.parse(JSON.parse(r.stdout).body).accepted, true);
  });
});

describe('refused certificates', { skip: DRIVER ? false : 'SORN_CLIENT_DRIVER is not set' }, () => {
  // A TLS server that counts the connections it gets.
  async function tlsServer(t, ca) {
    const seen = { connections: 0 };
    const server = tls.createServer({ key: ca.key, cert: ca.cert }, (s) => s.destroy());
    server.on('connection', () => { seen.connections++; });
    server.on('tlsClientError', () => {});
    const port = await listen(t, server);
    return { port, seen };
  }

  const cases = [
    { name: 'an untrusted chain', ca: {}, trust: false, host: '127.0.0.1', want: /certificate verify failed: the certificate chain is not trusted/ },
    { name: 'another name', ca: { names: ['other.example'], ips: [] }, trust: true, host: '127.0.0.1', want: /certificate verify failed: the certificate's name does not match 127\.0\.0\.1/ },
    { name: 'an expired certificate', ca: { expired: true }, trust: true, host: 'localhost', want: /certificate verify failed: the certificate is outside its validity period \(certificate has expired\)/ },
  ];
  for (const c of cases) {
    test(`${c.name}: final, not retried, and the message says which check failed`, async (t) => {
      const ca = makeTestCa(c.ca);
      t.after(() => ca.cleanup());
      const { port, seen } = await tlsServer(t, ca);
      const env = {
        SORN_RELAY_URL: `https://${c.host}:${port}`,
        SORN_PRIVATE_KEY: newIdentity().skHex,
        SSL_CERT_FILE: c.trust ? ca.caCertPath : '/dev/null',
        SSL_CERT_DIR: '/nonexistent',
      };
      const r = await drive(['query', '[]'], env);
      assert.equal(r.status, 2);
      const e = oneErrorLine(r);
      assert.equal(e.error, 'network_error');
      assert.equal(e.retryable, false);
      assert.match(e.message, c.want);
      assert.equal(seen.connections, 1);
      // A write is not retried either, and a refused certificate is no unknown outcome.
      const w = await runSorn(['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'], { env });
      assert.equal(w.status, 2);
      assert.match(oneErrorLine(w).message, c.want);
      assert.equal(seen.connections, 2);
    });
  }
});

describe('proxies', () => {
  test('a proxy that cannot be reached is named in the error, the relay is not', async (t) => {
    const relay = await withRelay(t);
    const port = await closedPort();
    const r = await runSorn(['channels', 'list'], { env: sornEnv(relay, newIdentity(), { HTTP_PROXY: `http://127.0.0.1:${port}` }) });
    assert.equal(r.status, 2);
    const e = oneErrorLine(r);
    assert.match(e.message, new RegExp(`^network error: error connecting to proxy \\(127\\.0\\.0\\.1:${port}\\): tcp connect error`));
    assert.ok(!e.message.includes(relay.url), e.message);
    assert.equal(relay.log.length, 0);
  });

  const invalid = [
    ['http://bad host:8080', 'not a host name or IP address'],
    ['http://proxy.example:99999', 'invalid port'],
    ['http://[zz::1]:8080', 'not an IPv6 address in brackets'],
    ['socks5://user:secret@127.0.0.1:1080', null],
  ];
  for (const [value, why] of invalid) {
    test(`an invalid proxy value (${value.replace(/secret/, '***')}) says so, without the value`, async (t) => {
      const relay = await withRelay(t);
      const r = await runSorn(['channels', 'list'], { env: sornEnv(relay, newIdentity(), { HTTP_PROXY: value }) });
      assert.equal(r.status, 2);
      const e = oneErrorLine(r);
      if (why) assert.equal(e.message, `network error: builder error: invalid proxy value in HTTP_PROXY: ${why}`);
      else assert.equal(e.message, 'network error: builder error: unsupported proxy scheme in HTTP_PROXY: socks5');
      assert.ok(!e.message.includes('dns error'));
      assert.ok(!e.message.includes('secret'));
      assert.equal(relay.log.length, 0);
    });
  }
});

describe('query replies: what the relay answered', { skip: DRIVER ? false : 'SORN_CLIENT_DRIVER is not set' }, () => {
  test('a read gets the reply as sent, events of another kind, author or tag value and non-events included', async (t) => {
    const relay = await withRelay(t);
    const alice = generateSecretKey();
    const mallory = generateSecretKey();
    const at = 1_700_000_000;
    const wanted = finalizeEvent({ kind: 40100, created_at: at, tags: [['h', 'c1']], content: 'ok' }, alice);
    const strangers = [
      finalizeEvent({ kind: 1, created_at: at, tags: [['h', 'c1']], content: 'other kind' }, alice),
      finalizeEvent({ kind: 40100, created_at: at, tags: [['h', 'c1']], content: 'other author' }, mallory),
      finalizeEvent({ kind: 40100, created_at: at, tags: [['h', 'c2']], content: 'other channel' }, alice),
      finalizeEvent({ kind: 40100, created_at: at, tags: [], content: 'no tag' }, alice),
    ];
    const reply = [strangers[0], wanted, ...strangers.slice(1), 'not an event'];
    relay.script('/query', [{ status: 200, json: reply }]);
    const filter = { kinds: [40100], authors: [getPublicKey(alice)], '#h': ['c1'] };
    const read = await drive(['query', JSON.stringify([filter])], sornEnv(relay, newIdentity()));
    assert.equal(read.status, 0, read.stderr);
    assert.equal(read.stdout, `${JSON.stringify(reply)}\n`);
  });

  test('paging keeps every event of a page and takes the cursor from the relay\'s last one', async (t) => {
    const relay = await withRelay(t);
    const mk = (i, kind) => ({ id: i.toString(16).padStart(64, '0'), kind, created_at: 1_700_000_000 - i, tags: [], content: `e${i}` });
    const page1 = Array.from({ length: 500 }, (_, i) => mk(i, i === 499 ? 7 : 1));
    const page2 = [mk(500, 1)];
    relay.script('/query', [{ status: 200, json: page1 }, { status: 200, json: page2 }]);
    const r = await drive(['pages', '{"kinds":[1]}'], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    const contents = JSON.parse(r.stdout).map((e) => e.content);
    assert.equal(contents.length, 501);
    assert.equal(contents[499], 'e499');
    const second = relay.requests('/query')[1].json[0];
    assert.equal(second.until, page1[499].created_at);
    assert.equal(second.before_id, page1[499].id);
  });
});

describe('relay messages in error lines are bounded', () => {
  test('a reply that is no JSON is named so, its text cut, whatever its size', async (t) => {
    const relay = await withRelay(t);
    relay.script('/events', [{ status: 200, body: 'x'.repeat(5_000_000) }]);
    const r = await runSorn(['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'], { env: sornEnv(relay, newIdentity()) });
    assert.equal(r.status, 4);
    assert.equal(oneErrorLine(r).message, `relay response is not JSON: expected value at line 1 column 1 (${'x'.repeat(1024)}…)`);
    assert.equal(r.stdout, '');
  });

  test('a relay message is cut to 1,024 characters and "…"', async (t) => {
    const relay = await withRelay(t);
    const long = 'é'.repeat(3000);
    relay.script('/events', [{ status: 200, json: { accepted: false, message: long } }]);
    const r = await runSorn(['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'], { env: sornEnv(relay, newIdentity()) });
    assert.equal(r.status, 4);
    assert.equal(oneErrorLine(r).message, `relay rejected event: ${'é'.repeat(1024)}…`);
    relay.script('/query', [{ status: 400, body: 'y'.repeat(2_000_000) }]);
    const q = await runSorn(['channels', 'list'], { env: sornEnv(relay, newIdentity()) });
    assert.equal(q.status, 2);
    assert.equal(oneErrorLine(q).message, `relay error 400: ${'y'.repeat(1024)}…`);
  });

  // Only the first bytes of a long body are read; the "error" or "message" member of a JSON error body is
  // still what the line shows, however long.
  test('every command, every body: at most 1,024 characters of relay text', async (t) => {
    const relay = await withRelay(t);
    const me = newIdentity();
    const uuid = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
    const hash = 'a'.repeat(64);
    const cut = (c) => `${c.repeat(1024)}…`;
    const cases = [
      { path: '/events', step: { status: 200, body: 'h'.repeat(3_000_000) }, status: 4,
        args: ['huddle', 'invite', '--channel', uuid, '--room', uuid, '--agent', 'b'.repeat(64)],
        message: `relay response is not JSON: expected value at line 1 column 1 (${cut('h')})` },
      { path: '/events', step: { status: 200, body: 'h'.repeat(3_000_000) }, status: 4,
        args: ['huddle', 'leave', '--channel', uuid, '--room', uuid],
        message: `relay response is not JSON: expected value at line 1 column 1 (${cut('h')})` },
      { path: '/media/*', step: { status: 404, body: 'm'.repeat(30_000_000) }, status: 2,
        args: ['media', 'get', '--input', hash, '--output', 'out.bin'], message: `relay error 404: ${cut('m')}` },
      { path: '/media/*', step: { status: 404, body: 'm'.repeat(30_000_000) }, status: 2,
        args: ['media', 'get', '--input', hash], message: `relay error 404: ${cut('m')}` },
      { path: '/media/*', step: { status: 403, json: { error: 'é'.repeat(300_000) } }, status: 3,
        args: ['media', 'get', '--input', hash, '--output', 'out.bin'], message: `relay error 403: {"error":"${'é'.repeat(1014)}…` },
      { path: '/events', step: { status: 400, json: { message: 'x', error: 'e'.repeat(500_000) } }, status: 2,
        args: ['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'],
        message: `relay error 400: ${cut('e')}` },
      { path: '/events', step: { status: 400, json: { error: `short ${'s'.repeat(100)}`, pad: 'p'.repeat(500_000) } },
        status: 2, args: ['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'],
        message: `relay error 400: short ${'s'.repeat(100)}` },
    ];
    const dir = mkdtempSync(join(tmpdir(), 'sorn-bounded-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    for (const c of cases) {
      relay.script(c.path, [c.step]);
      const r = await runSorn(c.args, { env: sornEnv(relay, me), cwd: dir });
      const what = c.args.slice(0, 2).join(' ');
      assert.equal(r.status, c.status, `${what}: ${r.stderr.slice(0, 300)}`);
      assert.equal(r.stdout, '', what);
      assert.equal(oneErrorLine(r).message, c.message, what);
    }
    assert.deepEqual(readdirSync(dir), [], 'no file is left behind');
  });

  // An error reply whose body is long and never ends: the line is made from its first bytes, so the command
  // ends at once instead of waiting for the rest (which here never comes).
  test('an error body is read only as far as the error line needs', async (t) => {
    const relay = await withRelay(t);
    const me = newIdentity();
    const hash = 'a'.repeat(64);
    const cut = (c) => `${c.repeat(1024)}…`;
    const create = ['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'];
    // Half of each body is sent (well over 64 KiB), then the connection is held open.
    const cases = [
      { path: '/media/*', step: { status: 404, body: 'm'.repeat(1_000_000) }, status: 2,
        args: ['media', 'get', '--input', hash, '--output', 'out.bin'], message: `relay error 404: ${cut('m')}` },
      { path: '/media/*', step: { status: 404, body: 'm'.repeat(1_000_000) }, status: 2,
        args: ['media', 'get', '--input', hash], message: `relay error 404: ${cut('m')}` },
      { path: '/events', step: { status: 400, json: { error: 'e'.repeat(1_000_000) } }, status: 2,
        args: create, message: `relay error 400: ${cut('e')}` },
      { path: '/events', step: { status: 403, body: 'f'.repeat(1_000_000) }, status: 3,
        args: create, message: `relay error 403: ${cut('f')}` },
      { path: '/query', step: { status: 400, body: 'q'.repeat(1_000_000) }, status: 2,
        args: ['channels', 'list'], message: `relay error 400: ${cut('q')}` },
    ];
    const dir = mkdtempSync(join(tmpdir(), 'sorn-held-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    for (const c of cases) {
      relay.script(c.path, [{ ...c.step, stall: 'mid-body' }]);
      const r = await runSorn(c.args, { env: sornEnv(relay, me), cwd: dir, timeoutMs: 20_000 });
      const what = `${c.args.slice(0, 2).join(' ')} (${c.step.status})`;
      assert.equal(r.status, c.status, `${what}: ${r.stderr.slice(0, 300)}`);
      assert.equal(r.stdout, '', what);
      assert.equal(oneErrorLine(r).message, c.message, what);
    }
    assert.deepEqual(readdirSync(dir), [], 'no file is left behind');
    assert.deepEqual(relay.unusedSteps(), {});
  });
});

describe('replies over the size cap', () => {
  const over = 'x'.repeat(64 * 1024 * 1024 + 1);

  test('a 503 or 500 too large to read keeps its status: the 503 is retried as one, the 500 is not', async (t) => {
    const relay = await withRelay(t);
    relay.script('/query', [{ status: 503, body: over }, { status: 503, body: over }, { status: 503, body: over }]);
    const busy = await runSorn(['messages', 'get', '--channel', '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b'], { env: sornEnv(relay, newIdentity()) });
    assert.equal(busy.status, 2, busy.stderr);
    const e = oneErrorLine(busy);
    assert.equal(e.error, 'relay_error');
    assert.equal(e.message, 'relay error 503: ');
    assert.equal(e.retryable, true);
    assert.equal(busy.stdout, '');
    assert.equal(relay.requests('/query').length, 3);

    relay.script('/query', [{ status: 500, body: over }]);
    const broken = await runSorn(['feed', 'get'], { env: sornEnv(relay, newIdentity()) });
    assert.equal(broken.status, 2, broken.stderr);
    assert.equal(oneErrorLine(broken).message, 'relay error 500: ');
    assert.equal(relay.requests('/query').length, 4);
  });

  test('a success too large to read is a body error, not retried, and nothing is printed', async (t) => {
    const relay = await withRelay(t);
    relay.script('/query', [{ status: 200, body: over }]);
    const r = await runSorn(['reactions', 'get', '--event', 'c'.repeat(64)], { env: sornEnv(relay, newIdentity()) });
    assert.equal(r.status, 2, r.stderr);
    const e = oneErrorLine(r);
    assert.equal(e.error, 'network_error');
    assert.match(e.message, /response body larger than 67108864 bytes/);
    assert.equal(r.stdout, '');
    assert.equal(relay.requests('/query').length, 1);
  });
});

describe('replies without a Content-Length', () => {
  test('a chunked reply of several megabytes is read whole, and one over the cap is a body error', async (t) => {
    const relay = await withRelay(t);
    const ev = (i) => ({ id: i.toString(16).padStart(64, '0'), created_at: i, kind: 9, tags: [['h', 'c']], content: `m${i} ${'x'.repeat(200)}` });
    const events = Array.from({ length: 30_000 }, (_, i) => ev(i));
    relay.script('/query', [{ status: 200, json: events, chunked: true }]);
    const r = await runSorn(['--format', 'compact', 'messages', 'get', '--channel', '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b'], { env: sornEnv(relay, newIdentity()) });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, `${JSON.stringify(events.map((e) => ({ content: e.content, created_at: e.created_at, id: e.id })))}\n`);

    relay.script('/query', [{ status: 200, body: 'x'.repeat(64 * 1024 * 1024 + 1), chunked: true }]);
    const big = await runSorn(['feed', 'get'], { env: sornEnv(relay, newIdentity()) });
    assert.equal(big.status, 2, big.stderr);
    assert.match(oneErrorLine(big).message, /response body larger than 67108864 bytes/);
    assert.equal(big.stdout, '');
  });
});

// A reply that begins with a UTF-8 byte-order mark reads as the text after it, as fetch().text() hands it
// to JSON.parse; a second mark is still no JSON, and the command ends with its reader's error.
describe('replies that begin with a byte-order mark', () => {
  test('a read, a reply printed as sent, a write and the information document read past one mark', async (t) => {
    const relay = await withRelay(t);
    const me = newIdentity();
    const env = sornEnv(relay, me);
    const channel = '0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
    const at = Math.floor(Date.now() / 1000) - 10;
    const message = finalizeEvent({ kind: 9, created_at: at, tags: [['h', channel]], content: 'hi' }, me.sk);
    const note = finalizeEvent({ kind: 1, created_at: at, tags: [], content: 'a note' }, me.sk);
    relay.seed([message, note]);
    const archived = newIdentity();
    relay.setArchived([archived.pk]);
    const notJson = 'expected value at line 1 column 1';
    const rows = [
      { name: 'messages get', path: '/query', args: ['--format', 'compact', 'messages', 'get', '--channel', channel],
        check: (r) => assert.deepEqual(JSON.parse(r.stdout).map((e) => e.id), [message.id]),
        refused: (m) => assert.equal(m, `failed to parse query response: ${notJson}`) },
      // Printed byte for byte as received, less the mark.
      { name: 'social notes', path: '/query', args: ['social', 'notes', '--pubkey', me.pk],
        check: (r) => assert.equal(r.stdout, `${JSON.stringify([note])}\n`),
        refused: (m) => assert.equal(m, `failed to parse query response: ${notJson}`) },
      { name: 'channels create', path: '/events', args: ['channels', 'create', '--name', 'x', '--type', 'stream', '--visibility', 'open'],
        check: (r) => {
          const sent = relay.requests('/events').at(-1).json;
          assert.deepEqual(r.json[0], { accepted: true, channel_id: sent.tags[0][1], event_id: sent.id, message: '' });
        },
        // The error shows the text read, which begins with the second mark.
        refused: (m) => assert.ok(m.startsWith(`relay response is not JSON: ${notJson} (\ufeff{`), m) },
      { name: 'agents archived', path: '/', args: ['agents', 'archived'],
        check: (r) => assert.equal(r.stdout, `{"archived":["${archived.pk}"]}\n`),
        refused: (m) => assert.equal(m, `relay info document is not valid JSON: ${notJson}`) },
    ];
    for (const row of rows) {
      for (const marks of [0, 1, 2]) {
        relay.script(row.path, { marks });
        const r = await runSorn(row.args, { env });
        const what = `${row.name}, ${marks} mark(s)`;
        assert.deepEqual(relay.unusedSteps(), {}, `${what}: the marked reply was sent`);
        if (marks < 2) {
          assert.equal(r.status, 0, `${what}: ${r.stderr}`);
          assert.equal(r.stderr, '', what);
          row.check(r);
          continue;
        }
        assert.equal(r.status, 4, `${what}: ${r.stderr}`);
        assert.equal(r.stdout, '', what);
        row.refused(oneErrorLine(r).message);
      }
    }
  });
});
