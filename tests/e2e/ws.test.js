// The WebSocket publisher end to end: tests/tools/ws_driver publishes one event to the stand-in relay over
// ws:// and wss:// (a test certificate authority), and the relay checks the NIP-42 authentication event
// and the published event with nostr-tools. Each failure of a publish is driven by a relay plan and must
// end with its own error line and exit code.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { verifyEvent } from 'nostr-tools/pure';
import { makeAuthTag, makeTestCa, newIdentity, runSorn, withRelay } from './helpers.js';

const DRIVER = process.env.SORN_WS_DRIVER;
const skip = DRIVER ? false : 'SORN_WS_DRIVER is not set';

// Short limits for the waits (challenge, auth OK, event OK, overall), in milliseconds.
const FAST = '2000,2000,2000,10000';

let ca;
function testCa() {
  ca ??= makeTestCa();
  return ca;
}
process.on('exit', () => ca?.cleanup());

async function relayFor(t, transport, options = {}) {
  const tls = transport === 'wss' ? { key: testCa().key, cert: testCa().cert } : undefined;
  return withRelay(t, { tls, ...options });
}

function publish(relay, identity, { authTag, args = [], env = {}, url = relay.url, timeoutMs = 60_000 } = {}) {
  const e = { SORN_PRIVATE_KEY: identity.skHex, ...env };
  if (url.startsWith('https://') && !('SORN_WS_TEST_CA_FILE' in env)) e.SORN_WS_TEST_CA_FILE = testCa().caCertPath;
  if (authTag) e.SORN_AUTH_TAG = JSON.stringify(authTag);
  return runSorn([url, ...args], { env: e, bin: DRIVER, timeoutMs });
}

function assertFailure(r, message, { prefix = false, category = 'error', status = 4 } = {}) {
  assert.equal(r.timedOut, false);
  assert.equal(r.stdout, '', 'nothing on standard output');
  assert.ok(r.error, `an error line on standard error: ${r.stderr}`);
  assert.equal(r.error.error, category);
  if (prefix) assert.ok(r.error.message.startsWith(message), r.error.message);
  else assert.equal(r.error.message, message);
  assert.equal(r.error.retryable, false);
  assert.equal(r.status, status, r.stderr);
}

function assertAccepted(r, relay) {
  assert.equal(r.status, 0, r.stderr);
  const session = relay.wsSessions.at(-1);
  const [event] = session.events;
  assert.ok(event, 'the relay got the event');
  assert.equal(r.stdout, `{"accepted":true,"event_id":"${event.id}","message":""}\n`);
  return { session, event };
}

for (const transport of ['ws', 'wss']) {
  describe(`publish over ${transport}://`, { skip, concurrency: 4 }, () => {
    test('authenticates, publishes the event unchanged and closes', async (t) => {
      const relay = await relayFor(t, transport);
      const id = newIdentity();
      const r = await publish(relay, id, { args: ['--kind', '20001', '--content', 'online', '--tag', '["t","presence"]'] });
      const { session, event } = assertAccepted(r, relay);
      assert.ok(relay.url.startsWith(transport === 'wss' ? 'https://' : 'http://'));

      const auth = session.authEvent;
      assert.equal(session.authProblem, null);
      assert.ok(verifyEvent({ ...auth }), 'the authentication event verifies with nostr-tools');
      assert.equal(auth.kind, 22242);
      assert.equal(auth.content, '');
      assert.equal(auth.pubkey, id.pk);
      assert.deepEqual(auth.tags, [['challenge', session.challenge], ['relay', relay.wsUrl]]);

      assert.ok(verifyEvent({ ...event }));
      assert.equal(event.pubkey, id.pk);
      assert.equal(event.kind, 20001);
      assert.deepEqual(event.tags, [['t', 'presence']]);
      // Both messages go out compact with the event's keys in ascending order.
      const texts = session.received.map((m) => m.text);
      assert.equal(texts.length, 2);
      for (const [i, type] of ['AUTH', 'EVENT'].entries()) {
        const msg = JSON.parse(texts[i]);
        assert.equal(msg[0], type);
        assert.equal(texts[i], JSON.stringify([type, Object.fromEntries(Object.entries(msg[1]).sort())]));
      }
      // The publisher says goodbye with a Close frame.
      for (let i = 0; i < 50 && !session.closed; i++) await new Promise((res) => setTimeout(res, 20));
      assert.equal(session.closed, true);
      assert.deepEqual(relay.unusedSteps(), {});
    });

    test('the owner attestation goes into the authentication event only', async (t) => {
      const relay = await relayFor(t, transport);
      const id = newIdentity();
      const owner = newIdentity();
      const authTag = makeAuthTag(owner.sk, id.pk, 'kind=20001');
      const r = await publish(relay, id, { authTag });
      const { session, event } = assertAccepted(r, relay);
      assert.equal(session.authProblem, null);
      assert.deepEqual(session.authEvent.tags, [['challenge', session.challenge], ['relay', relay.wsUrl], authTag]);
      assert.deepEqual(event.tags, []);
    });

    test('messages before the challenge are set aside; pings are answered', async (t) => {
      const relay = await relayFor(t, transport);
      relay.scriptWs({
        before: [['NOTICE', 'welcome'], ['EOSE', 'sub'], { ping: 'p-before' }, { binary: 'ignored' }, { delayMs: 30 }],
        beforeAuthOk: [{ ping: 'p-auth' }, ['COUNT', 'c', { count: 2 }], { delayMs: 30 }],
        okOtherIdFirst: true,
        beforeEventOk: [{ ping: 'p-event' }, { delayMs: 30 }],
      });
      const r = await publish(relay, newIdentity());
      const { session } = assertAccepted(r, relay);
      assert.deepEqual(session.pongs.map((b) => b.toString()), ['p-before', 'p-auth', 'p-event']);
    });

    test('a challenge of 1,024 bytes is answered', async (t) => {
      const relay = await relayFor(t, transport);
      relay.scriptWs({ challenge: 'c'.repeat(1024) });
      const r = await publish(relay, newIdentity());
      const { session } = assertAccepted(r, relay);
      assert.equal(session.authEvent.tags[0][1].length, 1024);
    });

    test('the relay host is written as it was reached, lower case', async (t) => {
      const relay = await relayFor(t, transport, { host: 'localhost' });
      const r = await publish(relay, newIdentity(), { url: relay.url.replace('localhost', 'LocalHost') });
      const { session } = assertAccepted(r, relay);
      assert.equal(session.authEvent.tags[1][1], relay.wsUrl);
    });

    const failures = [
      { name: 'a challenge of 1,025 bytes', plan: { challenge: 'c'.repeat(1025) },
        message: 'Authentication failed: challenge exceeds 1024 bytes', nothingSent: true },
      { name: 'the authentication refused', plan: { authOk: false, authMessage: 'restricted: not a member' },
        message: 'Authentication failed: restricted: not a member' },
      // A refused event ends as every refused write does.
      { name: 'the event refused', plan: { eventOk: false, eventMessage: 'denied' },
        message: 'relay rejected event: denied' },
      { name: 'the event refused at length', plan: { eventOk: false, eventMessage: 'é'.repeat(3000) },
        message: `relay rejected event: ${'é'.repeat(1024)}…` },
      { name: 'an unknown message type', plan: { before: [['FOO', 'x']] },
        message: 'Unexpected relay message: unknown message type: FOO', nothingSent: true },
      { name: 'a malformed OK', plan: { beforeAuthOk: ['["OK",5,true,""]'] },
        message: 'Unexpected relay message: ["OK",5,true,""]' },
      // The relay's text in an error line is cut as every relay message is.
      { name: 'a malformed OK of 5,000 characters', plan: { beforeAuthOk: [`["OK",5,true,"${'x'.repeat(5000)}"]`] },
        message: `Unexpected relay message: ${`["OK",5,true,"${'x'.repeat(5000)}`.slice(0, 1024)}…` },
      { name: 'a frame that is not JSON', plan: { before: ['{not json'] }, message: 'JSON error: ', prefix: true,
        nothingSent: true },
      { name: 'a frame that is not an array', plan: { afterChallenge: [{ delayMs: 0 }], before: ['{"type":"OK"}'] },
        message: 'JSON error: ', prefix: true, nothingSent: true },
      { name: 'an EVENT without its event fields', plan: { before: [['EVENT', 's', { id: 'x' }]] },
        message: 'JSON error: ', prefix: true, nothingSent: true },
      { name: 'the relay closing after the AUTH', plan: { closeAfterAuth: true },
        message: 'Connection closed unexpectedly' },
      { name: 'a close frame while waiting for the challenge', plan: { noAuth: true, before: [{ close: 1000 }] },
        message: 'Connection closed unexpectedly', nothingSent: true },
      { name: 'the connection dropped while waiting for the event OK', plan: { beforeEventOk: [{ terminate: true }] },
        message: 'Connection closed unexpectedly' },
      { name: 'no AUTH within the limit', plan: { noAuth: true, before: [['NOTICE', 'hi']] },
        message: 'No AUTH challenge received from relay', nothingSent: true },
      { name: 'no OK for the authentication within the limit', plan: { beforeAuthOk: [{ delayMs: 3000 }] },
        message: 'Timeout waiting for relay message' },
      { name: 'no OK for the event within the limit', plan: { beforeEventOk: [{ delayMs: 3000 }] },
        message: 'Timeout waiting for relay message' },
      { name: 'the whole publish over its bound', plan: { noAuth: true }, limits: '20000,20000,20000,3000',
        message: 'Timeout waiting for relay message', nothingSent: true, mayNotConnect: true },
    ];
    for (const f of failures) {
      test(`fails on ${f.name}`, async (t) => {
        const relay = await relayFor(t, transport);
        relay.scriptWs(f.plan);
        const r = await publish(relay, newIdentity(), { args: ['--limits-ms', f.limits ?? FAST] });
        assertFailure(r, f.message, f);
        const session = relay.wsSessions.at(-1);
        if (!f.mayNotConnect) assert.ok(session, 'the driver connected');
        if (f.nothingSent && session) assert.deepEqual(session.received, []);
        // A plan is taken when the WebSocket opens, which a publish out of time may never reach.
        if (session) assert.deepEqual(relay.unusedSteps(), {});
      });
    }

    // Once, over ws:// only: it takes the whole 20 seconds.
    test('with the real limits, a relay that never sends AUTH gives up after 20 seconds', { skip: transport === 'wss' }, async (t) => {
      const relay = await relayFor(t, transport);
      relay.scriptWs({ noAuth: true });
      const r = await publish(relay, newIdentity());
      assertFailure(r, 'No AUTH challenge received from relay');
      assert.ok(r.durationMs >= 19_500, `gave up after ${r.durationMs} ms`);
    });
  });
}

describe('connection failures', { skip, concurrency: 4 }, () => {
  test('nothing listening', async (t) => {
    const relay = await relayFor(t, 'ws');
    const url = relay.url;
    await relay.stop();
    const r = await publish(relay, newIdentity(), { url });
    assertFailure(r, 'WebSocket error: TCP connect failed: ', { prefix: true });
  });

  test('a name that does not resolve', async (t) => {
    const relay = await relayFor(t, 'ws');
    // Without a reachable name server the resolver may take its own time to give up.
    const r = await publish(relay, newIdentity(), { url: 'http://sorn-test.invalid:7447', timeoutMs: 90_000 });
    assertFailure(r, 'WebSocket error: name resolution failed: ', { prefix: true });
  });

  test('a URL that does not parse', async (t) => {
    const relay = await relayFor(t, 'ws');
    const r = await publish(relay, newIdentity(), { url: 'http://[::1' });
    assertFailure(r, 'URL parse error: invalid URL');
  });

  test('a refused upgrade', async (t) => {
    const relay = await relayFor(t, 'ws');
    const r = await publish(relay, newIdentity(), { url: `${relay.url}/not-the-socket` });
    assertFailure(r, 'WebSocket error: handshake failed: ', { prefix: true });
  });

  // A server that takes the TCP connection and then says nothing: the opening handshake (TLS or
  // WebSocket) never ends, and the bound on the whole publish does.
  for (const scheme of ['http', 'https']) {
    test(`a silent server over ${scheme === 'https' ? 'wss' : 'ws'}:// runs into the bound on the whole publish`, async (t) => {
      const sockets = new Set();
      const server = net.createServer((s) => {
        sockets.add(s);
        s.on('error', () => {});
      });
      await new Promise((res) => server.listen(0, '127.0.0.1', res));
      t.after(() => {
        for (const s of sockets) s.destroy();
        server.close();
      });
      const url = `${scheme}://127.0.0.1:${server.address().port}`;
      const r = await publish({ url }, newIdentity(), { url, args: ['--limits-ms', '20000,20000,20000,1500'] });
      assertFailure(r, 'Timeout waiting for relay message');
      assert.equal(sockets.size, 1);
    });
  }

  test('wss:// trusts the built-in roots, not the system trust store', async (t) => {
    const relay = await relayFor(t, 'wss');
    const r = await publish(relay, newIdentity(), {
      env: { SORN_WS_TEST_CA_FILE: undefined, SSL_CERT_FILE: testCa().caCertPath, SSL_CERT_DIR: testCa().dir },
    });
    assertFailure(r, 'WebSocket error: TLS handshake failed: ', { prefix: true });
    assert.match(r.error.message, /certificate verify failed/);
  });

  test('wss:// checks the host name', async (t) => {
    const other = makeTestCa({ names: ['relay.example'], ips: [] });
    t.after(() => other.cleanup());
    const relay = await withRelay(t, { tls: { key: other.key, cert: other.cert } });
    const r = await publish(relay, newIdentity(), { env: { SORN_WS_TEST_CA_FILE: other.caCertPath } });
    assertFailure(r, 'WebSocket error: TLS handshake failed: ', { prefix: true });
  });

  test('wss:// to a plain relay fails in the TLS handshake', async (t) => {
    const relay = await relayFor(t, 'ws');
    const r = await publish(relay, newIdentity(), { url: relay.url.replace('http://', 'https://') });
    assertFailure(r, 'WebSocket error: TLS handshake failed: ', { prefix: true });
  });
});
